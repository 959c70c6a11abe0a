/*
 * Turns the text of an SMS inbox into decisions without touching cameras or the network.
 * SplitSmsBuffer cuts the buffer into messages, DecideSms checks the sender and passes an allowed
 * one's text to DecideSmsCommand, and SmsReplies flattens the answers into messages to send. A
 * decision names its cameras by index into the inputs, and the caller carries it out. No state is
 * kept between calls.
 */
#include "notify/SmsCommands.h"

#include "core/Translate.h"

#include "platform/Clock.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {
// The text with its first "%s" replaced by the argument.
QString FormatS1(const QString& text, const QString& arg)
{
    return FormatS(text, {arg});
}

// Ends each field of a message. Inside a message's text it is expected in the escaped form below,
// so that it does not split the message.
const QString kSeparator = QStringLiteral("{#}");
const QString kEscapedSeparator = QStringLiteral("{ #}");

QString Tr(const TSmsCommandInputs& in, const char* text)
{
    const QString english = QString::fromUtf8(text);
    return in.Translate ? in.Translate(english) : english;
}

// The two ASCII digits at the position as a number, or -1.
int TwoDigits(QStringView text, qsizetype at)
{
    // The caller must make sure that at + 1 lies inside the text. The range test takes ASCII
    // digits alone, where isDigit() would accept other scripts as well.
    const QChar a = text[at];
    const QChar b = text[at + 1];
    if (a < u'0' || a > u'9' || b < u'0' || b > u'9') return -1;
    return (a.unicode() - u'0') * 10 + (b.unicode() - u'0');
}

TSmsDecision NoCameras(const TSmsCommandInputs& in, TSmsCommand command, const QString& text)
{
    TSmsDecision d;
    d.Command = command;
    const QString reply =
        FormatS1(Tr(in, "Specified cameras do not exist. Therefore cannot run the command \"%s\""), text);
    d.Replies << reply;
    d.Log << reply;
    return d;
}
}  // namespace

// Reads two-digit month, day, year, hour, minute and second at offsets 0, 3, 6, 9, 12 and 15:
// "03/25/24 14:05:09" gives 25 March 2024, 14:05:09. The characters between them are not examined,
// nor is anything after the 17th. On false, days is left as it was.
bool ReadSmsTime(const QString& text, double& days)
{
    const QStringView t = QStringView(text).trimmed();
    if (t.size() < 17) return false;
    const int month = TwoDigits(t, 0);
    const int day = TwoDigits(t, 3);
    const int year = TwoDigits(t, 6);
    const int hour = TwoDigits(t, 9);
    const int minute = TwoDigits(t, 12);
    const int second = TwoDigits(t, 15);
    if (month < 0 || day < 0 || year < 0 || hour < 0 || minute < 0 || second < 0) return false;
    const QDate date(2000 + year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) return false;
    // As written, without a time zone: no local shift around a clock change.
    days = DateTimeToDays(QDateTime(date, time, Qt::UTC));
    return true;
}

// A message is three fields, text, phone number and time, each closed by a separator.
// "Status{#}555{#}03/25/24 14:05:09{#}Stop{#}5" gives one message and leaves "Stop{#}5" in
// Incomplete, as closed reaches just 1 in the second round.
TSmsBuffer SplitSmsBuffer(const QString& buffer, double now)
{
    TSmsBuffer out;
    QStringView text(buffer);
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0) text = text.left(zero);
    text = text.trimmed();
    qsizetype at = 0;
    // Each round either ends or moves past three separators, so it stops.
    while (at < text.size()) {
        QStringView fields[3];
        qsizetype from = at;
        int closed = 0;
        for (; closed < 3; ++closed) {
            const qsizetype end = text.indexOf(kSeparator, from);
            if (end < 0) break;
            fields[closed] = text.mid(from, end - from);
            from = end + kSeparator.size();
        }
        if (closed < 3) {
            // A buffer without any separator holds no message; anything else was cut.
            if (closed > 0 || at > 0) out.Incomplete = text.mid(at).toString();
            break;
        }
        TSMS m;
        // Unescaped after the split; done earlier, a separator inside the text would cut the
        // message.
        m.SMSText = fields[0].toString().replace(kEscapedSeparator, kSeparator);
        m.SenderPhoneNumber = fields[1].trimmed().toString();
        if (!ReadSmsTime(fields[2].toString(), m.DateTime)) m.DateTime = now;
        out.Messages.push_back(std::move(m));
        at = from;
    }
    return out;
}

