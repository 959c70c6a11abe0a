/*
 * Provides test pictures without a camera: a session that either draws a moving pattern at a set
 * rate or takes frames that a test pushed under a name. Pushed frames wait in a process-wide hub
 * of named channels, guarded by one mutex, until the session's Pump collects them with Take. Both
 * kinds then go through TEmitter::EmitDecoded like decoded video. A test can also take a channel
 * away to make opening fail or to turn a stall into an end.
 */
#include "media/TestSource.h"

#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>

#include "media/FFmpegHandles.h"
#include "media/SourceEmitter.h"
#include "media/StreamAddress.h"

using namespace orvanta::media;

namespace {

// A channel comes into being the first time its name is pushed, opened, taken from or given an
// availability, and starts out available.
struct TTestChannel {
    std::deque<TVideoFramePtr> Frames;
    bool Available = true;
    int Opens = 0;
};

// One condition variable serves all channels, so a push wakes every waiting Take and each looks at
// its own queue again.
struct TTestHubState {
    std::mutex Mutex;
    std::condition_variable Changed;
    std::map<QString, TTestChannel> Channels;
};

// A local static is built on first use, and the language makes that safe when several threads
// arrive together.
TTestHubState& Hub()
{
    static TTestHubState hub;
    return hub;
}

void CountOpen(const QString& name)
{
    std::lock_guard lock(Hub().Mutex);
    ++Hub().Channels[name].Opens;
}

// The picture depends only on its size and n. At width 320 the bar is 20 pixels wide and moves 1
// pixel per frame; at 1920 it is 120 wide and moves 9. It starts again at the left edge after a
// full width.
void DrawGenerated(TVideoFrame& f, uint32_t n)
{
    // Grey background with a white bar that moves one eighth of the width per second at 25 fps.
    const int barX = static_cast<int>((n * std::max(1, f.Width / 200)) % std::max(1, f.Width));
    const int barW = std::max(1, f.Width / 16);
    for (int y = 0; y < f.Height; ++y) {
        uint8_t* line = f.Line(y);
        for (int x = 0; x < f.Width; ++x) {
            const bool bar = x >= barX && x < barX + barW;
            // The background brightens from 64 in the top row to 127 in the bottom row of a
            // 240-line picture (64 + 239 * 64 / 240).
            const uint8_t v = bar ? 255 : static_cast<uint8_t>(64 + (y * 64) / std::max(1, f.Height));
            line[4 * static_cast<std::ptrdiff_t>(x)] = v;
            line[4 * x + 1] = v;
            line[4 * x + 2] = v;
            line[4 * x + 3] = 255;
        }
    }
}

// Keeps references to the configuration, the shared state and the emitter, so all three must
// outlive the session, as they do in TStreamSource::Run.
class TTestSession : public TSession {
public:
    TTestSession(const TSourceConfig& config, TStreamSource::TShared& shared, TEmitter& emitter)
        : FConfig(config), FShared(shared), FEmitter(emitter)
    {
        const QUrl url(SplitStreamOptions(config.Url).Address);
        const QUrlQuery query(url);
        FGenerated = url.host() == QLatin1String("gen");
        // The path of a pushed source is "/NAME"; dropping the slash leaves the channel name.
        FName = url.path().mid(1);
        // toInt gives 0 for missing or unreadable text, which is raised to 1. The checks below put
        // the defaults back for missing items only, so "w=abc" gives a width of 1 and no w at all
        // gives 320.
        FWidth = std::max(1, query.queryItemValue(QStringLiteral("w")).toInt());
        FHeight = std::max(1, query.queryItemValue(QStringLiteral("h")).toInt());
        if (!query.hasQueryItem(QStringLiteral("w"))) FWidth = 320;
        if (!query.hasQueryItem(QStringLiteral("h"))) FHeight = 240;
        FFps = query.hasQueryItem(QStringLiteral("fps"))
                   ? std::max(1, query.queryItemValue(QStringLiteral("fps")).toInt())
                   : 25;
        FUser = query.queryItemValue(QStringLiteral("user"));
        FPassword = query.queryItemValue(QStringLiteral("password"));
    }

    TOpenResult Open(QString& why) override
    {
        // Without a user in the address any credentials pass; otherwise name and password must
        // both match exactly.
        if (!FUser.isEmpty() && (FConfig.UserName != FUser || FConfig.Password != FPassword)) {
            why = QStringLiteral("credentials refused");
            return or_Auth;
        }
        // Counted before the availability check, so an open that fails for a missing device shows
        // in Opens; refused credentials have already returned and do not.
        if (!FGenerated) CountOpen(FName);
        if (!FGenerated && !TTestSourceHub::IsAvailable(FName)) {
            why = QStringLiteral("test device not present");
            return or_Fail;
        }
        // Makes the first generated picture due at once.
        FNextUs = MonoUs();
        return or_Ok;
    }

