/*
 * Polls the SMS inbox, carries out the commands found and answers their senders. The timer's
 * handler starts a worker that runs Poll; Poll queues CarryOut to the main thread, waits for its
 * replies through a promise and then sends them one after another. CheckingSMSCommands stays set
 * from the start of a poll until the queued call at its end, so polls do not overlap. FStopping
 * breaks the worker's wait when the commander is destroyed.
 */
#include "notify/SmsCommander.h"

#include "core/Log.h"
#include "core/SettingsFile.h"
#include "platform/Registry.h"
#include "media/CameraEngine.h"
#include "notify/Email.h"
#include "platform/Clock.h"
#include "smsengine/SmsEngine.h"

#include <QEventLoop>

#include <chrono>
#include <future>
#include <vector>

namespace {
constexpr int kPollBufferChars = 500;

}  // namespace

QStringList TSmsCommander::ReadAllowedNumbers()
{
    TRegistry registry;
    const QString name = QStringLiteral("sms_AllowedNumbers");
    if (!registry.KeyExists(QString::fromLatin1(kProgramRegistryKey)) ||
        !registry.OpenKey(QString::fromLatin1(kProgramRegistryKey), false) || !registry.ValueExists(name))
        return {};
    QStringList numbers;
    // Blank entries are dropped: "555, ,777" gives 555 and 777. The spelling is kept, as
    // IsAllowedSender normalizes both sides when it compares.
    for (const QString& n : registry.ReadString(name).split(QLatin1Char(',')))
        if (!n.trimmed().isEmpty()) numbers << n.trimmed();
    return numbers;
}

TSmsCommander::TSmsCommander(TAppContext& app, TEmailNotifier& email)
    : FApp(app), FEmail(email), FContext(std::make_unique<QObject>())
{
    AllowedNumbers = ReadAllowedNumbers();
    Get = GetSmsThroughLibrary;
    Send = SendSmsThroughLibrary;
    SMSCommanderTimer.setInterval(30000);
    QObject::connect(&SMSCommanderTimer, &QTimer::timeout, [this] { SMSCommanderTimerTimer(); });
}

TSmsCommander::~TSmsCommander()
{
    // Set before the join: CarryOut needs the main thread, which the join blocks, so a worker
    // still waiting for its replies could not end otherwise. It looks at the flag about every 100
    // ms.
    FStopping.store(true);
    if (FWorker.joinable()) FWorker.join();
}

void TSmsCommander::SMSCommanderTimerTimer()
{
    TMainFormState& form = *FApp.MainForm;
    if (!FApp.Settings.SMS_ControlEnabled || FApp.CameraList.Count() == 0 || form.IsClosing ||
        form.CheckingSMSCommands)
        return;
    form.CheckingSMSCommands = true;
    if (FWorker.joinable()) FWorker.join();  // the last poll has ended already
    // The account data is copied here on the main thread, so the worker does not read
    // FApp.Settings while it may be changed.
    FWorker = std::thread([this, user = FApp.Settings.SMS_Username, key = FApp.Settings.SMS_APIKey] {
        try {
            Poll(user, key);
        } catch (const std::exception& e) {
            qCWarning(lcCore, "the SMS poll failed: %s", e.what());
        }
        if (FStopping.load()) return;
        // Queued after the failure lines that Poll may have posted to the same object, so those
        // are shown before the next poll is allowed.
        QMetaObject::invokeMethod(
            FContext.get(),
            [this] {
                FApp.MainForm->CheckingSMSCommands = false;
                if (OnPollFinished) OnPollFinished();
            },
            Qt::QueuedConnection);
    });
}

void TSmsCommander::Poll(const QString& user, const QString& key)
{
    QString buffer;
    if (!Get || !Get(user, key, kPollBufferChars, buffer)) return;
    const TSmsBuffer split = SplitSmsBuffer(buffer, NowDays());
    if (split.Messages.empty()) return;
    // The commands on the main thread; this thread waits, unless the program is going away.
    std::promise<std::vector<TSMS>> carried;
    std::future<std::vector<TSMS>> replies = carried.get_future();
    QMetaObject::invokeMethod(
        FContext.get(),
        [this, &carried, messages = split.Messages] {
            std::vector<TSMS> r;
            try {
                r = CarryOut(messages);
            } catch (const std::exception& e) {
                qCWarning(lcCore, "an SMS command failed: %s", e.what());
            }
            // Reached after a caught exception too, then with an empty list; without a value the
            // worker would wait until the commander is destroyed.
            carried.set_value(std::move(r));
        },
        Qt::QueuedConnection);
    // Waits in slices of 100 ms instead of calling get() directly, which FStopping could not
    // interrupt.
    while (replies.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (FStopping.load()) return;  // the queued call dies with the commander, unrun
    for (const TSMS& reply : replies.get()) {
        if (FStopping.load()) return;
        const TSmsResult sent = Send(user, key, reply.SenderPhoneNumber, reply.SMSText);
        if (sent.Ok) continue;
        QMetaObject::invokeMethod(
            FContext.get(),
            [this, phone = reply.SenderPhoneNumber, error = sent.Error] {
                FApp.AddMessage(FApp.Translate(QStringLiteral("ERROR: Could not send sms to %s"))
                                    .replace(QStringLiteral("%s"), phone) +
                                QStringLiteral(". ") + error);
            },
            Qt::QueuedConnection);
    }
}

void TSmsCommander::WaitUntilEmailIdle()
{
    if (!FEmail.Busy()) return;
    // A nested event loop, because the mail's result arrives as a queued call on this same thread:
    // a blocking wait would keep Busy() true for ever. Closing the window ends the wait even while
    // a mail is under way.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (!FEmail.Busy() || FApp.MainForm->IsClosing) loop.quit();
    });
    check.start(20);
    loop.exec();
}

