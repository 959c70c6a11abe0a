/*
 * Runs one source on a thread of its own. Run opens a session, pumps it in a loop and lets
 * NextSourceStep judge each result; the step then becomes events for the sink and, where called
 * for, a fresh session. Pictures and sound do not pass through the loop, as the session gives them
 * to the emitter. The owner's thread reaches in through the atomic flags and the guarded effects.
 */
#include "media/StreamSource.h"

#include "media/FFmpegSession.h"
#include "media/MediaLog.h"
#include "media/SourceDecision.h"
#include "media/SourceEmitter.h"
#include "media/SourceSession.h"
#include "media/TestSource.h"

using namespace orvanta::media;

// ---- TStreamSource ----

TStreamSource::TStreamSource(TSourceConfig config, TSourceSink sink, const TVideoEffects& effects)
    : FConfig(std::move(config)), FSink(std::move(sink)), FShared(std::make_shared<TShared>())
{
    FShared->Effects = effects;
    FWantAudio = FConfig.WantAudio;
    InitFFmpegOnce();
}

TStreamSource::~TStreamSource()
{
    // Must come before the join, because the loop ends on this flag. Once it is set, post drops
    // events as well.
    FShared->Stop = true;
    if (FThread.joinable()) FThread.join();
}

void TStreamSource::Start()
{
    // A thread that has ended by itself stays joinable, so Start does nothing after a lost source;
    // a new attempt needs a new object.
    if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
}

void TStreamSource::SetEffects(const TVideoEffects& effects)
{
    std::lock_guard lock(FShared->EffectsMutex);
    FShared->Effects = effects;
    // Raised while the lock is held, so an emitter that sees the flag waits for the mutex and then
    // copies the new effects.
    FShared->EffectsDirty = true;
}

void TStreamSource::Run()
{
    // Made once for all sessions, so frame numbers and loaded effects carry on across a re-open.
    TEmitter emitter(*FShared, FSink, FWantAudio, FWantNative);
    auto post = [this](TSourceEvent::TKind kind, const QString& text) {
        if (FShared->Stop || !FSink.Event) return;
        TSourceEvent e;
        e.Kind = kind;
        e.Text = text;
        FSink.Event(e);
    };
    auto makeSession = [&]() -> std::unique_ptr<TSession> {
        if (FConfig.Kind == TSourceConfig::ks_Test) return MakeTestSession(FConfig, *FShared, emitter);
        return MakeFFmpegSession(FConfig, *FShared, emitter, FSink);
    };

    // Posts what an open or a pump step calls for; false when the thread ends with it.
    auto apply = [&](const TSourceStep& step, const QString& why) {
        if (step.Notice == ln_Started) post(TSourceEvent::se_Started, QString());
        if (step.Notice == ln_Reconnected) post(TSourceEvent::se_Reconnected, QString());
        if (step.Action == la_AnnounceAndReopen) post(TSourceEvent::se_Reconnecting, why);
        if (step.Action == la_Lost) post(TSourceEvent::se_Lost, why);
        if (step.Action == la_AuthNeeded) post(TSourceEvent::se_AuthNeeded, why);
        return step.Action != la_Lost && step.Action != la_AuthNeeded;
    };

    QString why;
    std::unique_ptr<TSession> session = makeSession();
    TOpenResult opened = session->Open(why);
    if (FShared->Stop) return;
    if (opened != or_Ok) qCInfo(lcMedia) << "open failed:" << why;
    if (!apply(OpenedSourceStep(opened), why)) return;
    TLinkState link;
    uint32_t seen = 0;
    while (!FShared->Stop) {
        const TPumpResult pumped = session->Pump(why);
        const bool newFrame = emitter.Delivered() != seen;
        seen = emitter.Delivered();
        const TSourceStep step = NextSourceStep(link, {pumped, newFrame});
        // The notice goes out alone and first. A pump that delivers the first picture and then
        // stalls thus posts se_Started before se_Reconnecting.
        apply({step.Notice, la_GoOn}, why);
        if (step.Action == la_GoOn) continue;
        if (FShared->Stop) break;
        if (step.Action == la_Lost) qCInfo(lcMedia) << "source lost:" << why;
        if (step.Action == la_ReopenQuietly) qCInfo(lcMedia) << "source ended, re-opening:" << why;
        if (step.Action == la_AnnounceAndReopen) qCInfo(lcMedia) << "source stalled, re-opening:" << why;
        if (!apply({ln_None, step.Action}, why)) return;
        // The old session goes before the new one is made, so the two never hold the same device
        // or connection at once.
        session.reset();
        session = makeSession();
        opened = session->Open(why);
        if (FShared->Stop) break;
        if (!apply(OpenedSourceStep(opened), why)) return;
    }
}
