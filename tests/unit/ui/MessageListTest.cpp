/*
 * Checks how a message becomes a row with date, time, text and a clickable link. SplitMessageLink
 * cuts the text after a known phrase, AddMessage stores the parts in a row, and LinkSpan tells
 * where the link lies in its cell, which the click tests use to aim the mouse. The last test
 * compares that span with the pixels really drawn. Tests that install a manual clock or change the
 * default locale put them back at the end, because both apply to the whole process.
 */
#include "ui/MessageList.h"

#include "core/AppContext.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLocale>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

TEST(MessageList, SplitsAtTheFirstLinkPhrase)
{
    const QString web = QStringLiteral("Web access configured successfully:");
    const QString out = QStringLiteral("Output file:");
    struct Case {
        const char* text;
        const char* message;
        const char* link;
    } cases[] = {
        {"Camera Door: Output file: /v/Door_alert_000001.avi",
         "Camera Door: Output file: ", "/v/Door_alert_000001.avi"},
        {"Web access configured successfully: http://1.2.3.4:8099",
         "Web access configured successfully: ", "http://1.2.3.4:8099"},
        // The web phrase is looked for first, even when the file phrase comes earlier.
        {"Output file: a Web access configured successfully: http://x",
         "Output file: a Web access configured successfully: ", "http://x"},
        {"Output file:", "Output file:", ""},
        {"Program is started and configured", "Program is started and configured", ""},
    };
    // The phrase and the blank after it stay with the message, and only the rest becomes the link.
    // A phrase at the very end gives an empty link, and a text without either phrase stays whole.
    for (const Case& c : cases) {
        const TMessageSplit s = SplitMessageLink(QString::fromUtf8(c.text), web, out);
        EXPECT_EQ(s.Message, QString::fromUtf8(c.message)) << c.text;
        EXPECT_EQ(s.Link, QString::fromUtf8(c.link)) << c.text;
    }
}

TEST(MessageList, FirstMessageFillsTheEmptyRowThenRowsAreAppended)
{
    TAppContext app;
    // A fixed time makes the date and time cells predictable. The clock lives on this test's
    // stack, so it has to be uninstalled before the test returns.
    TManualClock clock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    TClock::Install(&clock);
    TMessageList list(app);
    list.resize(800, 200);
    // A new list already shows one empty row, so the count stays at 1 after the first message and
    // grows only with the second.
    EXPECT_EQ(list.rowCount(), 1);
    list.AddMessage(QStringLiteral("first"));
    EXPECT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.MessageAt(0), QStringLiteral("first"));
    EXPECT_EQ(list.DateAt(0), QLocale().toString(QDate(2026, 3, 4), QLocale::ShortFormat));
    EXPECT_EQ(list.TimeAt(0), QLocale().toString(QTime(5, 6, 7), TimeFormatWithoutZone(QLocale())));
    list.AddMessage(QStringLiteral("ALARM on camera Door: Output file: /tmp/Door_alert_000001.avi"));
    EXPECT_EQ(list.rowCount(), 2);
    // The newest row becomes the current one.
    EXPECT_EQ(list.currentRow(), 1);
    EXPECT_EQ(list.LinkAt(1), QStringLiteral("/tmp/Door_alert_000001.avi"));
    EXPECT_TRUE(list.LinkAt(0).isEmpty());
    TClock::Install(nullptr);
}