// Brings spellings of one number to a common form: "+1 (555) 010-0199" and "001 555 010 0199" both
// become "15550100199". The punctuation goes first, so that a prefix in brackets is found as well.
QString NormalizePhoneNumber(const QString& number)
{
    QString n;
    n.reserve(number.size());
    for (const QChar c : number) {
        if (c.isSpace() || c == u'-' || c == u'.' || c == u'(' || c == u')') continue;
        n += c;
    }
    if (n.startsWith(u'+'))
        n.remove(0, 1);
    else if (n.startsWith(QStringLiteral("00")))
        n.remove(0, 2);
    return n;
}

bool IsAllowedSender(const QString& sender, const std::vector<TSmsCamera>& cameras,
                     const QStringList& allowedNumbers)
{
    const QString s = NormalizePhoneNumber(sender);
    // Without this an empty sender would match a camera with no SMS number, as both normalize to
    // an empty text.
    if (s.isEmpty()) return false;
    for (const TSmsCamera& c : cameras)
        if (NormalizePhoneNumber(c.SMSMobilePhoneNumber) == s) return true;
    for (const QString& n : allowedNumbers)
        if (NormalizePhoneNumber(n) == s) return true;
    return false;
}

TSmsDecision DecideSmsCommand(const QString& text, const TSmsCommandInputs& in)
{
    const QString lower = in.Locale.toLower(text);
    // The order decides when one word begins another: with "stop" for Disable and "stop list" for
    // CheckStatus, the text "stop list" is taken as Disable with "list" as its camera part.
    const struct {
        const QString& word;
        TSmsCommand command;
    } words[] = {{in.DisableDetection, TSmsCommand::Disable},
                 {in.EnableDetection, TSmsCommand::Enable},
                 {in.CheckStatus, TSmsCommand::Status},
                 {in.MakeSnapshot, TSmsCommand::Snapshot}};
    TSmsCommand command = TSmsCommand::NotRecognized;
    QString cameraPart;
    for (const auto& w : words) {
        // An empty word would take every message for its command.
        if (w.word.isEmpty()) continue;
        const QString word = in.Locale.toLower(w.word);
        if (!lower.startsWith(word)) continue;
        command = w.command;
        // Cut from the lowered text, because word.size() is the length of the lowered word and
        // lowering can change a length.
        cameraPart = lower.mid(word.size()).trimmed();
        break;
    }
    if (command == TSmsCommand::NotRecognized) {
        TSmsDecision d;
        d.Command = command;
        const QString reply = Tr(in, "SMS Command is not recognized") + QStringLiteral(": ") + text;
        d.Replies << reply;
        d.Log << reply;
        return d;
    }

    std::vector<int> addressed;
    // The command alone addresses each camera; otherwise a title has to occur in the rest: "garage
    // and door" finds Garage and Door.
    for (int i = 0; i < static_cast<int>(in.Cameras.size()); ++i) {
        const QString title = in.Locale.toLower(in.Cameras[static_cast<size_t>(i)].Title);
        // A camera without a title is addressed only by the command alone.
        if (cameraPart.isEmpty() || (!title.isEmpty() && cameraPart.contains(title))) addressed.push_back(i);
    }
    const auto camera = [&](int i) -> const TSmsCamera& { return in.Cameras[static_cast<size_t>(i)]; };
    if (addressed.empty()) return NoCameras(in, command, text);

    TSmsDecision d;
    d.Command = command;
    switch (command) {
        case TSmsCommand::Disable:
        case TSmsCommand::Enable: {
            const bool off = command == TSmsCommand::Disable;
            QString reply;
            if (cameraPart.isEmpty()) {
                reply = off ? Tr(in, "Monitoring is stopped on all cameras")
                            : Tr(in, "Monitoring is started on all cameras");
            } else {
                reply = off ? Tr(in, "Monitoring is stopped on cameras:")
                            : Tr(in, "Monitoring is started on cameras:");
                for (const int i : addressed) reply += camera(i).Title + QStringLiteral(", ");
            }
            d.Cameras = addressed;
            d.Replies << reply;
            break;
        }
        case TSmsCommand::Status: {
            QString reply = Tr(in, "Status of cameras:");
            for (const int i : addressed) {
                const TSmsCamera& c = camera(i);
                reply += c.Title + QStringLiteral(":");
                if (c.Connected)
                    reply += Tr(in, "working OK") + QStringLiteral(", ") +
                             (c.Monitoring ? Tr(in, "monitoring OK") : Tr(in, "monitoring is OFF"));
                else
                    reply += Tr(in, "NOT working") + QStringLiteral(", ");
                reply += QStringLiteral("; ");
            }
            d.Cameras = addressed;
            d.Replies << reply;
            break;
        }
        case TSmsCommand::Snapshot: {
            // With cameras 0, 1 and 2 addressed and e-mail off on 1, Cameras becomes {0, 2} and
            // there is no SMS reply; the text below is for the case that none is left.
            for (const int i : addressed)
                if (camera(i).SendToEmail) d.Cameras.push_back(i);
            // The e-mail is the answer; without one, the sender is told why.
            if (d.Cameras.empty()) {
                const QString reply =
                    Tr(in,
                       "Email delivery is disabled in cameras settings. Cannot send snapshot to your email.");
                d.Replies << reply;
                d.Log << reply;
            }
            break;
        }
        case TSmsCommand::Ignored:
        case TSmsCommand::NotRecognized:
            break;
    }
    return d;
}

