#pragma once
// The gateway's answers read into what the SMS functions hand back: the inbound list
// laid out for the caller's buffer (with the ids to remove at the gateway), and the
// short text of an error answer. Pure: no network, no settings; reentrant.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

// Answers above this are refused unread; JSON nested deeper is refused unparsed.
inline constexpr qsizetype SmsMaxAnswerBytes = qsizetype{1024} * 1024;
inline constexpr int SmsMaxJsonDepth = 16;

// The field separator of the inbound layout, and what stands for it inside a field.
inline const QString SmsSeparator = QStringLiteral("{#}");
inline const QString SmsMendedSeparator = QStringLiteral("{ #}");

struct TSmsInboundEntry {
    QString Id;      // the gateway's id: decimal digits only, so it can stand in a path
    QString Fields;  // "text{#}sender{#}MM/DD/YY hh:nn:ss{#}"
};

struct TSmsInboundPlan {
    bool Ok = false;
    QString Error;                          // why not, when !Ok
    std::vector<TSmsInboundEntry> Entries;  // oldest first; together they fit with the terminator
    int Left = 0;                           // messages of the answer left for a later call
};

// A "{#}" inside a field becomes "{ #}", a NUL a space (it would end the caller's text).
QString SmsMendField(const QString& field);

// The gateway's time ("2026-12-21T14:05:09+0000", also with "Z", "+01:00" or no zone,
// which counts as UTC) as "MM/DD/YY hh:nn:ss" in UTC; an unreadable time gives the
// fetch time instead, so the message is still delivered.
QString SmsLayoutTime(const QString& gatewayTime, const QDateTime& fetchedUtc);

// Structural problem of a JSON text (nesting deeper than SmsMaxJsonDepth), or empty.
QString SmsJsonDepthProblem(const QByteArray& json);

// The answer to GET /api/v2/replies laid out for a buffer of capacity UTF-16 code
// units (terminator included). Messages sorted by time, then id. Taken in order while
// they fit; the first that does not fit ends the list (keeping the order for the next
// call), except one that could never fit this capacity, which is passed over and left
// at the gateway. A message without a usable id is passed over too: it could not be
// removed, and would come again at every call.
TSmsInboundPlan SmsPlanInbound(const QByteArray& answer, int capacity, const QDateTime& fetchedUtc);

// The error answer's text: the "message" of a JSON error, else the first line of a
// plain text, after "HTTP <status>".
QString SmsErrorAnswerText(long status, const QByteArray& body);
