// The camera engine without a widget: its events reach one sink on the owner's thread, and
// its frames reach the display listener.

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <vector>

#include "Wait.h"
#include "media/CameraEngine.h"
#include "media/StreamSource.h"

namespace {

// A GUI application without widgets (offscreen), for the whole program.
class TGuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Must come before the application is made, since the platform plugin is chosen in its
        // constructor. A value already set by the caller is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        FApp = std::make_unique<QGuiApplication>(FArgc, FArgv);
    }
    // Ends the application while the program is still running normally, not during the destruction
    // of static objects.
    void TearDown() override { FApp.reset(); }

private:
    // QGuiApplication takes argc by reference and keeps using argv, so both must live as long as
    // it does; locals in SetUp would be gone too early.
    int FArgc = 1;
    char FName[16] = "engine_tests";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QGuiApplication> FApp;
};
// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object, which must not be deleted here.
const auto* const GuiEnvironment = ::testing::AddGlobalTestEnvironment(new TGuiEnvironment);

}  // namespace

TEST(CameraEngine, RunsAndReportsWithoutAWidget)
{
    const QString name = QStringLiteral("engine-alone");
    // The hub's sources are found by name and outlive a single engine, so each test uses its own
    // name and resets it at both ends.
    TTestSourceHub::Reset(name);
    TCameraEngine engine;
    std::vector<TEngineEvent::TKind> events;
    bool onOwnerThread = true;
    engine.SetEventSink([&](TEngineEvent& e) {
        events.push_back(e.Kind);
        if (QThread::currentThread() != qApp->thread()) onOwnerThread = false;
    });
    // Atomic, so that the count holds on whatever thread the listener is called.
    std::atomic<int> listened{0};
    engine.SetFrameListener([&](const TVideoFramePtr& f) {
        if (f) ++listened;
    });
    engine.SetIPCameraURL("test://push/" + name);
    ASSERT_TRUE(engine.StartPreview());
    for (int i = 0; i < 3; ++i) TTestSourceHub::Push(name, MakeSolidFrame(64, 48, 0xff336699));
    // Waits for both, because the frames and the state change reach the test by different routes.
    ASSERT_TRUE(WaitFor([&] { return listened == 3 && engine.CurrentState() == cs_Preview; }));
    // Three frames were pushed, but the start is reported once.
    EXPECT_EQ(std::count(events.begin(), events.end(), TEngineEvent::ee_PreviewStarted), 1);
    EXPECT_EQ(engine.VideoWidth(), 64);
    EXPECT_EQ(engine.GetLastFrameAsTBitmap().pixel(10, 10), qRgb(0x33, 0x66, 0x99));

    // A stop is not a loss; a device that is gone when opened is lost, and down after the handler.
    engine.Stop();
    TTestSourceHub::SetAvailable(name, false);
    // Starting succeeds even with the device gone; the loss arrives later as an event.
    ASSERT_TRUE(engine.StartPreview());
    ASSERT_TRUE(
        WaitFor([&] { return std::count(events.begin(), events.end(), TEngineEvent::ee_DeviceLost) == 1; }));
    EXPECT_EQ(engine.CurrentState(), cs_Down);
    EXPECT_FALSE(engine.IsSourceRunning());
    EXPECT_TRUE(onOwnerThread);
    TTestSourceHub::SetAvailable(name, true);
    TTestSourceHub::Reset(name);
}

TEST(CameraEngine, AHandlerMayDestroyTheEngine)
{
    const QString name = QStringLiteral("engine-destroyed");
    TTestSourceHub::Reset(name);
    // A raw pointer, because the sink does the deleting; a smart pointer would delete the engine a
    // second time.
    auto* engine = new TCameraEngine;
    bool destroyed = false;
    engine->SetEventSink([&](TEngineEvent& e) {
        if (e.Kind != TEngineEvent::ee_PreviewStarted) return;
        delete engine;
        destroyed = true;
    });
    engine->SetIPCameraURL("test://push/" + name);
    ASSERT_TRUE(engine->StartPreview());
    TTestSourceHub::Push(name, MakeSolidFrame(32, 24, 0xff000000));
    ASSERT_TRUE(WaitFor([&] { return destroyed; }));
    TTestSourceHub::Reset(name);
}

// What went wrong reaches the owner as text: in the event that reports it, or in LastError
// after a call that returned false.
TEST(CameraEngine, FailuresSayWhy)
{
    const QString name = QStringLiteral("engine-failures");
    TTestSourceHub::Reset(name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TCameraEngine engine;
    std::vector<TEngineEvent> events;
    // Events are copied, so their text can be read after the sink has returned.
    engine.SetEventSink([&](TEngineEvent& e) { events.push_back(e); });
    // Gives null on a timeout. The search is repeated after the wait because a growing vector
    // invalidates iterators; for the same reason the returned pointer holds only until the next
    // event is stored, so it must be read before waiting again.
    const auto waitFor = [&](TEngineEvent::TKind kind) -> const TEngineEvent* {
        const auto found = [&] {
            return std::find_if(events.begin(), events.end(),
                                [&](const TEngineEvent& e) { return e.Kind == kind; });
        };
        return WaitFor([&] { return found() != events.end(); }) ? &*found() : nullptr;
    };
    engine.SetIPCameraURL("test://push/" + name);

    TTestSourceHub::SetAvailable(name, false);
    ASSERT_TRUE(engine.StartPreview());
    const TEngineEvent* lost = waitFor(TEngineEvent::ee_DeviceLost);
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->Error, "test device not present");
    TTestSourceHub::SetAvailable(name, true);

    engine.SetPlayerFileName(dir.filePath("missing.avi"));
    // Fails within the call, so the reason is in LastError and no event is awaited.
    EXPECT_FALSE(engine.OpenPlayer());
    EXPECT_FALSE(engine.LastError().isEmpty());
    engine.SetStoragePath(QString());
    EXPECT_FALSE(engine.StartRecording());
    EXPECT_EQ(engine.LastError(), "no storage path");

    // A file that cannot be made (its folder is a plain file) ends the recording.
    engine.SetStoragePath(dir.path());
    ASSERT_TRUE(engine.StartPreview());
    TTestSourceHub::Push(name, MakeSolidFrame(64, 48, 0xff336699));
    ASSERT_TRUE(WaitFor([&] { return engine.CurrentState() == cs_Preview; }));
    ASSERT_TRUE(engine.StartRecording());
    // The earlier "no storage path" must be gone once a recording has started.
    EXPECT_TRUE(engine.LastError().isEmpty());
    // No file can be created below a plain file, whatever the user's rights, so the failure is
    // certain even for root.
    QFile blocker(dir.filePath("plainfile"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The call itself is accepted; the failure shows up as an event once frames are to be written.
    ASSERT_TRUE(engine.RecordToNewFileNow(dir.filePath("plainfile/next.avi"), false));
    for (int i = 1; i <= 3; ++i) {
        auto f = MakeSolidFrame(64, 48, 0xff336699);
        // The stamps rise evenly, 40000, 80000, 120000, so each frame is later than the one
        // before.
        f->PtsUs = i * 40000;
        TTestSourceHub::Push(name, f);
    }
    const TEngineEvent* failed = waitFor(TEngineEvent::ee_RecordingFailed);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->Error.contains("plainfile/next.avi")) << failed->Error.toStdString();
    engine.Stop();
    TTestSourceHub::Reset(name);
}