TEST(MessageList, ClickOnTheLinkOpensTheFileOrTheAddress)
{
    TAppContext app;
    TMessageList list(app);
    list.resize(900, 200);
    list.FitMessageColumn(900);
    list.show();
    QString file, address;
    // The two callbacks only record their argument, so no file or browser is opened.
    list.OnOpenFile = [&](const QString& f) { file = f; };
    list.OnOpenAddress = [&](const QString& a) { address = a; };
    list.AddMessage(QStringLiteral("Output file: /tmp/a.avi"));
    list.AddMessage(QStringLiteral("Web access configured successfully: http://10.0.0.1:8099"));

    // LinkSpan gives the link's left and right end relative to the message cell, so the cell's own
    // position has to be added before clicking.
    int from = 0, to = 0;
    ASSERT_TRUE(list.LinkSpan(0, from, to));
    const int cellLeft = list.columnViewportPosition(3);
    const int y0 = list.rowViewportPosition(0) + 10;
    // On the message text itself nothing opens.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(cellLeft + from / 2, y0));
    EXPECT_TRUE(file.isEmpty());
    // Halfway between both ends is well inside the link, whatever font the machine uses; half of
    // from, used above, is in the plain text before it.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(cellLeft + (from + to) / 2, y0));
    EXPECT_EQ(file, QStringLiteral("/tmp/a.avi"));

    ASSERT_TRUE(list.LinkSpan(1, from, to));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      QPoint(cellLeft + (from + to) / 2, list.rowViewportPosition(1) + 10));
    EXPECT_EQ(address, QStringLiteral("http://10.0.0.1:8099"));
}

TEST(MessageList, TimeColumnShowsTheLongTimeWithoutTheZone)
{
    TAppContext app;
    TManualClock clock(QDateTime(QDate(2026, 3, 4), QTime(17, 6, 7)));
    TClock::Install(&clock);
    // A QLocale built without arguments copies the current default, which is put back at the end.
    const QLocale saved;
    struct Case {
        const char* locale;
        const char* time;
    } cases[] = {
        {"C", "17:06:07"},
        {"de_DE", "17:06:07"},
        {"en_GB", "17:06:07"},
        {"fi_FI", "17.06.07"},
    };
    for (const Case& c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        // Each list is built after its locale has been set, so no row or format of the previous
        // case can carry over.
        TMessageList list(app);
        list.AddMessage(QStringLiteral("first"));
        EXPECT_EQ(list.TimeAt(0), QString::fromUtf8(c.time)) << c.locale;
    }
    // A twelve-hour clock keeps its day half.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    TMessageList list(app);
    list.AddMessage(QStringLiteral("first"));
    // Only start and end are compared, because the kind of blank before "PM" differs between
    // versions of the locale data.
    EXPECT_TRUE(list.TimeAt(0).startsWith(QStringLiteral("5:06:07"))) << list.TimeAt(0).toStdString();
    EXPECT_TRUE(list.TimeAt(0).endsWith(QStringLiteral("PM"))) << list.TimeAt(0).toStdString();
    QLocale::setDefault(saved);
    TClock::Install(nullptr);
}

TEST(MessageList, LinkIsClickedWhereItIsDrawn)
{
    TAppContext app;
    TMessageList list(app);
    list.resize(900, 200);
    list.FitMessageColumn(900);
    list.show();
    const char* lines[] = {"Output file: /tmp/a.avi",
                           "ALARM on camera Front door: Output file: /data/v/Front_alert_000017.avi",
                           "Web access configured successfully: http://10.0.0.1:8099"};
    for (const char* line : lines) list.AddMessage(QString::fromUtf8(line));
    list.setCurrentCell(-1, -1);  // no selection colour over the rows
    QApplication::processEvents();
    const QImage shot = list.viewport()->grab().toImage();
    const int cellLeft = list.columnViewportPosition(3);
    for (int row = 0; row < list.rowCount(); ++row) {
        int from = 0, to = 0;
        ASSERT_TRUE(list.LinkSpan(row, from, to)) << row;
        // The blue pixels of the link text and its underline, within the row.
        int left = shot.width(), right = -1;
        for (int y = list.rowViewportPosition(row); y < list.rowViewportPosition(row) + list.rowHeight(row);
             ++y)
            for (int x = cellLeft; x < shot.width(); ++x) {
                const QRgb p = shot.pixel(x, y);
                // The limits are loose so that the softened edges of the letters still count,
                // while black text and a white background do not.
                if (qBlue(p) > 150 && qRed(p) < 100 && qGreen(p) < 100) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        ASSERT_GE(right, 0) << lines[row];
        // right is the last blue column and to is the end after it, hence right + 1. The tolerance
        // covers the space a letter leaves at its sides.
        EXPECT_NEAR(left, cellLeft + from, 1) << lines[row];
        EXPECT_NEAR(right + 1, cellLeft + to, 2) << lines[row];
    }
}
