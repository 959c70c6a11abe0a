#pragma once
// The SMS commands as pure decisions: splitting the inbound buffer of the SMS
// service into messages, checking each sender, and deciding what each command
// does to which cameras and what is answered. The command thread fetches the
// buffer and sends the replies; the main thread carries the decisions out with
// the ordinary camera operations. Nothing here touches a camera, a timer or the
// SMS service.
// Thread: any (no shared state).

#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

using TTranslateFn = std::function<QString(const QString&)>;

// One received message, or one reply.
struct TSMS {
    double DateTime = 0;        // day count: when it was received (or made, for a reply)
    QString SenderPhoneNumber;  // the sender, or the recipient of a reply
    QString SMSText;
    bool operator==(const TSMS&) const = default;
};

struct TSmsBuffer {
    std::vector<TSMS> Messages;  // in the order of the buffer
    // The tail of a buffer that was cut inside a message (a separator seen,
    // but not all three fields closed); that message is not acted on.
    QString Incomplete;
};

// The messages of a buffer that GetSMS filled: each message is its text, the
// sender's number and the time received ("MM/DD/YY hh:nn:ss", 20YY), each
// followed by "{#}". The service writes a "{#}" inside a text as "{ #}", so
// that the fields never shift; the text gets its "{#}" back. Blanks around the
// buffer and around the number and the time are ignored, and so is anything
// after a zero character. A time that cannot be read gives now. Linear in the
// buffer's length; garbage gives fewer messages, never an error.
TSmsBuffer SplitSmsBuffer(const QString& buffer, double now);

// The time field as a day count; false when it is not a valid date and time.
bool ReadSmsTime(const QString& text, double& days);

// What the command processor knows of one camera.
struct TSmsCamera {
    QString Title;                 // CustomTitle
    bool Connected = false;        // the engine is in any state but down
    bool Monitoring = false;       // monitoring is on
    bool SendToEmail = false;      // notification_SendToEmail
    QString SMSMobilePhoneNumber;  // notification_SMSMobilePhoneNumber
};

struct TSmsCommandInputs {
    // The command words of the program settings.
    QString DisableDetection = QStringLiteral("OFF");
    QString EnableDetection = QStringLiteral("ON");
    QString CheckStatus = QStringLiteral("STATUS");
    QString MakeSnapshot = QStringLiteral("SHOT");
    std::vector<TSmsCamera> Cameras;  // in camera-list order
    // Numbers allowed to send commands besides the cameras' SMS numbers.
    QStringList AllowedNumbers;
    TTranslateFn Translate;              // identity when empty
    QLocale Locale = QLocale::system();  // whose rules lower-case the texts
};

enum class TSmsCommand {
    Ignored,        // the sender is not allowed: nothing happens, nothing is answered
    Disable,        // SwitchMotionDetector(false), the delayed start cancelled, on Cameras
    Enable,         // the delayed start cancelled, SwitchMotionDetector(true), on Cameras
    Status,         // a reply only
    Snapshot,       // a frame captured and e-mailed (etSnapshot) by each of Cameras
    NotRecognized,  // a reply only
};

struct TSmsDecision {
    TSmsCommand Command = TSmsCommand::Ignored;
    // The cameras to act on, as indices into TSmsCommandInputs::Cameras in list
    // order: for Disable and Enable the addressed ones, for Snapshot the addressed
    // ones that send e-mail, for Status the ones reported.
    std::vector<int> Cameras;
    // The message-list lines, the received line first. Only decisions without an
    // action have more than that one line, so logging them all before acting keeps
    // the lines of the camera operations in their place.
    QStringList Log;
    QStringList Replies;  // the texts answered to the sender, in order
    QString ReplyTo;      // the sender's number as received
    bool operator==(const TSmsDecision&) const = default;
};

// The number with spaces, dashes, dots and parentheses removed, then a leading
// "+" or "00".
QString NormalizePhoneNumber(const QString& number);

// True when the sender is one of the cameras' SMS numbers or an allowed number,
// compared in the normalised form. An empty number is never allowed.
bool IsAllowedSender(const QString& sender, const std::vector<TSmsCamera>& cameras,
                     const QStringList& allowedNumbers);

// What one command text does, whoever sent it. The lower-cased text must begin
// with a lower-cased command word (no separator needed; an empty word never
// matches), tried in the order disable, enable, status, snapshot. The rest,
// trimmed, names the cameras: a camera is addressed when its lower-cased title
// occurs in it; empty addresses every camera.
TSmsDecision DecideSmsCommand(const QString& text, const TSmsCommandInputs& in);

// The sender check, then the command.
TSmsDecision DecideSms(const TSMS& message, const TSmsCommandInputs& in);

// One decision per message, in order.
std::vector<TSmsDecision> DecideSmsMessages(const std::vector<TSMS>& messages, const TSmsCommandInputs& in);

// The replies of the decisions, in order, each made at now.
std::vector<TSMS> SmsReplies(const std::vector<TSmsDecision>& decisions, double now);