std::vector<TSMS> TSmsCommander::CarryOut(const std::vector<TSMS>& messages)
{
    // No command once the window has begun to close.
    if (FApp.MainForm->IsClosing) return {};
    TSmsCommandInputs in;
    in.DisableDetection = FApp.Settings.SMS_Command_DisableDetection;
    in.EnableDetection = FApp.Settings.SMS_Command_EnableDetection;
    in.CheckStatus = FApp.Settings.SMS_Command_CheckStatus;
    in.MakeSnapshot = FApp.Settings.SMS_Command_MakeSnapshot;
    in.AllowedNumbers = AllowedNumbers;
    in.Translate = [this](const QString& t) { return FApp.Translate(t); };
    // Runs parallel to in.Cameras: the same index means the same camera in both, and the indices
    // in a decision's Cameras refer to it.
    std::vector<TCamera*> cameras;
    for (int i = 0; i < FApp.CameraList.Count(); ++i) {
        TCamera* c = FApp.CameraList[i];
        cameras.push_back(c);
        TSmsCamera s;
        s.Title = c->CustomTitle;
        s.Connected = c->Grabber && c->Grabber->CurrentState() != cs_Down;
        s.Monitoring = c->Grabber && c->Grabber->MotionDetector_Enabled();
        s.SendToEmail = c->notification_SendToEmail;
        s.SMSMobilePhoneNumber = c->notification_SMSMobilePhoneNumber;
        in.Cameras.push_back(s);
    }
    std::vector<TSmsDecision> decisions;
    for (const TSMS& m : messages) {
        // Checked again for each message, because the wait for the e-mail lets the window's events
        // run, closing included.
        if (FApp.MainForm->IsClosing) break;
        // Each decision sees the cameras as the commands before it left them.
        for (size_t i = 0; i < cameras.size(); ++i)
            in.Cameras[i].Monitoring = cameras[i]->Grabber && cameras[i]->Grabber->MotionDetector_Enabled();
        TSmsDecision d = DecideSms(m, in);
        for (const QString& line : d.Log) FApp.AddMessage(line);
        // Empty for a refused or unrecognized message. A status request lists its cameras but
        // falls to default: its answer is already in Replies.
        for (int index : d.Cameras) {
            TCamera& c = *cameras[static_cast<size_t>(index)];
            switch (d.Command) {
                case TSmsCommand::Disable:
                case TSmsCommand::Enable:
                    if (SwitchMonitoring) SwitchMonitoring(c, d.Command == TSmsCommand::Enable);
                    break;
                case TSmsCommand::Snapshot:
                    try {
                        // The files present before the capture become the baseline that SendEmail
                        // leaves out: with {a} here and {a, b} afterwards, b alone is attached. If
                        // the capture brings no new file, the mail still goes out and says so.
                        if (!c.Email_InitialListOfSnapshots)
                            c.Email_InitialListOfSnapshots = std::make_unique<QStringList>();
                        if (UpdateListOfAvailableSnaphots)
                            UpdateListOfAvailableSnaphots(c, *c.Email_InitialListOfSnapshots);
                        if (c.Grabber) {
                            c.Grabber->SetAutoFilePrefix(c.CustomTitle + QStringLiteral("_alert_"));
                            c.Grabber->CaptureFrameToAndWait(fc_JpegFile);
                        }
                    } catch (const std::exception& e) {
                        qCWarning(lcCore, "the snapshot of \"%s\" for an SMS failed: %s",
                                  qUtf8Printable(c.CustomTitle), e.what());
                    }
                    // One e-mail at a time: the next camera's waits for the one on its way.
                    WaitUntilEmailIdle();
                    FEmail.SendEmail(c, etSnapshot);
                    break;
                default:
                    break;
            }
        }
        decisions.push_back(std::move(d));
    }
    return SmsReplies(decisions, NowDays());
}
