/*
 * Turns the gateway's JSON answers into the flat text that the SMS functions return. For an
 * inbound list, size and nesting are checked before parsing; each message then gets an id, a time
 * and a finished text, and the sorted messages are taken while they fit the capacity. For an error
 * answer, the same checks decide whether the JSON is parsed or the raw text is used. The functions
 * share no changing state.
 */
#include "smsengine/InboundLayout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

struct TMessage {
    QString Id;
    QDateTime Time;  // UTC, for the order
    QString Fields;
};

// Ids are compared as numbers of up to 20 digits: the shorter is the smaller.
bool IdLess(const QString& a, const QString& b)
{
    // Comparing lengths first puts "9" before "10", which plain text order would not. It relies on
    // IdOf refusing leading zeros.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// Accepts an id as a JSON number or a string and gives its digits; an empty result means unusable,
// as for -1, 1.5, "007" or "12a".
QString IdOf(const QJsonValue& v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole, not negative, and exact in a double.
        if (!(d >= 0 && d <= 9007199254740992.0) || std::floor(d) != d) return QString();
        return QString::number(static_cast<qint64>(d));
    }
    if (v.isString()) {
        QString s = v.toString();
        if (s.isEmpty() || s.size() > 20) return QString();
        for (const QChar c : s)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return QString();
        // Leading zeros would make two ids of one message.
        if (s.size() > 1 && s.at(0) == QLatin1Char('0')) return QString();
        return s;
    }
    return QString();
}

// Gives an invalid time for text of another shape or with values out of range, such as month 13;
// callers then use the fetch time.
QDateTime ParseTime(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(?:\.\d{1,9})?(Z|[+-]\d{2}:?\d{2})?$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return QDateTime();
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid()) return QDateTime();
    int offsetSec = 0;
    const QString zone = m.captured(7);
    if (!zone.isEmpty() && zone != QLatin1String("Z")) {
        const QString digits = QString(zone).remove(QLatin1Char(':'));
        const int hours = digits.mid(1, 2).toInt(), minutes = digits.mid(3, 2).toInt();
        if (hours > 14 || minutes > 59) return QDateTime();
        // The offset is local time minus UTC, so it is subtracted below: "14:05:09+01:00" gives
        // 3600 and becomes 13:05:09 UTC.
        offsetSec = (hours * 3600 + minutes * 60) * (zone.at(0) == QLatin1Char('-') ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSec);
}

QString Layout(const QDateTime& utc)
{
    const QDate d = utc.date();
    const QTime t = utc.time();
    return QString::asprintf("%02d/%02d/%02d %02d:%02d:%02d", d.month(), d.day(),
                             ((d.year() % 100) + 100) % 100, t.hour(), t.minute(), t.second());
}

QString FirstLine(const QByteArray& body)
{
    // Cut before decoding, so that a large body costs little; the result is at most 300 characters
    // on one line.
    QString s = QString::fromUtf8(body.left(2048));
    const qsizetype eol = s.indexOf(QLatin1Char('\n'));
    if (eol >= 0) s.truncate(eol);
    for (QChar& c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = QLatin1Char(' ');
    return s.simplified().left(300);
}

}  // namespace

QString SmsMendField(const QString& field)
{
    QString s = field;
    s.replace(SmsSeparator, SmsMendedSeparator);
    s.replace(QChar(0), QLatin1Char(' '));
    return s;
}

QString SmsLayoutTime(const QString& gatewayTime, const QDateTime& fetchedUtc)
{
    const QDateTime t = ParseTime(gatewayTime.trimmed());
    return Layout(t.isValid() ? t : fetchedUtc.toUTC());
}

// Counts open brackets outside strings, so "[[[" within a message text does not add depth, and an
// escaped quote does not end the string. It does not check that brackets match; that is left to
// the parser.
QString SmsJsonDepthProblem(const QByteArray& json)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : json) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > SmsMaxJsonDepth)
                return QStringLiteral("the gateway's answer is nested deeper than %1").arg(SmsMaxJsonDepth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return QString();
}

TSmsInboundPlan SmsPlanInbound(const QByteArray& answer, int capacity, const QDateTime& fetchedUtc)
{
    TSmsInboundPlan plan;
    const auto fail = [&plan](const QString& why) {
        plan.Error = why;
        return plan;
    };
    if (answer.size() > SmsMaxAnswerBytes)
        return fail(QStringLiteral("the gateway's answer is larger than %1 bytes").arg(SmsMaxAnswerBytes));
    const QString depth = SmsJsonDepthProblem(answer);
    if (!depth.isEmpty()) return fail(depth);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(answer, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject() ||
        !doc.object().value(u"resources").isArray())
        return fail(QStringLiteral("the gateway's answer is not a list of messages"));

    std::vector<TMessage> messages;
    const QJsonArray list = doc.object().value(u"resources").toArray();
    for (const auto& v : list) {
        // An element that is not an object reads as an empty one, so it has no id and is counted
        // in Left.
        const QJsonObject o = v.toObject();
        TMessage m;
        m.Id = IdOf(o.value(u"id"));
        if (m.Id.isEmpty()) {
            ++plan.Left;
            continue;
        }
        const QString when = o.value(u"messageTime").toString();
        m.Time = ParseTime(when.trimmed());
        if (!m.Time.isValid()) m.Time = fetchedUtc.toUTC();
        m.Fields = SmsMendField(o.value(u"text").toString()) + SmsSeparator +
                   SmsMendField(o.value(u"sender").toString()) + SmsSeparator + Layout(m.Time) + SmsSeparator;
        messages.push_back(std::move(m));
    }
    std::stable_sort(messages.begin(), messages.end(), [](const TMessage& a, const TMessage& b) {
        if (a.Time != b.Time) return a.Time < b.Time;
        return IdLess(a.Id, b.Id);
    });

    // The same message listed twice is laid out once.
    QSet<QString> seen;
    // The units taken so far, without the terminator. With capacity 100, texts of 60 and 39 units
    // fit (99 plus the terminator); after the 60, one of 40 would not, and it sets full.
    qsizetype used = 0;
    bool full = false;
    for (TMessage& m : messages) {
        // A repeated id is skipped without counting in Left, whether its first occurrence was
        // taken or not.
        if (seen.contains(m.Id)) continue;
        seen.insert(m.Id);
        const qsizetype need = m.Fields.size();
        if (!full && need + 1 <= capacity - used) {
            used += need;
            plan.Entries.push_back({m.Id, std::move(m.Fields)});
        } else {
            // A message longer than the whole buffer never fits: it must not hold up the others.
            if (need + 1 <= capacity) full = true;
            ++plan.Left;
        }
    }
    plan.Ok = true;
    return plan;
}

// Status 401 with {"message":"Bad key"} gives "HTTP 401: Bad key"; an empty body gives just "HTTP
// 401".
QString SmsErrorAnswerText(long status, const QByteArray& body)
{
    QString detail;
    if (body.size() <= SmsMaxAnswerBytes && SmsJsonDepthProblem(body).isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        if (doc.isObject()) detail = FirstLine(doc.object().value(u"message").toString().toUtf8());
    }
    // Also the way for a body that is too large, too deeply nested or not JSON, and for JSON
    // without a usable message.
    if (detail.isEmpty()) detail = FirstLine(body);
    const QString head = QStringLiteral("HTTP %1").arg(status);
    return detail.isEmpty() ? head : head + QStringLiteral(": ") + detail;
}
