// A new user's first camera, against real peers on loopback: the main window's
// Add Camera, the wizard clicked and typed through page by page until the test
// preview shows the peer's picture, the name, OK on the properties page; then the
// camera live in the grid, its message and the camera list file, and the same
// camera live again after a restart in the same home.
//
// With ORVANTA_SCREENSHOT_DIR set, every page visited and every properties tab is
// saved there as a PNG.

#include "cameras/CameraConnection.h"
#include "cameras/IPCamAddress.h"
#include "media/CameraEngine.h"
#include "monitoring/Monitoring.h"
#include "monitoring/MonitoringDisplay.h"
#include "monitoring/Recording.h"
#include "monitoring/Retention.h"
#include "ui/CameraProperties.h"
#include "ui/CameraWindow.h"
#include "ui/DevForm.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"

#include "Peer.h"
#include "ProgramParts.h"
#include "TestHome.h"
#include "Wait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// The program as it starts: the real main window over the real parts.
struct TStart : TProgramParts {
    std::unique_ptr<TMainForm> form = MakeForm(ParseCommandLine({}));
};

// Saves a picture of the widget when ORVANTA_SCREENSHOT_DIR names a folder.
void Shot(QWidget& w, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

// Steps through the modal camera window from inside its own event loop: each step
// waits for its condition, then acts. A step that does not come within its time
// closes the window, so that exec() returns and the test fails.
class TWindowScript {
public:
    explicit TWindowScript(TDevForm& form) : FForm(form)
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
    }
    void Then(const QString& what, std::function<bool()> ready, std::function<void()> act)
    {
        FSteps.push_back({what, std::move(ready), std::move(act)});
    }
    // On the given page of the visible window.
    void OnPage(const QString& page, std::function<void()> act)
    {
        Then(
            QStringLiteral("page ") + page,
            [this, page] { return FForm.isVisible() && FForm.CurrentPage() == page; }, std::move(act));
    }
    void Start()
    {
        FSince.start();
        FTimer.start();
    }
    bool Done() const { return FNext == FSteps.size(); }
    QString Stuck;

private:
    struct TStep {
        QString What;
        std::function<bool()> Ready;
        std::function<void()> Act;
    };
    void Tick()
    {
        if (Done()) {
            FTimer.stop();
            return;
        }
        TStep& step = FSteps[FNext];
        if (step.Ready()) {
            ++FNext;
            FSince.restart();
            step.Act();
        } else if (FSince.elapsed() > kStepMs) {
            FTimer.stop();
            Stuck = step.What + QStringLiteral(" (on page ") + FForm.CurrentPage() + QLatin1Char(')');
            FForm.reject();
        }
    }
    static constexpr qint64 kStepMs = 20000;
    TDevForm& FForm;
    QTimer FTimer;
    QElapsedTimer FSince;
    std::vector<TStep> FSteps;
    size_t FNext = 0;
};

void Type(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// True once the engine has shown a picture after its first one: it is live, and the
// first picture has had its turn of the loop to be painted.
std::function<bool()> Live(const TCameraEngine& engine)
{
    return [&engine, first = TVideoFramePtr()]() mutable {
        const TVideoFramePtr frame = engine.LastFrame();
        if (!first) first = frame;
        return frame && frame != first;
    };
}

bool HasMessage(const TMainForm& form, const QString& text)
{
    for (int i = 0; i < form.sgMessages->rowCount(); ++i)
        if (form.sgMessages->MessageAt(i) == text) return true;
    return false;
}

struct TPeerCase {
    const char* name;
    const char* protocol;  // as page "9" lists it
    const char* path;
};

bool StartPeer(TPeer& peer, const TPeerCase& c)
{
    const QStringList common{QStringLiteral("--size"),     QStringLiteral("320x240"),
                             QStringLiteral("--fps"),      QStringLiteral("10"),
                             QStringLiteral("--lifetime"), QStringLiteral("120"),
                             QStringLiteral("--user"),     QStringLiteral("porch"),
                             QStringLiteral("--password"), QStringLiteral("s3cret")};
    if (QString::fromLatin1(c.protocol) == QLatin1StringView("http"))
        return peer.Start(QStringLiteral("python3"),
                          QStringList{Fixture(QStringLiteral("mjpeg_server.py")), QStringLiteral("--auth"),
                                      QStringLiteral("basic")} +
                              common);
    return peer.Start(RtspFixture(),
                      QStringList{QStringLiteral("--mount"), QString::fromLatin1(c.path)} + common);
}
}  // namespace