TSmsDecision DecideSms(const TSMS& message, const TSmsCommandInputs& in)
{
    const QString received = Tr(in, "SMS Command is received") + QStringLiteral(": ") + message.SMSText;
    TSmsDecision d;
    if (IsAllowedSender(message.SenderPhoneNumber, in.Cameras, in.AllowedNumbers)) {
        d = DecideSmsCommand(message.SMSText, in);
    } else {
        // A sender who is not allowed gets no reply; the refusal shows in the log lines alone.
        d.Log << FormatS1(Tr(in, "SMS command from %s is ignored: the number is not allowed."),
                          message.SenderPhoneNumber);
    }
    // Done after the branch, because the assignment from DecideSmsCommand replaces the whole
    // decision, Log and ReplyTo included.
    d.Log.prepend(received);
    d.ReplyTo = message.SenderPhoneNumber;
    return d;
}

std::vector<TSmsDecision> DecideSmsMessages(const std::vector<TSMS>& messages, const TSmsCommandInputs& in)
{
    std::vector<TSmsDecision> out;
    out.reserve(messages.size());
    // The messages are judged against the same inputs, so a status request here does not see a
    // switch ordered by an earlier message; CarryOut calls DecideSms one by one for that.
    for (const TSMS& m : messages) out.push_back(DecideSms(m, in));
    return out;
}

std::vector<TSMS> SmsReplies(const std::vector<TSmsDecision>& decisions, double now)
{
    std::vector<TSMS> out;
    // Keeps the order of the messages and of each one's replies; a decision without replies adds
    // nothing.
    for (const TSmsDecision& d : decisions)
        for (const QString& r : d.Replies) out.push_back(TSMS{now, d.ReplyTo, r});
    return out;
}