    TPumpResult Pump(QString& why) override
    {
        // Sleeps in steps of 2 ms so that a stop request ends the wait quickly even at a low frame
        // rate.
        if (FGenerated) {
            while (!FShared.Stop && MonoUs() < FNextUs) av_usleep(2000);
            if (FShared.Stop) return pr_End;
            // Counts on from the due time, not from now, so small delays do not add up: at 25 fps
            // the pictures stay 40000 us apart, and after a long delay the overdue ones follow
            // without a wait.
            FNextUs += 1000000 / FFps;
            if (!FCanvas || FCanvas->Width != FWidth) FCanvas = MakeSolidFrame(FWidth, FHeight, 0);
            // Delivered() is read before the picture is emitted, so the first has number 0 and
            // time 0 and the one numbered 25 falls at 1000000 us at 25 fps. The count belongs to
            // the emitter, so pattern and time stamps continue after a re-open.
            DrawGenerated(*FCanvas, FEmitter.Delivered());
            EmitThroughEffects(*FCanvas, int64_t(FEmitter.Delivered()) * 1000000 / FFps);
            return pr_Ok;
        }
        TVideoFramePtr pushed = TTestSourceHub::Take(FName, FConfig.ReceiveTimeoutMs, FShared.Stop);
        // Take returns null both for a stop and for a time-out, so the stop flag is looked at
        // first.
        if (!pushed) {
            if (FShared.Stop) return pr_End;
            why = QStringLiteral("no frame within the receive time-out");
            // A pushed source that was taken away behaves like a camera that went off the network.
            return TTestSourceHub::IsAvailable(FName) ? pr_Stalled : pr_End;
        }
        EmitThroughEffects(*pushed, pushed->PtsUs);
        return pr_Ok;
    }

private:
    // Test pictures take the same road as decoded ones: effects, then BGRA.
    void EmitThroughEffects(const TVideoFrame& f, int64_t ptsUs)
    {
        // The AVFrame only borrows the pixels and owns no buffer, so f must live until EmitDecoded
        // returns. Passing false for keepNative keeps this borrowed frame from being cloned into
        // Native.
        TFramePtr av(av_frame_alloc());
        av->format = AV_PIX_FMT_BGRA;
        av->width = f.Width;
        av->height = f.Height;
        av->data[0] = const_cast<uint8_t*>(f.Pixels.data());
        av->linesize[0] = f.Stride;
        FEmitter.EmitDecoded(av.get(), ptsUs, false);
    }

    std::shared_ptr<TVideoFrame> FCanvas;

    const TSourceConfig& FConfig;
    TStreamSource::TShared& FShared;
    TEmitter& FEmitter;
    bool FGenerated = false;
    QString FName, FUser, FPassword;
    int FWidth = 320, FHeight = 240, FFps = 25;
    int64_t FNextUs = 0;
};

}  // namespace

std::unique_ptr<TSession> orvanta::media::MakeTestSession(const TSourceConfig& config,
                                                          TStreamSource::TShared& shared, TEmitter& emitter)
{
    return std::make_unique<TTestSession>(config, shared, emitter);
}

// ---- TTestSourceHub ----

void TTestSourceHub::Push(const QString& name, const TVideoFramePtr& frame)
{
    {
        // The block ends the lock before the notify, so a woken Take does not at once block on the
        // mutex.
        std::lock_guard lock(Hub().Mutex);
        Hub().Channels[name].Frames.push_back(frame);
    }
    Hub().Changed.notify_all();
}

void TTestSourceHub::SetAvailable(const QString& name, bool available)
{
    // Frames already queued stay, and a waiting Take is not woken; the change shows at the next
    // open or when that wait times out.
    std::lock_guard lock(Hub().Mutex);
    Hub().Channels[name].Available = available;
}

bool TTestSourceHub::IsAvailable(const QString& name)
{
    std::lock_guard lock(Hub().Mutex);
    auto it = Hub().Channels.find(name);
    // A name not seen before counts as available, which matches a new channel. Using find avoids
    // creating one just by asking.
    return it == Hub().Channels.end() || it->second.Available;
}

int TTestSourceHub::Pending(const QString& name)
{
    std::lock_guard lock(Hub().Mutex);
    auto it = Hub().Channels.find(name);
    return it == Hub().Channels.end() ? 0 : static_cast<int>(it->second.Frames.size());
}

int TTestSourceHub::Opens(const QString& name)
{
    std::lock_guard lock(Hub().Mutex);
    auto it = Hub().Channels.find(name);
    return it == Hub().Channels.end() ? 0 : it->second.Opens;
}

TVideoFramePtr TTestSourceHub::Take(const QString& name, int timeoutMs, const std::atomic<bool>& stop)
{
    std::unique_lock lock(Hub().Mutex);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stop.load()) {
        // Looked up afresh in each round, because the wait releases the mutex and Reset may erase
        // the channel meanwhile; a reference kept from before would dangle.
        TTestChannel& channel = Hub().Channels[name];
        if (!channel.Frames.empty()) {
            TVideoFramePtr f = channel.Frames.front();
            channel.Frames.pop_front();
            return f;
        }
        // Short waits, so that a stop request is seen quickly without a notify.
        const auto step = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        // Ending a short wait is not yet a time-out: with timeoutMs 50 the waits are about 20, 20
        // and 10 ms before null is returned. The queue is looked at before the first wait, so even
        // 0 ms can deliver a frame.
        if (Hub().Changed.wait_until(lock, step) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= until)
            return nullptr;
    }
    return nullptr;
}

void TTestSourceHub::Reset(const QString& name)
{
    // Drops the queued frames, the open count and the availability together, so the name is
    // available again with 0 opens.
    std::lock_guard lock(Hub().Mutex);
    Hub().Channels.erase(name);
}

std::shared_ptr<TVideoFrame> MakeSolidFrame(int width, int height, uint32_t bgra)
{
    auto f = std::make_shared<TVideoFrame>();
    f->Width = width;
    f->Height = height;
    f->Stride = width * 4;
    f->Pixels.resize(static_cast<size_t>(f->Stride) * height);
    // Copies the value in memory order, so on a little-endian machine 0xFF0000FF is stored as
    // B=255, G=0, R=0, A=255, an opaque blue. The stride is a multiple of 4, so the last copy ends
    // exactly at the end of the buffer.
    for (size_t i = 0; i < f->Pixels.size(); i += 4) std::memcpy(&f->Pixels[i], &bgra, 4);
    return f;
}
