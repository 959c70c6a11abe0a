// The media player's file grid model: its cells, its titles and one reset per new list.

#include "ui/MediaFilesModel.h"

#include "platform/Clock.h"

#include <QLocale>
#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(MediaFilesModel, CellsTitlesAndReset)
{
    TMediaFilesModel model;
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 3);
    // The spy must be connected before the first SetFiles, as it only counts signals sent after
    // its creation.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    const QDateTime when(QDate(2026, 3, 10), QTime(7, 5, 9));
    // Times are given in days, so adding 1 moves the second file to the next day at the same time.
    model.SetFiles(
        {{"/v/Door_rec_000001.avi", DateTimeToDays(when)}, {"/v/Door_2.jpg", DateTimeToDays(when) + 1}});
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(model.rowCount(), 2);
    // The expected date is formatted with the system locale as well, so the test passes whatever
    // the machine's date format is.
    EXPECT_EQ(model.data(model.index(0, 0)).toString(),
              QLocale::system().toString(when.date(), QLocale::ShortFormat));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("07:05:09"));
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("/v/Door_rec_000001.avi"));
    EXPECT_EQ(model.data(model.index(1, 0)).toString(),
              QLocale::system().toString(when.date().addDays(1), QLocale::ShortFormat));
    // Roles other than the display role yield an invalid value, here shown for the edit role.
    EXPECT_FALSE(model.data(model.index(0, 2), Qt::EditRole).isValid());

    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Date"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Time"));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("File Name"));
    // Titles is read when a header is asked for, so a new language needs no new list.
    model.Titles = {QStringLiteral("Datum"), QStringLiteral("Zeit"), QStringLiteral("Dateiname")};
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Dateiname"));

    model.SetFiles({});
    // An empty list counts as a new list and resets the model once, too.
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(model.rowCount(), 0);
}
