// The reader of the gateway's inbound list: the layout of each message, which ones fit,
// and answers that are refused.

#include "smsengine/InboundLayout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Stands in for unreadable times. Month, day, year, hour, minute and second all differ, so swapped
// positions would show.
const QDateTime kFetched(QDate(2027, 1, 2), QTime(3, 4, 5), Qt::UTC);

QByteArray Answer(const QJsonArray& resources)
{
    return QJsonDocument(QJsonObject{{"page", 1}, {"resources", resources}}).toJson(QJsonDocument::Compact);
}

// The id is a JSON value, so a test can pass a number, a text or null.
QJsonObject Message(const QJsonValue& id, const QString& text,
                    const QString& time = "2026-12-21T14:05:09+0000",
                    const QString& sender = "+4915112345678")
{
    return {{"id", id}, {"sender", sender}, {"messageTime", time}, {"text", text}};
}

// The entries one after the other, as the caller's buffer would hold them, without the terminator.
QString Joined(const TSmsInboundPlan& plan)
{
    QString s;
    for (const TSmsInboundEntry& e : plan.Entries) s += e.Fields;
    return s;
}

}  // namespace

TEST(SmsInboundLayout, TimeIsWrittenInUtcAtFixedPositions)
{
    const struct {
        const char* gateway;
        const char* laid;
    } cases[] = {
        {"2026-12-21T14:05:09+0000", "12/21/26 14:05:09"},
        {"2026-12-21T15:05:09+0100", "12/21/26 14:05:09"},
        {"2026-12-21T15:35:09+01:30", "12/21/26 14:05:09"},
        {"2027-01-01T00:30:00-0100", "01/01/27 01:30:00"},
        {"2026-03-04T05:06:07Z", "03/04/26 05:06:07"},
        {"2026-03-04 05:06:07", "03/04/26 05:06:07"},
        {"2026-03-04T05:06:07.250+0000", "03/04/26 05:06:07"},
        // Unreadable: the fetch time stands in.
        {"", "01/02/27 03:04:05"},
        {"yesterday", "01/02/27 03:04:05"},
        {"2026-02-30T05:06:07+0000", "01/02/27 03:04:05"},
        {"2026-12-21T14:05:09+2500", "01/02/27 03:04:05"},
    };
    // The offset is taken off to reach UTC: 15:35:09 at +01:30 becomes 14:05:09, and 00:30 at
    // -0100 becomes 01:30. February 30 and an offset of 25 hours are well formed but impossible,
    // so they count as unreadable.
    for (const auto& c : cases)
        EXPECT_EQ(SmsLayoutTime(QString::fromLatin1(c.gateway), kFetched), QString::fromLatin1(c.laid))
            << c.gateway;
}

