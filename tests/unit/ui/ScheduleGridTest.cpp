// The schedule grid's cell texts: each frequency, the one-time date as
// mm/dd/yy and the times as hh:mm:ss, read back into the same task; the reading
// rules for cells that carry more than one phrase or none.

#include "ui/ScheduleGrid.h"

#include "core/AppContext.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {
double Day(int year, int month, int day)
{
    return DateTimeToDays(QDateTime(QDate(year, month, day), QTime(0, 0)));
}
double Time(int h, int m, int s)
{
    return (h * 3600 + m * 60 + s) / 86400.0;
}

// Translates one phrase, so that writing and reading are seen to use the current language.
struct TGermanServices : TProgramServices {
    QString Translate(const QString& text) const override
    {
        if (text == QStringLiteral("Every Monday")) return QStringLiteral("Jeden Montag");
        if (text == QStringLiteral("One time")) return QStringLiteral("Einmalig");
        return text;
    }
    void AddMessage(const QString&) override {}
    void ShowError(const QString&, bool) override {}
};
}  // namespace

TEST(ScheduleGrid, TextsOfEachFrequencyReadBackIntoTheSameTask)
{
    TAppContext app;
    struct TCase {
        TShedulerTask Task;
        TScheduleRowTexts Row;
    };
    const TCase cases[] = {
        {{sfEveryMonday, 0, Time(0, 0, 0), Time(23, 59, 30)}, {"Every Monday", "00:00:00", "23:59:30"}},
        {{sfEveryTuesday, 0, Time(6, 5, 4), Time(7, 0, 0)}, {"Every Tuesday", "06:05:04", "07:00:00"}},
        {{sfEveryWednesday, 0, Time(8, 15, 1), Time(17, 0, 0)}, {"Every Wednesday", "08:15:01", "17:00:00"}},
        {{sfEveryThursday, 0, Time(9, 0, 0), Time(9, 0, 1)}, {"Every Thursday", "09:00:00", "09:00:01"}},
        {{sfEveryFriday, 0, Time(12, 0, 0), Time(13, 0, 0)}, {"Every Friday", "12:00:00", "13:00:00"}},
        {{sfEverySaturday, 0, Time(22, 0, 0), Time(2, 0, 0)}, {"Every Saturday", "22:00:00", "02:00:00"}},
        {{sfEverySunday, 0, Time(10, 10, 10), Time(11, 11, 11)}, {"Every Sunday", "10:10:10", "11:11:11"}},
        {{sfEveryDay, 0, Time(0, 0, 1), Time(23, 59, 59)}, {"Every day", "00:00:01", "23:59:59"}},
        {{sfOneTime, Day(2031, 3, 5), Time(22, 0, 0), Time(2, 30, 0)},
         {"One time 03/05/31", "22:00:00", "02:30:00"}},
        {{sfOneTime, Day(2000, 1, 1), Time(0, 0, 0), Time(0, 0, 0)},
         {"One time 01/01/00", "00:00:00", "00:00:00"}},
        {{sfOneTime, Day(2099, 12, 31), Time(1, 2, 3), Time(4, 5, 6)},
         {"One time 12/31/99", "01:02:03", "04:05:06"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Row.Frequency.toStdString());
        EXPECT_EQ(ScheduleTaskToRow(app, c.Task), c.Row);
        EXPECT_EQ(ScheduleRowToTask(app, c.Row.Frequency, c.Row.Start, c.Row.End), c.Task);
    }

    // A weekly task's date is not shown and reads back as none.
    EXPECT_EQ(ScheduleFrequencyText(app, {sfEveryFriday, Day(2031, 3, 5), 0, 0}),
              QStringLiteral("Every Friday"));

    // Written and read in the current language.
    TGermanServices german;
    const TShedulerTask monday{sfEveryMonday, 0, Time(7, 0, 0), Time(8, 0, 0)};
    EXPECT_EQ(ScheduleFrequencyText(german, monday), QStringLiteral("Jeden Montag"));
    EXPECT_EQ(ScheduleRowToTask(german, QStringLiteral("Jeden Montag"), "07:00:00", "08:00:00"), monday);
    EXPECT_EQ(ScheduleFrequencyText(german, {sfOneTime, Day(2031, 3, 5), 0, 0}),
              QStringLiteral("Einmalig 03/05/31"));
    EXPECT_EQ(ScheduleRowToTask(german, QStringLiteral("Einmalig 03/05/31"), {}, {}).Date, Day(2031, 3, 5));
}

TEST(ScheduleGrid, ReadingACellWithSeveralPhrasesOrNone)
{
    TAppContext app;
    struct TCase {
        const char* Cell;
        TShedFrequency Frequency;
        double Date;
    };
    const TCase cases[] = {
        // Every phrase found sets the frequency in list order: the one latest in the list wins,
        // wherever it stands in the cell.
        {"Every Friday, Every Tuesday", sfEveryFriday, 0},
        {"Every day or Every Monday", sfEveryDay, 0},
        {"Every Sunday Every Saturday", sfEverySunday, 0},
        // "One time" beats every weekly phrase; its date follows it and one blank.
        {"Every day One time 12/31/29", sfOneTime, Day(2029, 12, 31)},
        {"One time 02/30/31", sfOneTime, 0},  // no such day
        {"One time", sfOneTime, 0},
        {"every monday", sfEveryMonday, 0},  // no phrase at all (case matters)
        {"", sfEveryMonday, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Cell);
        const TShedulerTask task = ScheduleRowToTask(app, QString::fromUtf8(c.Cell), "08:00:00", "nonsense");
        EXPECT_EQ(task.Frequency, c.Frequency);
        EXPECT_EQ(task.Date, c.Date);
        EXPECT_EQ(task.Start, Time(8, 0, 0));
        EXPECT_EQ(task.Finish, 0.0);
    }
}