TEST(NewCamera, AddedThroughTheWizardIsLiveAndSurvivesARestart)
{
    const TPeerCase cases[] = {
        {"mjpeg", "http", "/stream.mjpg"},
        {"rtsp", "rtsp", "/porch"},
    };
    for (const TPeerCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (QString::fromLatin1(c.protocol) == QLatin1StringView("rtsp") &&
            !QFileInfo::exists(RtspFixture())) {
            ADD_FAILURE() << "no RTSP fixture at " << RtspFixture().toStdString();
            continue;
        }
        TPeer peer;
        ASSERT_TRUE(StartPeer(peer, c));
        const QString port = QString::number(peer.Port);
        const QString prefix = QString::fromLatin1(c.name) + QLatin1Char('-');

        TTestHome home;
        auto s = std::make_unique<TStart>();
        s->form->show();
        TDevForm& f = s->form->CameraWindow().Form();
        TCameraProperties& tabs = s->form->CameraWindow().Properties();
        QString testedAddress;
        int shot = 0;
        auto shoot = [&](const QString& what) {
            Shot(f, prefix + QStringLiteral("%1-").arg(++shot, 2, 10, QLatin1Char('0')) + what);
        };

        TWindowScript script(f);
        script.OnPage(QStringLiteral("1"), [&] {
            shoot(QStringLiteral("page1"));
            f.rbNetworkCamera->click();
            f.NextButton(QStringLiteral("1"))->click();
        });
        script.OnPage(QStringLiteral("6"), [&] {
            shoot(QStringLiteral("page6"));
            f.rbAlreadyWorking->click();
            f.NextButton(QStringLiteral("6"))->click();
        });
        script.OnPage(QStringLiteral("2"), [&] {
            shoot(QStringLiteral("page2"));
            f.rbManual->click();
            f.NextButton(QStringLiteral("2"))->click();
        });
        script.OnPage(QStringLiteral("9"), [&] {
            f.rbStreamPath->click();
            // The protocol list is chosen from the keyboard, as its first letter.
            f.ComboBox2->setFocus();
            QTest::keyClicks(f.ComboBox2, QString::fromLatin1(c.protocol).left(1));
            EXPECT_EQ(f.ComboBox2->currentText(), QString::fromLatin1(c.protocol));
            Type(f.Edit10, QStringLiteral("127.0.0.1"));
            Type(f.Edit11, port);
            Type(f.Edit7, QString::fromLatin1(c.path));
            shoot(QStringLiteral("page9"));
            f.NextButton(QStringLiteral("9"))->click();
        });
        script.OnPage(QStringLiteral("12"), [&] {
            f.chCameraAuthentication->click();
            Type(f.edUserName, QStringLiteral("porch"));
            Type(f.edPassword, QStringLiteral("s3cret"));
            shoot(QStringLiteral("page12"));
            f.NextButton(QStringLiteral("12"))->click();
        });
        script.Then(
            QStringLiteral("the test preview's picture"),
            [&, live = Live(f.IPTestEngine())]() mutable {
                return f.CurrentPage() == QLatin1StringView("10") && live();
            },
            [&] {
                testedAddress = f.IPTestEngine().IPCameraURL();
                shoot(QStringLiteral("page10"));
                f.NextButton(QStringLiteral("10"))->click();
            });
        script.OnPage(QStringLiteral("11"), [&] {
            Type(f.edTitle, QStringLiteral("Porch"));
            shoot(QStringLiteral("page11"));
            f.NextButton(QStringLiteral("11"))->click();
        });
        // Page "5": each tab shown for a turn of the loop before its picture (the Effects tab
        // until its preview shows the camera), then OK.
        for (int i = 0; i < tabs.count(); ++i) {
            script.OnPage(QStringLiteral("5"), [&, i] { tabs.setCurrentIndex(i); });
            std::function<bool()> shown = [] { return true; };
            if (i == TCameraProperties::tabEffects) shown = Live(s->form->CameraWindow().EffectsPreview());
            script.Then(QStringLiteral("tab %1").arg(i), shown, [&, i] {
                shoot(QStringLiteral("page5-tab%1-").arg(i) + tabs.tabText(i).remove(QLatin1Char('&')));
            });
        }
        script.OnPage(QStringLiteral("5"), [&] { f.ButtonOK->click(); });

        QTimer::singleShot(0, s->form.get(), [&] { script.Start(); });
        s->form->AddCameraClick();
        ASSERT_TRUE(script.Done()) << "stuck at " << script.Stuck.toStdString();
        EXPECT_TRUE(s->dialogs.Shown.empty()) << s->dialogs.Shown[0].Text.toStdString();

        ASSERT_EQ(s->app.CameraList.Count(), 1);
        {
            const TCamera& cam = *s->app.CameraList[0];
            EXPECT_EQ(cam.CustomTitle, QStringLiteral("Porch"));
            EXPECT_EQ(cam.ipcam_prefix, QString::fromLatin1(c.protocol) + QStringLiteral("://"));
            EXPECT_EQ(cam.ipcam_IP, QStringLiteral("127.0.0.1"));
            EXPECT_EQ(cam.ipcam_Port, port);
            EXPECT_EQ(cam.ipcam_StreamURL, QString::fromLatin1(c.path));
            EXPECT_TRUE(cam.ipcam_Authentication);
            EXPECT_EQ(cam.ipcam_Username, QStringLiteral("porch"));
            EXPECT_EQ(GetCameraStreamURL(cam), testedAddress) << "the camera opens the tested address";
            ASSERT_TRUE(cam.Grabber);
            EXPECT_TRUE(WaitFor(Live(*cam.Grabber), 20000))
                << "no live picture from " << GetCameraStreamURL(cam).toStdString();
            Shot(*s->form, prefix + QStringLiteral("main-after-add"));
        }
        EXPECT_TRUE(HasMessage(*s->form, QStringLiteral("Added new camera Porch")));
        EXPECT_TRUE(QFileInfo(s->app.DataFolder + QStringLiteral("/cameras.dat")).size() > 0);

        // A restart in the same home: the camera list is read and the camera is live again.
        s.reset();
        s = std::make_unique<TStart>();
        s->form->show();
        ASSERT_EQ(s->app.CameraList.Count(), 1);
        const TCamera& again = *s->app.CameraList[0];
        EXPECT_EQ(again.CustomTitle, QStringLiteral("Porch"));
        EXPECT_EQ(GetCameraStreamURL(again), testedAddress);
        ASSERT_TRUE(again.Grabber);
        EXPECT_TRUE(WaitFor(Live(*again.Grabber), 20000)) << "no live picture after the restart";
        Shot(*s->form, prefix + QStringLiteral("main-after-restart"));
    }
}