TEST(SmsInboundLayout, SeparatorInsideAFieldIsMendedSoLaterFieldsKeepTheirPlace)
{
    const TSmsInboundPlan plan = SmsPlanInbound(
        Answer({Message(1, "arm{#}all{#}"), Message(2, "status", "2026-12-21T14:05:10+0000", "+49{#}1")}),
        500, kFetched);
    ASSERT_TRUE(plan.Ok) << plan.Error.toStdString();
    // A blank goes into each separator found inside a field, turning {#} into { #}; the real
    // separators stay as they are.
    EXPECT_EQ(Joined(plan), QStringLiteral("arm{ #}all{ #}{#}+4915112345678{#}12/21/26 14:05:09{#}"
                                           "status{#}+49{ #}1{#}12/21/26 14:05:10{#}"));
    const QStringList fields = Joined(plan).split(SmsSeparator);
    // Two messages of three fields, plus the empty piece after the last separator. Unmended, the
    // first text alone would split into three pieces and fields[3] would be the sender's number.
    ASSERT_EQ(fields.size(), 7);
    EXPECT_EQ(fields[3], QStringLiteral("status"));
    EXPECT_EQ(fields[5], QStringLiteral("12/21/26 14:05:10"));
    // A NUL would end the caller's text early.
    EXPECT_EQ(SmsMendField(QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")),
              QStringLiteral("a b"));
}

TEST(SmsInboundLayout, OnlyWholeMessagesInOrderThatFitWithTheTerminator)
{
    // Each message is 10 + 3 + 14 + 3 + 17 + 3 = 50 units.
    QJsonArray list;
    // Listed newest first, while the seconds in the time grow with the id, so the reader has to
    // reverse the order.
    for (int i = 5; i >= 1; --i)
        list.append(Message(i, QStringLiteral("message %1x").arg(i),
                            QStringLiteral("2026-12-21T14:05:0%1+0000").arg(i)));
    // One unit is kept for the terminator: 50 holds no message but 51 holds one, and three
    // messages need 151, so 150 gives two.
    const struct {
        int capacity;
        int written;
    } cases[] = {{0, 0}, {1, 0}, {50, 0}, {51, 1}, {100, 1}, {150, 2}, {151, 3}, {500, 5}};
    for (const auto& c : cases) {
        const TSmsInboundPlan plan = SmsPlanInbound(Answer(list), c.capacity, kFetched);
        ASSERT_TRUE(plan.Ok);
        ASSERT_EQ(int(plan.Entries.size()), c.written) << c.capacity;
        EXPECT_EQ(plan.Left, 5 - c.written);
        // At capacity 0 the joined text is empty and still counts one unit for the terminator,
        // hence the lower bound of 1.
        EXPECT_LE(Joined(plan).size() + 1, std::max(c.capacity, 1));
        // Oldest first, whatever order the gateway lists them in.
        for (int i = 0; i < c.written; ++i) EXPECT_EQ(plan.Entries[size_t(i)].Id, QString::number(i + 1));
    }
}

TEST(SmsInboundLayout, AMessageThatCanNeverFitDoesNotHoldUpTheOthers)
{
    // 600 units of text exceed the capacity of 500 by themselves. The message is skipped but still
    // counted in Left, and the later one goes out.
    const TSmsInboundPlan plan = SmsPlanInbound(
        Answer({Message(1, QString(600, QChar(u'a'))), Message(2, "second", "2026-12-21T14:06:00+0000")}),
        500, kFetched);
    ASSERT_TRUE(plan.Ok);
    ASSERT_EQ(plan.Entries.size(), 1u);
    EXPECT_EQ(plan.Entries[0].Id, QStringLiteral("2"));
    EXPECT_EQ(plan.Left, 1);
}

TEST(SmsInboundLayout, MessagesWithoutAUsableIdAreNotHandedOver)
{
    const TSmsInboundPlan plan =
        SmsPlanInbound(Answer({Message("17", "a"), Message(QJsonValue(), "b"), Message(-3, "c"),
                               Message(1.5, "d"), Message("12/../x", "e"), Message("007", "f"),
                               Message(18, "g"), Message(17, "same id again")}),
                       500, kFetched);
    ASSERT_TRUE(plan.Ok);
    // Just 17 and 18 remain. Null, negative, fractional, path-like and zero-padded ids are
    // refused, and the number 17 is the same id as the text "17" before it.
    ASSERT_EQ(plan.Entries.size(), 2u);
    EXPECT_EQ(plan.Entries[0].Id, QStringLiteral("17"));
    EXPECT_EQ(plan.Entries[1].Id, QStringLiteral("18"));
}

TEST(SmsInboundLayout, RefusedAnswers)
{
    // Both are faulty in one respect alone: the first is balanced but one level too deep, the
    // second is valid JSON whose padding by itself reaches the size limit.
    const QByteArray deep = QByteArray(SmsMaxJsonDepth + 1, '[') + QByteArray(SmsMaxJsonDepth + 1, ']');
    const QByteArray huge = "{\"resources\":[],\"pad\":\"" + QByteArray(SmsMaxAnswerBytes, 'x') + "\"}";
    for (const QByteArray& answer :
         {QByteArray(), QByteArray("<html>"), QByteArray("[]"), QByteArray("{\"resources\":{}}"),
          QByteArray("{\"resources\":["), deep, huge}) {
        const TSmsInboundPlan plan = SmsPlanInbound(answer, 500, kFetched);
        EXPECT_FALSE(plan.Ok) << answer.left(40).toStdString();
        EXPECT_FALSE(plan.Error.isEmpty());
        EXPECT_TRUE(plan.Entries.empty());
    }
    // Brackets inside strings are text, not nesting.
    const TSmsInboundPlan plan =
        SmsPlanInbound(Answer({Message(1, QString(40, QChar(u'[')))}), 500, kFetched);
    EXPECT_TRUE(plan.Ok);
    EXPECT_EQ(plan.Entries.size(), 1u);
    // An empty list is a good answer with nothing in it, not a refusal.
    const TSmsInboundPlan none = SmsPlanInbound(Answer({}), 500, kFetched);
    EXPECT_TRUE(none.Ok);
    EXPECT_TRUE(none.Entries.empty());
}

TEST(SmsInboundLayout, ErrorAnswerText)
{
    EXPECT_EQ(SmsErrorAnswerText(401, R"({"code":401,"message":"Unauthorized"})"),
              QStringLiteral("HTTP 401: Unauthorized"));
    // Of a body that is not JSON just the first line is used; with no body the status stands
    // alone.
    EXPECT_EQ(SmsErrorAnswerText(502, "Bad gateway\r\n<html>..."), QStringLiteral("HTTP 502: Bad gateway"));
    EXPECT_EQ(SmsErrorAnswerText(500, ""), QStringLiteral("HTTP 500"));
}
