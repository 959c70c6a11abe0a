#include "ui/MessageList.h"

#include "core/AppContext.h"
#include "platform/Clock.h"

#include <QFontMetrics>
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
        {"Camera Door: Output file: /v/Door_alert_000001.avi", "Camera Door: Output file: ", "/v/Door_alert_000001.avi"},
        {"Web access configured successfully: http://1.2.3.4:8099", "Web access configured successfully: ",
         "http://1.2.3.4:8099"},
        // The web phrase is looked for first, even when the file phrase comes earlier.
        {"Output file: a Web access configured successfully: http://x", "Output file: a Web access configured successfully: ",
         "http://x"},
        {"Output file:", "Output file:", ""},
        {"Program is started and configured", "Program is started and configured", ""},
    };
    for (const Case& c : cases) {
        const TMessageSplit s = SplitMessageLink(QString::fromUtf8(c.text), web, out);
        EXPECT_EQ(s.Message, QString::fromUtf8(c.message)) << c.text;
        EXPECT_EQ(s.Link, QString::fromUtf8(c.link)) << c.text;
    }
}

TEST(MessageList, FirstMessageFillsTheEmptyRowThenRowsAreAppended)
{
    TAppContext app;
    TAppScope scope(app);
    TManualClock clock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    TClock::Install(&clock);
    TMessageList list;
    list.resize(800, 200);
    EXPECT_EQ(list.rowCount(), 1);
    list.AddMessage(QStringLiteral("first"));
    EXPECT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.MessageAt(0), QStringLiteral("first"));
    EXPECT_EQ(list.DateAt(0), QLocale().toString(QDate(2026, 3, 4), QLocale::ShortFormat));
    EXPECT_EQ(list.TimeAt(0), QLocale().toString(QTime(5, 6, 7), QLocale::LongFormat));
    list.AddMessage(QStringLiteral("ALARM on camera Door: Output file: /tmp/Door_alert_000001.avi"));
    EXPECT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.currentRow(), 1);
    EXPECT_EQ(list.LinkAt(1), QStringLiteral("/tmp/Door_alert_000001.avi"));
    EXPECT_TRUE(list.LinkAt(0).isEmpty());
    TClock::Install(nullptr);
}

TEST(MessageList, ClickOnTheLinkOpensTheFileOrTheAddress)
{
    TAppContext app;
    TAppScope scope(app);
    TMessageList list;
    list.resize(900, 200);
    list.FitMessageColumn(900);
    list.show();
    QString file, address;
    list.OnOpenFile = [&](const QString& f) { file = f; };
    list.OnOpenAddress = [&](const QString& a) { address = a; };
    list.AddMessage(QStringLiteral("Output file: /tmp/a.avi"));
    list.AddMessage(QStringLiteral("Web access configured successfully: http://10.0.0.1:8099"));

    int from = 0, to = 0;
    ASSERT_TRUE(list.LinkSpan(0, from, to));
    const int cellLeft = list.columnViewportPosition(3);
    const int y0 = list.rowViewportPosition(0) + 10;
    // On the message text itself nothing opens.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(cellLeft + from / 2, y0));
    EXPECT_TRUE(file.isEmpty());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(cellLeft + (from + to) / 2, y0));
    EXPECT_EQ(file, QStringLiteral("/tmp/a.avi"));

    ASSERT_TRUE(list.LinkSpan(1, from, to));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      QPoint(cellLeft + (from + to) / 2, list.rowViewportPosition(1) + 10));
    EXPECT_EQ(address, QStringLiteral("http://10.0.0.1:8099"));
}
