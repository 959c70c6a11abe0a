// The SMS commands as decisions: the inbound buffer split into messages, the
// time field, the sender check, what each command does to which cameras and
// the exact reply texts, and a whole poll's buffer giving its decisions and
// replies in order.

#include "notify/SmsCommands.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <iterator>
#include <string>
#include <vector>

namespace {
// Stands for the current time. It differs from the times written in the SplitSmsBuffer rows, so a
// message that falls back to it can be told from one whose time was read.
const double kNow = DateTimeToDays(QDateTime(QDate(2026, 12, 21), QTime(9, 0, 0), Qt::UTC));

double At(int y, int mo, int d, int h, int mi, int s)
{
    // Taken as UTC so that no clock change enters the day count. 03/29/26 02:30:00 falls in the
    // hour that many European zones skip that night; as local time it could be moved.
    return DateTimeToDays(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC));
}

std::vector<std::string> Std(const QStringList& list)
{
    std::vector<std::string> out;
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}

std::string Std(const QString& s)
{
    return s.toStdString();
}

// An expected message in the order in which the buffer carries it: text, sender, time. TSMS is
// filled the other way round, with the time first and the text last.
struct TMessage {
    const char* Text;
    const char* Sender;
    double Time;
};

// ---- The buffer ----

TEST(SmsBuffer, SplitsIntoTextSenderAndTime)
{
    struct TCase {
        const char* What;
        QString Buffer;
        std::vector<TMessage> Messages;
        // The rest after the last complete group of three fields. After a message even a piece
        // without a separator counts, so ON Gar is kept. A buffer with no separator at all gives
        // neither a message nor a rest, as with No new messages.
        const char* Incomplete;
    };
    // Three separators close one message. Five in a row therefore give one message with empty
    // fields, whose time falls back to kNow, and a rest of two separators. The text field is not
    // trimmed, while sender and time are. A separator that belongs to a text arrives with a blank
    // after the brace and is turned back without splitting the message there.
    const TCase cases[] = {
        {"empty", "", {}, ""},
        {"the spaces the buffer was filled with", QString(500, u' '), {}, ""},
        {"no separator: no message", "No new messages", {}, ""},
        {"one message",
         "OFF Garage{#}+447700900123{#}03/07/26 14:05:09{#}",
         {{"OFF Garage", "+447700900123", At(2026, 3, 7, 14, 5, 9)}},
         ""},
        {"blanks around the buffer",
         "   OFF{#}+447700900123{#}03/07/26 14:05:09{#}" + QString(400, u' '),
         {{"OFF", "+447700900123", At(2026, 3, 7, 14, 5, 9)}},
         ""},
        {"three messages in order",
         "OFF{#}111{#}01/02/26 03:04:05{#}ON Porch{#}222{#}12/31/99 23:59:59{#}STATUS{#}333{#}02/29/28 "
         "00:00:00{#}",
         {{"OFF", "111", At(2026, 1, 2, 3, 4, 5)},
          {"ON Porch", "222", At(2099, 12, 31, 23, 59, 59)},
          {"STATUS", "333", At(2028, 2, 29, 0, 0, 0)}},
         ""},
        {"the service's escape gives the text its separator back",
         "OFF { #} Garage{#}111{#}01/02/26 03:04:05{#}ON{#}222{#}01/02/26 03:04:06{#}",
         {{"OFF {#} Garage", "111", At(2026, 1, 2, 3, 4, 5)}, {"ON", "222", At(2026, 1, 2, 3, 4, 6)}},
         ""},
        {"text blanks kept, number and time trimmed",
         "OFF  {#} +44 7700 {#} 01/02/26 03:04:05 {#}",
         {{"OFF  ", "+44 7700", At(2026, 1, 2, 3, 4, 5)}},
         ""},
        {"an unreadable time is now", "OFF{#}111{#}yesterday{#}", {{"OFF", "111", kNow}}, ""},
        {"empty fields", "{#}{#}{#}", {{"", "", kNow}}, ""},
        {"cut after the text", "OFF Garage 2{#}+4477", {}, "OFF Garage 2{#}+4477"},
        {"cut inside the time",
         "OFF{#}111{#}01/02/26 03:04:05{#}ON Garage{#}222{#}01/0",
         {{"OFF", "111", At(2026, 1, 2, 3, 4, 5)}},
         "ON Garage{#}222{#}01/0"},
        {"cut inside the text of the next message",
         "OFF{#}111{#}01/02/26 03:04:05{#}ON Gar",
         {{"OFF", "111", At(2026, 1, 2, 3, 4, 5)}},
         "ON Gar"},
        {"five separators", "{#}{#}{#}{#}{#}", {{"", "", kNow}}, "{#}{#}"},
        {"nothing after a zero character",
         QStringLiteral("OFF{#}111{#}01/02/26 03:04:05{#}") + QChar(0) + QStringLiteral("ON{#}222{#}x{#}"),
         {{"OFF", "111", At(2026, 1, 2, 3, 4, 5)}},
         ""},
        {"a broken separator is text", "OFF{#111{#}222{#}333{#}", {{"OFF{#111", "222", kNow}}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TSmsBuffer b = SplitSmsBuffer(c.Buffer, kNow);
        // The loop below indexes both lists, so a different count has to end the test first.
        ASSERT_EQ(b.Messages.size(), c.Messages.size());
        for (size_t i = 0; i < c.Messages.size(); ++i) {
            EXPECT_EQ(Std(b.Messages[i].SMSText), c.Messages[i].Text) << i;
            EXPECT_EQ(Std(b.Messages[i].SenderPhoneNumber), c.Messages[i].Sender) << i;
            EXPECT_DOUBLE_EQ(b.Messages[i].DateTime, c.Messages[i].Time) << i;
        }
        EXPECT_EQ(Std(b.Incomplete), c.Incomplete);
    }
}

// Random buffers of the characters that matter: never a read out of range (the
// sanitizers watch), and always one message per three separators.
TEST(SmsBuffer, GarbageGivesOneMessagePerThreeSeparators)
{
    const char16_t alphabet[] = u"{#} a0/:\t";
    // A fixed seed, so a failing buffer comes back in the next run.
    QRandomGenerator random(20261221);
    for (int round = 0; round < 3000; ++round) {
        QString buffer;
        const int length = static_cast<int>(random.bounded(600));
        // std::size counts the terminating zero of the literal, hence minus 1: the draw covers the
        // nine characters and leaves the zero out. A zero in the buffer would end the reading
        // early, as in the table above, and the count of separators below would no longer hold.
        for (int i = 0; i < length; ++i)
            buffer += QChar(alphabet[random.bounded(static_cast<int>(std::size(alphabet) - 1))]);
        const TSmsBuffer b = SplitSmsBuffer(buffer, kNow);
        // Integer division gives the whole messages: 5 separators make 1 message and leave 2 over.
        // Two separators cannot share a character, so QString::count finds the same ones as a scan
        // from the left.
        ASSERT_EQ(static_cast<qsizetype>(b.Messages.size()), buffer.count(QStringLiteral("{#}")) / 3)
            << buffer.toStdString();
    }
}

TEST(SmsBuffer, TimeIsReadAtItsFixedPositions)
{
    struct TCase {
        // Month, day and year stand at positions 0, 3 and 6, hour, minute and second at 9, 12 and
        // 15, two digits each. The year counts from 2000, so 99 is 2099. A shorter form shifts the
        // digits: 3/7/26 has a slash at position 1 and is refused. The calendar counts too:
        // 02/29/28 exists, 02/29/27 does not.
        const char* Text;
        bool Ok;
        double Days;
    };
    const TCase cases[] = {
        {"03/07/26 14:05:09", true, At(2026, 3, 7, 14, 5, 9)},
        {"12/31/99 23:59:59", true, At(2099, 12, 31, 23, 59, 59)},
        {"01/01/00 00:00:00", true, At(2000, 1, 1, 0, 0, 0)},
        {"02/29/28 12:00:00", true, At(2028, 2, 29, 12, 0, 0)},
        {"03/07/26T14-05-09", true, At(2026, 3, 7, 14, 5, 9)},      // only the digits' places are read
        {"03/07/26 14:05:09.250", true, At(2026, 3, 7, 14, 5, 9)},  // anything after them is not
        {"03/29/26 02:30:00", true, At(2026, 3, 29, 2, 30, 0)},     // a clock change does not shift it
        {"02/29/27 12:00:00", false, 0},
        {"13/01/26 12:00:00", false, 0},
        {"00/01/26 12:00:00", false, 0},
        {"03/07/26 24:00:00", false, 0},
        {"03/07/26 14:60:00", false, 0},
        {"3/7/26 14:05:09", false, 0},
        {"03/07/26 14:05:9", false, 0},
        {"03/07/26", false, 0},
        {"", false, 0},
        {"ab/cd/ef gh:ij:kl", false, 0},
        {"-3/07/26 14:05:09", false, 0},
        {"\xef\xbc\x90\xef\xbc\x93/07/26 14:05:09", false, 0},  // full-width digits
    };
    for (const TCase& c : cases) {
        double days = -1;
        // Decoded from UTF-8 so that the full-width row reaches the reader as digit characters;
        // Unicode classes them as digits, and they must still be refused.
        EXPECT_EQ(ReadSmsTime(QString::fromUtf8(c.Text), days), c.Ok) << c.Text;
        // For a refused text the content of the output argument is left open.
        if (c.Ok) {
            EXPECT_DOUBLE_EQ(days, c.Days) << c.Text;
        }
    }
}

// ---- The sender ----

TEST(SmsSender, AllowedOnlyFromTheCamerasNumbersAndTheList)
{
    struct TCase {
        const char* What;
        const char* Sender;
        // A match in either list is enough. Sender and entries are compared after normalisation,
        // so 0044770090 0123 and +44 (7700) 900-12.3 meet as 447700900123. The whole number has to
        // be equal; a shared beginning or end, or the national form with a leading 0, does not
        // count.
        std::vector<const char*> CameraNumbers;
        QStringList Allowed;
        bool Ok;
    };
    // The rows with an empty sender pair it with empty entries: plain equality would let them
    // through, so a number that normalises to nothing must be refused. In the tab row the literal
    // is split because the hex escape would otherwise take the following 900123 as more hex
    // digits.
    const TCase cases[] = {
        {"a camera's number as written", "+447700900123", {"", "+447700900123"}, {}, true},
        {"without the plus", "447700900123", {"+447700900123"}, {}, true},
        {"00 for the plus", "00447700900123", {"+447700900123"}, {}, true},
        {"blanks, dashes, dots, parentheses", "+44 (7700) 900-12.3", {"0044770090 0123"}, {}, true},
        {"a tab and a no-break space",
         "+44\t7700\xc2\xa0"
         "900123",
         {"447700900123"},
         {},
         true},
        {"the allow-list", "+15550100", {"+447700900123"}, {"+1 555 0100"}, true},
        {"another number", "+447700900124", {"+447700900123"}, {"+15550100"}, false},
        {"a number that ends the same", "900123", {"+447700900123"}, {}, false},
        {"a number that begins the same", "+4477009001234", {"+447700900123"}, {}, false},
        {"the national form of the same number", "07700900123", {"+447700900123"}, {}, false},
        {"only one leading prefix goes", "+00447700900123", {"+447700900123"}, {}, false},
        {"a plus inside is not removed", "44+7700900123", {"447700900123"}, {}, false},
        {"no cameras, no list", "+447700900123", {}, {}, false},
        {"an empty sender, a camera without a number", "", {"", ""}, {""}, false},
        {"a sender of blanks", "   ", {""}, {" "}, false},
        {"a sender that is only a prefix", "+", {"00"}, {"+"}, false},
        {"a name", "TextMagic", {"+447700900123"}, {"TextMagic"}, true},
    };
    for (const TCase& c : cases) {
        std::vector<TSmsCamera> cameras;
        for (const char* n : c.CameraNumbers)
            cameras.push_back({"Cam", true, true, true, QString::fromUtf8(n)});
        EXPECT_EQ(IsAllowedSender(QString::fromUtf8(c.Sender), cameras, c.Allowed), c.Ok) << c.What;
    }
}

TEST(SmsSender, NumberNormalised)
{
    // The order of steps matters: blanks and punctuation go first, then one leading plus or 00. So
    // (00) 44 7700 is cleaned to 00447700 and becomes 447700, while +00 44 loses its plus and
    // keeps the zeros: 0044. A single leading 0 is no prefix.
    const std::pair<const char*, const char*> cases[] = {
        {"+44 (7700) 900-12.3", "447700900123"},
        {"0044 7700 900123", "447700900123"},
        {"(00) 44 7700", "447700"},  // the prefix is looked for after the clean-up
        {"0 0447700", "447700"},
        {"0447700", "0447700"},
        {"+00 44", "0044"},
        {"", ""},
        {" + ", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Std(NormalizePhoneNumber(QString::fromUtf8(in))), out) << in;
}

// ---- The commands ----

TSmsCamera Cam(const char* title, bool connected, bool monitoring, bool email)
{
    // The order is title, connected, monitoring, sends e-mail, phone number. The three flags have
    // the same type, so swapped arguments would compile. The number stays empty; Guarded sets one
    // for the sender check.
    return {QString::fromUtf8(title), connected, monitoring, email, QString()};
}

// Garage sends e-mail and monitors, Garage 2 is connected and does not monitor,
// Porch is down.
std::vector<TSmsCamera> Yard()
{
    // The Acting lists refer to these cameras by position: 0, 1 and 2. Garage is part of the title
    // Garage 2, so a text naming Garage 2 selects both.
    return {Cam("Garage", true, true, true), Cam("Garage 2", true, false, false),
            Cam("Porch", false, false, true)};
}

struct TCommandCase {
    const char* What;
    const char* Text;
    std::vector<TSmsCamera> Cameras;
    TSmsCommand Command;
    // Positions in Cameras, in the order of the cameras and not of the text: OFF porch, GARAGE
    // expects 0 and then 2. For a snapshot it holds just the selected cameras that send e-mail.
    std::vector<int> Acting;
    std::vector<std::string> Replies;
    std::vector<std::string> Log;  // the lines after the received line
    // Other command words, when set: disable, enable, status, snapshot.
    std::vector<const char*> Words = {};
};

TSmsCommandInputs Inputs(const TCommandCase& c)
{
    TSmsCommandInputs in;
    in.Cameras = c.Cameras;
    // A fixed locale, so lower-casing does not depend on the machine that runs the tests.
    in.Locale = QLocale::c();
    // Without Words the defaults of TSmsCommandInputs stay, which the rows use as OFF, ON, STATUS
    // and SHOT. A row that sets Words has to give four entries, since positions 0 to 3 are read.
    if (!c.Words.empty()) {
        in.DisableDetection = QString::fromUtf8(c.Words[0]);
        in.EnableDetection = QString::fromUtf8(c.Words[1]);
        in.CheckStatus = QString::fromUtf8(c.Words[2]);
        in.MakeSnapshot = QString::fromUtf8(c.Words[3]);
    }
    return in;
}

void ExpectDecision(const TSmsDecision& d, const TCommandCase& c)
{
    EXPECT_EQ(d.Command, c.Command);
    EXPECT_EQ(d.Cameras, c.Acting);
    EXPECT_EQ(Std(d.Replies), c.Replies);
    EXPECT_EQ(Std(d.Log), c.Log);
}

// Ends where the quoted command begins; the rows append the text in the letter case in which it
// came in.
const char kNoCameras[] = "Specified cameras do not exist. Therefore cannot run the command ";
const char kNoEmail[] = "Email delivery is disabled in cameras settings. Cannot send snapshot to your email.";
const std::string kNoCamerasOffKitchen = kNoCameras + std::string("\"OFF Kitchen\"");

// A camera that is down is reported as NOT working with an empty monitoring part, even when its
// monitoring is switched on, as Cam1 in the first status row. A snapshot command still acts on
// such a camera.
TEST(SmsCommand, WhatEachTextDoes)
{
    using C = TSmsCommand;
    // Expected when none of the selected cameras sends e-mail; one that does is enough to avoid
    // it. In Yard, shot garage 2 selects 0 and 1, keeps 0 and gives no reply.
    const std::string shotNoEmail = kNoEmail;
    // The command word must begin the text, in any letter case; the remainder is the camera part.
    // An empty or blank part selects all cameras. Otherwise a camera is selected when its title
    // occurs in the part, and one without a title is not. The words are tried in the order
    // disable, enable, status, snapshot: with enable set to OFFLINE, the text OFFLINE is still
    // read as OFF plus the part LINE, which selects the camera Line. A failure text is both reply
    // and log line.
    const TCommandCase cases[] = {
        // Disable and enable.
        {"off alone: every camera",
         "off",
         Yard(),
         C::Disable,
         {0, 1, 2},
         {"Monitoring is stopped on all cameras"},
         {}},
        {"blanks after the word are no camera part",
         "OFF   ",
         Yard(),
         C::Disable,
         {0, 1, 2},
         {"Monitoring is stopped on all cameras"},
         {}},
        {"Garage is not Garage 2",
         "OFF Garage",
         Yard(),
         C::Disable,
         {0},
         {"Monitoring is stopped on cameras:Garage, "},
         {}},
        {"Garage 2 contains both titles",
         "OFF Garage 2",
         Yard(),
         C::Disable,
         {0, 1},
         {"Monitoring is stopped on cameras:Garage, Garage 2, "},
         {}},
        {"no separator after the word",
         "OFFgarage",
         Yard(),
         C::Disable,
         {0},
         {"Monitoring is stopped on cameras:Garage, "},
         {}},
        {"no list syntax: every title found",
         "OFF porch, GARAGE",
         Yard(),
         C::Disable,
         {0, 2},
         {"Monitoring is stopped on cameras:Garage, Porch, "},
         {}},
        {"no title occurs",
         "OFF Kitchen",
         Yard(),
         C::Disable,
         {},
         {kNoCamerasOffKitchen},
         {kNoCamerasOffKitchen}},
        {"on alone", "On", Yard(), C::Enable, {0, 1, 2}, {"Monitoring is started on all cameras"}, {}},
        {"on for one", "ON porch", Yard(), C::Enable, {2}, {"Monitoring is started on cameras:Porch, "}, {}},
        {"on for none",
         "ON Kitchen",
         Yard(),
         C::Enable,
         {},
         {kNoCameras + std::string("\"ON Kitchen\"")},
         {kNoCameras + std::string("\"ON Kitchen\"")}},
        {"a short title is in every part that contains it",
         "STATUS cam2",
         {Cam("Cam", true, true, false), Cam("Cam2", true, false, false)},
         C::Status,
         {0, 1},
         {"Status of cameras:Cam:working OK, monitoring OK; Cam2:working OK, monitoring is OFF; "},
         {}},
        {"a camera without a title only by the word alone",
         "OFF porch",
         {Cam("", true, true, false), Cam("Porch", true, true, false)},
         C::Disable,
         {1},
         {"Monitoring is stopped on cameras:Porch, "},
         {}},
        {"and by the word alone",
         "OFF",
         {Cam("", true, true, false), Cam("Porch", true, true, false)},
         C::Disable,
         {0, 1},
         {"Monitoring is stopped on all cameras"},
         {}},
        {"no cameras at all",
         "OFF",
         {},
         C::Disable,
         {},
         {kNoCameras + std::string("\"OFF\"")},
         {kNoCameras + std::string("\"OFF\"")}},

        // Status.
        {"down and monitoring, character for character",
         "STATUS",
         {Cam("Cam1", false, true, false), Cam("Cam2", true, true, false)},
         C::Status,
         {0, 1},
         {"Status of cameras:Cam1:NOT working, ; Cam2:working OK, monitoring OK; "},
         {}},
        {"status of every camera",
         "status",
         Yard(),
         C::Status,
         {0, 1, 2},
         {"Status of cameras:Garage:working OK, monitoring OK; Garage 2:working OK, monitoring is OFF; "
          "Porch:NOT working, ; "},
         {}},
        {"status of one",
         "Status garage 2",
         Yard(),
         C::Status,
         {0, 1},
         {"Status of cameras:Garage:working OK, monitoring OK; Garage 2:working OK, monitoring is OFF; "},
         {}},
        {"status of none",
         "STATUS Kitchen",
         Yard(),
         C::Status,
         {},
         {kNoCameras + std::string("\"STATUS Kitchen\"")},
         {kNoCameras + std::string("\"STATUS Kitchen\"")}},

        // Snapshot.
        {"shot: the cameras that send e-mail, no reply", "SHOT", Yard(), C::Snapshot, {0, 2}, {}, {}},
        {"shot for one without e-mail",
         "Shot garage 2",
         {Cam("Garage 2", true, true, false)},
         C::Snapshot,
         {},
         {shotNoEmail},
         {shotNoEmail}},
        {"Shot for a camera without e-mail",
         "Shot",
         {Cam("Garage", true, true, false)},
         C::Snapshot,
         {},
         {shotNoEmail},
         {shotNoEmail}},
        {"shot for cameras of which one sends", "shot garage 2", Yard(), C::Snapshot, {0}, {}, {}},
        {"shot for none",
         "SHOT Kitchen",
         Yard(),
         C::Snapshot,
         {},
         {kNoCameras + std::string("\"SHOT Kitchen\"")},
         {kNoCameras + std::string("\"SHOT Kitchen\"")}},
        {"a camera that is down still tries", "shot porch", Yard(), C::Snapshot, {2}, {}, {}},

        // The words.
        {"anything else",
         "Hello",
         Yard(),
         C::NotRecognized,
         {},
         {"SMS Command is not recognized: Hello"},
         {"SMS Command is not recognized: Hello"}},
        {"an empty text",
         "",
         Yard(),
         C::NotRecognized,
         {},
         {"SMS Command is not recognized: "},
         {"SMS Command is not recognized: "}},
        {"the word must begin the text",
         " OFF",
         Yard(),
         C::NotRecognized,
         {},
         {"SMS Command is not recognized:  OFF"},
         {"SMS Command is not recognized:  OFF"}},
        {"disable is tried before enable",
         "OFFLINE",
         {Cam("Line", true, true, false), Cam("Porch", true, true, false)},
         C::Disable,
         {0},
         {"Monitoring is stopped on cameras:Line, "},
         {},
         {"OFF", "OFFLINE", "STATUS", "SHOT"}},
        {"enable before status",
         "STATUS",
         Yard(),
         C::Enable,
         {0, 1, 2},
         {"Monitoring is started on all cameras"},
         {},
         {"OFF", "STATUS", "STATUS", "SHOT"}},
        {"status before snapshot",
         "shot",
         Yard(),
         C::Status,
         {0, 1, 2},
         {"Status of cameras:Garage:working OK, monitoring OK; Garage 2:working OK, monitoring is OFF; "
          "Porch:NOT working, ; "},
         {},
         {"OFF", "ON", "SHOT", "SHOT"}},
        {"words of any case",
         "aus GARAGE",
         Yard(),
         C::Disable,
         {0},
         {"Monitoring is stopped on cameras:Garage, "},
         {},
         {"Aus", "Ein", "Zustand", "Bild"}},
        {"an empty word matches nothing",
         "Hello",
         Yard(),
         C::NotRecognized,
         {},
         {"SMS Command is not recognized: Hello"},
         {"SMS Command is not recognized: Hello"},
         {"", "", "", ""}},
        {"a %s in the text stays as it is",
         "OFF %s Kitchen",
         Yard(),
         C::Disable,
         {},
         {kNoCameras + std::string("\"OFF %s Kitchen\"")},
         {kNoCameras + std::string("\"OFF %s Kitchen\"")}},
        {"non-ASCII titles",
         "OFF ÄRGER",
         {Cam("Ärger", true, true, false)},
         C::Disable,
         {0},
         {"Monitoring is stopped on cameras:Ärger, "},
         {}},
    };
    for (const TCommandCase& c : cases) {
        SCOPED_TRACE(c.What);
        ExpectDecision(DecideSmsCommand(QString::fromUtf8(c.Text), Inputs(c)), c);
    }
}

// Lower case follows the locale's rules: in Turkish the capital I is the dotless ı.
TEST(SmsCommand, LowerCaseByTheLocale)
{
    TSmsCommandInputs in;
    // Turkish rules turn KIRMIZI into kırmızı, so both spellings find the camera. Under the C
    // locale it becomes kirmizi with dotted letters, which the text kırmızı does not contain; the
    // capital spelling still matches because text and title are lowered the same way.
    in.Cameras = {Cam("KIRMIZI", true, true, false)};
    in.Locale = QLocale(QLocale::Turkish, QLocale::Turkey);
    // Asks for the behaviour itself: a Qt built without ICU does not apply the Turkish rules in
    // QLocale::toLower, and the expectations below could not hold.
    if (in.Locale.toLower(QStringLiteral("I")) != QStringLiteral("ı")) GTEST_SKIP() << "Qt without ICU";
    EXPECT_EQ(DecideSmsCommand(QStringLiteral("OFF kırmızı"), in).Cameras, std::vector<int>{0});
    EXPECT_EQ(DecideSmsCommand(QStringLiteral("OFF KIRMIZI"), in).Cameras, std::vector<int>{0});
    in.Locale = QLocale::c();
    EXPECT_EQ(DecideSmsCommand(QStringLiteral("OFF kırmızı"), in).Cameras, std::vector<int>{});
    EXPECT_EQ(DecideSmsCommand(QStringLiteral("OFF KIRMIZI"), in).Cameras, std::vector<int>{0});
}

// Every text goes through Translate once, before formatting; the separators do not.
TEST(SmsCommand, TextsTranslatedPieceByPiece)
{
    TSmsCommandInputs in;
    // Cam1 is down and sends no e-mail, Cam2 works without monitoring, so one STATUS reply shows
    // three state texts and SHOT cam1 leads to the e-mail refusal.
    in.Cameras = {Cam("Cam1", false, true, false), Cam("Cam2", true, false, true)};
    in.Locale = QLocale::c();
    // The brackets mark what went through Translate. Titles and the separators between the pieces
    // stand outside them, and a piece translated twice would show doubled brackets.
    in.Translate = [](const QString& t) {
        // The translation moves the placeholder into the middle of the sentence. The row OFF
        // Kitchen %s then shows that the command is filled in after translation and that its own
        // %s is left as it is.
        if (t.startsWith(QStringLiteral("Specified cameras")))
            return QStringLiteral("Kameras gibt es nicht: \"%s\" geht nicht");
        return QStringLiteral("[") + t + QStringLiteral("]");
    };
    const std::pair<const char*, const char*> cases[] = {
        {"OFF", "[Monitoring is stopped on all cameras]"},
        {"ON cam2", "[Monitoring is started on cameras:]Cam2, "},
        {"STATUS", "[Status of cameras:]Cam1:[NOT working], ; Cam2:[working OK], [monitoring is OFF]; "},
        {"SHOT cam1",
         "[Email delivery is disabled in cameras settings. Cannot send snapshot to your email.]"},
        {"OFF Kitchen %s", "Kameras gibt es nicht: \"OFF Kitchen %s\" geht nicht"},
        {"Hello", "[SMS Command is not recognized]: Hello"},
    };
    for (const auto& [text, reply] : cases)
        EXPECT_EQ(Std(DecideSmsCommand(QString::fromUtf8(text), in).Replies), std::vector<std::string>{reply})
            << text;

    // No camera here has a number and the allow-list is empty, so this sender is refused. The
    // received line is logged before the refusal, and the number stands inside the brackets
    // because it is filled into the translated sentence.
    TSMS m{kNow, QStringLiteral("+15550199"), QStringLiteral("OFF")};
    const TSmsDecision ignored = DecideSms(m, in);
    EXPECT_EQ(Std(ignored.Log),
              (std::vector<std::string>{"[SMS Command is received]: OFF",
                                        "[SMS command from +15550199 is ignored: the number is not "
                                        "allowed.]"}));
}

// ---- A poll ----

TSmsCommandInputs Guarded()
{
    TSmsCommandInputs in;
    in.Cameras = Yard();
    // The number belongs to Garage 2 and is written with blanks. It decides who may send, not
    // which camera is meant: OFF from it stops all three cameras.
    in.Cameras[1].SMSMobilePhoneNumber = QStringLiteral("+44 7700 900123");
    in.AllowedNumbers = {QStringLiteral("+1 555 0100")};
    in.Locale = QLocale::c();
    return in;
}

TEST(SmsPoll, SenderCheckedBeforeTheCommand)
{
    struct TCase {
        const char* Sender;
        TSmsCommand Command;
        std::vector<int> Acting;
        // The whole log, with the received line first. DecideSms puts that line in, while the rows
        // for DecideSmsCommand leave it out.
        std::vector<std::string> Log;
        std::vector<std::string> Replies;
    };
    const TCase cases[] = {
        {"00447700900123",
         TSmsCommand::Disable,
         {0, 1, 2},
         {"SMS Command is received: OFF"},
         {"Monitoring is stopped on all cameras"}},
        {"+15550100",
         TSmsCommand::Disable,
         {0, 1, 2},
         {"SMS Command is received: OFF"},
         {"Monitoring is stopped on all cameras"}},
        {"+15550199",
         TSmsCommand::Ignored,
         {},
         {"SMS Command is received: OFF",
          "SMS command from +15550199 is ignored: the number is not allowed."},
         {}},
        {"",
         TSmsCommand::Ignored,
         {},
         {"SMS Command is received: OFF", "SMS command from  is ignored: the number is not allowed."},
         {}},
    };
    const TSmsCommandInputs in = Guarded();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sender);
        const TSmsDecision d = DecideSms({kNow, QString::fromUtf8(c.Sender), QStringLiteral("OFF")}, in);
        EXPECT_EQ(d.Command, c.Command);
        EXPECT_EQ(d.Cameras, c.Acting);
        EXPECT_EQ(Std(d.Log), c.Log);
        EXPECT_EQ(Std(d.Replies), c.Replies);
        // The sender as it came in, not normalised, and set for an ignored message too.
        EXPECT_EQ(Std(d.ReplyTo), c.Sender);
        // One outgoing message per reply text; an ignored message has none, so its sender gets no
        // answer.
        EXPECT_TRUE(SmsReplies({d}, kNow).size() == c.Replies.size());
    }
}

TEST(SmsPoll, MessagesOfOneBufferDecidedAndAnsweredInOrder)
{
    const TSmsCommandInputs in = Guarded();
    // Five messages that take different ways: a command for two cameras, an unknown word, a
    // snapshot for a camera that is down, a sender not allowed, and a status. The last two have
    // the same text, so the sender alone makes the difference.
    const TSmsBuffer b = SplitSmsBuffer(
        "OFF Garage 2{#}+15550100{#}12/21/26 08:59:00{#}"
        "Hello{#}+44 7700 900123{#}12/21/26 08:59:10{#}"
        "Shot porch{#}+447700900123{#}12/21/26 08:59:20{#}"
        "STATUS porch{#}+15550199{#}12/21/26 08:59:30{#}"
        "STATUS porch{#}+15550100{#}12/21/26 08:59:40{#}",
        kNow);
    ASSERT_TRUE(b.Incomplete.isEmpty());
    const std::vector<TSmsDecision> d = DecideSmsMessages(b.Messages, in);
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(d[0].Command, TSmsCommand::Disable);
    EXPECT_EQ(d[0].Cameras, (std::vector<int>{0, 1}));
    EXPECT_EQ(d[1].Command, TSmsCommand::NotRecognized);
    EXPECT_EQ(d[2].Command, TSmsCommand::Snapshot);
    EXPECT_EQ(d[2].Cameras, std::vector<int>{2});
    EXPECT_EQ(d[3].Command, TSmsCommand::Ignored);
    EXPECT_EQ(d[4].Command, TSmsCommand::Status);
    // The received line comes first for accepted and ignored messages alike. QStringList::value
    // gives an empty string when the list is empty, so a missing line fails the comparison without
    // an invalid access.
    for (size_t i = 0; i < d.size(); ++i)
        EXPECT_EQ(Std(d[i].Log.value(0)), "SMS Command is received: " + Std(b.Messages[i].SMSText)) << i;

    // One second after kNow, as the unit is days and a day has 86400 seconds. It equals none of
    // the message times, so the replies must take their time from the argument.
    const double later = kNow + 1.0 / 86400;
    const std::vector<TSMS> replies = SmsReplies(d, later);
    // Five decisions leave three replies: the accepted snapshot and the ignored message have none.
    // The others keep the order of the buffer, and the second goes to +44 7700 900123 with its
    // blanks as received.
    const std::vector<TSMS> expected = {
        {later, QStringLiteral("+15550100"),
         QStringLiteral("Monitoring is stopped on cameras:Garage, Garage 2, ")},
        {later, QStringLiteral("+44 7700 900123"), QStringLiteral("SMS Command is not recognized: Hello")},
        {later, QStringLiteral("+15550100"), QStringLiteral("Status of cameras:Porch:NOT working, ; ")},
    };
    EXPECT_EQ(replies, expected);
}
}  // namespace
