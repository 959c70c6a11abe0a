// The recording, snapshot and player operations of the video component.

#include <QAbstractSlider>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "media/CompressorDialog.h"
#include "media/FileNaming.h"
#include "media/MediaPlayer.h"
#include "media/Recorder.h"
#include "media/Snapshot.h"
#include "media/VideoGrabber.h"

// Holds the state behind recording, snapshots and file playback, which the component creates on
// first use and reaches through Recording(). Setters only store values; StartRecording copies them
// into the recorder's settings, so a change made during a recording waits for the next start.
// Camera frames and sound reach the recorder through taps that StartRecording adds and
// StopRecording removes. Playback takes the camera's place: OpenPlayer ends a recording and stops
// the source, then feeds decoded frames into the same last-frame slot. Recorder, snapshot and
// player state callbacks are queued to the component, so its handlers run from the event loop.
struct TVideoGrabber::TRecordingPart {
    // Settings (UI thread).
    int Compressor = 0;
    TCompressionMode Compression = cm_CompressOnTheFly;
    TRecordingMethod Method = rm_AVI;
    bool NativeFormat = false;
    TVideoRendererPriority RendererPriority = vrp_Auto;
    QString StoragePath;
    QString Prefix;
    TAutoFileName Naming = fn_Sequential;
    TRecordingTimer Timer = rt_Disabled;
    int TimerIntervalSec = 0;
    bool AudioRecording = false;
    int QueueFrames = TRecorderSettings{}.QueueFrames;
    int JpegQuality = 90;

    TRecorder Recorder;
    // Tap numbers as returned by AddFrameTap and AddAudioTap; 0 means no tap is installed.
    int FrameTap = 0;
    int AudioTap = 0;
    TSnapshotWriter Snapshots;

    TMediaPlayer Player;
    QString PlayerFile;
    // Kept here as well as in the player, so a volume set before a file is opened is applied by
    // OpenPlayer. 65535 is the top of the range.
    int Volume = 65535;
    // The slider belongs to the caller; the QPointer turns null when it is destroyed, which the
    // timer checks on each tick.
    QPointer<QAbstractSlider> TrackBar;
    QTimer* TrackTimer = nullptr;
};

void TVideoGrabber::TRecordingPartDeleter::operator()(TRecordingPart* part) const
{
    // The callbacks are cleared before Close, so that closing does not report a state change to a
    // component that is going away.
    part->Player.OnStateChanged = nullptr;
    part->Player.OnFrame = nullptr;
    part->Player.Close();
    part->Recorder.Stop();
    delete part;
}

TVideoGrabber::TRecordingPart& TVideoGrabber::Recording() const
{
    // Even a const getter creates the part. Code that must not create it, such as StopRecording,
    // PlayerState and ClosePlayer, tests FRecording itself.
    if (!FRecording) FRecording.reset(new TRecordingPart);
    return *FRecording;
}

// ---- recording settings ----

QStringList TVideoGrabber::VideoCompressors() const { return AvailableVideoCompressors(); }
int TVideoGrabber::VideoCompressorIndex(const QString& name) const
{
    // An unknown name gives -1. SetVideoCompressor accepts that, and StartRecording then records
    // uncompressed.
    return static_cast<int>(VideoCompressors().indexOf(name));
}
int TVideoGrabber::VideoCompressor() const { return Recording().Compressor; }
void TVideoGrabber::SetVideoCompressor(int index) { Recording().Compressor = index; }
TCompressionMode TVideoGrabber::CompressionMode() const { return Recording().Compression; }
void TVideoGrabber::SetCompressionMode(TCompressionMode value) { Recording().Compression = value; }
TRecordingMethod TVideoGrabber::RecordingMethod() const { return Recording().Method; }
void TVideoGrabber::SetRecordingMethod(TRecordingMethod value) { Recording().Method = value; }
bool TVideoGrabber::RecordingInNativeFormat() const { return Recording().NativeFormat; }
void TVideoGrabber::SetRecordingInNativeFormat(bool value) { Recording().NativeFormat = value; }
TVideoRendererPriority TVideoGrabber::VideoRendererPriority() const { return Recording().RendererPriority; }
void TVideoGrabber::SetVideoRendererPriority(TVideoRendererPriority value) { Recording().RendererPriority = value; }
QString TVideoGrabber::StoragePath() const { return Recording().StoragePath; }
void TVideoGrabber::SetStoragePath(const QString& value) { Recording().StoragePath = value; }
QString TVideoGrabber::AutoFilePrefix() const { return Recording().Prefix; }
void TVideoGrabber::SetAutoFilePrefix(const QString& value) { Recording().Prefix = value; }
TAutoFileName TVideoGrabber::AutoFileName() const { return Recording().Naming; }
void TVideoGrabber::SetAutoFileName(TAutoFileName value) { Recording().Naming = value; }
TRecordingTimer TVideoGrabber::RecordingTimer() const { return Recording().Timer; }
void TVideoGrabber::SetRecordingTimer(TRecordingTimer value) { Recording().Timer = value; }
int TVideoGrabber::RecordingTimerInterval() const { return Recording().TimerIntervalSec; }
// A negative interval becomes 0, which StartRecording passes on as the same split interval as with
// the timer disabled.
void TVideoGrabber::SetRecordingTimerInterval(int seconds) { Recording().TimerIntervalSec = std::max(0, seconds); }
bool TVideoGrabber::AudioRecording() const { return Recording().AudioRecording; }
void TVideoGrabber::SetAudioRecording(bool value) { Recording().AudioRecording = value; }
int TVideoGrabber::RecordingQueueFrames() const { return Recording().QueueFrames; }
void TVideoGrabber::SetRecordingQueueFrames(int frames) { Recording().QueueFrames = std::max(1, frames); }
int TVideoGrabber::JPEGQuality() const { return Recording().JpegQuality; }
void TVideoGrabber::SetJPEGQuality(int value) { Recording().JpegQuality = std::clamp(value, 1, 100); }

// ---- recording ----

bool TVideoGrabber::StartRecording()
{
    TRecordingPart& r = Recording();
    if (r.Recorder.IsRecording()) {
        // A second start during a live recording is refused and leaves the running one untouched.
        if (CurrentState() == cs_Recording) return false;
        // Stop() closed the source under a running recording: that one is over, and
        // this one begins afresh with the settings of now.
        StopRecording();
    }
    TRecorderSettings s;
    s.StoragePath = r.StoragePath;
    s.AutoFilePrefix = r.Prefix;
    // Without the compressor (or with an index that names none) the files are uncompressed.
    const bool compressorOk = r.Compressor >= 0 && r.Compressor < VideoCompressorsCount();
    // Compression needs both the on-the-fly mode and a valid index: with 3 compressors, indexes 0
    // to 2 pass, while -1 or 3 give cm_NoCompression.
    s.CompressionMode = r.Compression == cm_CompressOnTheFly && compressorOk ? cm_CompressOnTheFly : cm_NoCompression;
    s.Codec = LoadCompressorSettings();
    s.FrameRate = 0;  // measured from the camera's first frames
    // Widened before multiplying, since 3,000,000 s would already overflow a 32-bit int as
    // milliseconds. An interval of 600 s gives 600000.
    s.SplitIntervalMs = r.Timer == rt_RecordToNewFile ? int64_t(r.TimerIntervalSec) * 1000 : 0;
    s.AudioRecording = r.AudioRecording;
    s.QueueFrames = r.QueueFrames;
    s.BurnOverlays = [this](const TVideoFramePtr& f) { return BurnInOverlays(f); };
    // The callbacks hold a guarded pointer, because a queued call can still be pending when the
    // component is destroyed. It is tested again inside the queued function for that reason.
    QPointer<TVideoGrabber> self(this);
    r.Recorder.OnFileStarted = [self](const QString& name) {
        QMetaObject::invokeMethod(
            self, [self, name] { if (self && self->OnRecordingStarted) self->OnRecordingStarted(self, name); },
            Qt::QueuedConnection);
    };
    r.Recorder.OnFileCompleted = [self](const QString& name, bool ok) {
        QMetaObject::invokeMethod(
            self, [self, name, ok] { if (self && self->OnRecordingCompleted) self->OnRecordingCompleted(self, name, ok); },
            Qt::QueuedConnection);
    };
    // Queued so that StopRecording, which stops the recorder, does not run inside the recorder's
    // own callback. It also removes the taps and corrects the state.
    r.Recorder.OnFailed = [self](const QString&) {
        QMetaObject::invokeMethod(self, [self] { if (self) self->StopRecording(); }, Qt::QueuedConnection);
    };
    try {
        // Start comes before the taps are added: if it throws, there is nothing to undo and the
        // state is unchanged.
        r.Recorder.Start(s);
    } catch (const TRecorderError& e) {
        qCWarning(lcRecording) << "cannot start recording:" << e.what();
        return false;
    }
    TRecorder* recorder = &r.Recorder;
    r.FrameTap = AddFrameTap([recorder](const TVideoFramePtr& f) { recorder->PushVideo(f); });
    if (r.AudioRecording)
        r.AudioTap = AddAudioTap([recorder](const TAudioChunkPtr& c) {
            // Samples counts the values of all channels together, while PushAudio gets the count
            // per channel: 960 values in stereo are passed as 480. The test on Channels also keeps
            // the division from being by zero.
            if (c && c->Channels > 0)
                recorder->PushAudio(c->Samples.data(), static_cast<int>(c->Samples.size()) / c->Channels, c->SampleRate,
                                    c->Channels, c->PtsUs);
        });
    // The source is started after the taps are in place, so that its first frames reach the
    // recorder too.
    if (!IsSourceRunning()) StartPreview();
    SetCurrentState(cs_Recording);
    return true;
}

bool TVideoGrabber::StopRecording()
{
    if (!FRecording) return false;
    TRecordingPart& r = *FRecording;
    // Taps go first, so that no new frames are handed over while the recorder stops. Resetting the
    // numbers to 0 makes a repeated call harmless to taps added later.
    if (r.FrameTap) RemoveTap(r.FrameTap);
    if (r.AudioTap) RemoveTap(r.AudioTap);
    r.FrameTap = r.AudioTap = 0;
    // Read before Stop, because the return value tells whether a recording was running when the
    // call came.
    const bool was = r.Recorder.IsRecording();
    r.Recorder.Stop();
    // Only cs_Recording is replaced. If the source was stopped earlier and the state has already
    // moved on, it stays as it is.
    if (CurrentState() == cs_Recording) SetCurrentState(IsSourceRunning() ? cs_Preview : cs_Down);
    return was;
}

bool TVideoGrabber::RecordToNewFileNow(const QString& FileName, bool /*ResetStreamTime*/)
{
    if (!FRecording || !FRecording->Recorder.IsRecording()) return false;
    FRecording->Recorder.RecordToNewFileNow(FileName);
    return true;
}

QString TVideoGrabber::RecordingFileName() const
{
    return FRecording ? FRecording->Recorder.CurrentFileName() : QString();
}

// ---- snapshots ----

namespace {
// A given name is used unchanged, without the storage folder or prefix. Otherwise the shared namer
// picks the next jpg name in the folder, and an empty folder throws.
QString SnapshotName(const QString& given, const QString& folder, const QString& prefix)
{
    if (!given.isEmpty()) return given;
    if (folder.isEmpty()) throw TRecorderError("no storage path for the snapshot");
    return TFileNamer::Shared().NextFileName(folder, prefix, QStringLiteral("jpg"));
}
}  // namespace

// Returns the chosen name before the file is known to be written; success or failure arrives later
// through OnFrameCaptureCompleted. With no frame yet it throws instead, and no completion follows.
QString TVideoGrabber::CaptureFrameTo(TFrameCaptureDest /*Dest*/, const QString& FileName)
{
    TRecordingPart& r = Recording();
    const TVideoFramePtr frame = LastFrame();
    if (!frame) throw TRecorderError("no frame to capture yet");
    const QString name = SnapshotName(FileName, r.StoragePath, r.Prefix);
    QPointer<TVideoGrabber> self(this);
    r.Snapshots.WriteAsync(
        frame, name, r.JpegQuality, [this](const TVideoFramePtr& f) { return BurnInOverlays(f); },
        [self](const QString& path, bool ok, const QString&) {
            QMetaObject::invokeMethod(
                self,
                [self, path, ok] {
                    if (self && self->OnFrameCaptureCompleted) self->OnFrameCaptureCompleted(self, path, ok);
                },
                Qt::QueuedConnection);
        });
    return name;
}

// Writes in the calling thread and returns afterwards, so OnFrameCaptureCompleted is not called
// for it.
QString TVideoGrabber::CaptureFrameToAndWait(TFrameCaptureDest /*Dest*/, const QString& FileName)
{
    TRecordingPart& r = Recording();
    const TVideoFramePtr frame = LastFrame();
    if (!frame) throw TRecorderError("no frame to capture yet");
    const QString name = SnapshotName(FileName, r.StoragePath, r.Prefix);
    TSnapshotWriter::Write(frame, name, r.JpegQuality, [this](const TVideoFramePtr& f) { return BurnInOverlays(f); });
    return name;
}

bool TVideoGrabber::ShowDialog(TDialog Dialog)
{
    if (Dialog != dlg_VideoCompressor) return false;
    return TCompressorDialog::Edit(window());
}

// ---- player ----

QString TVideoGrabber::PlayerFileName() const { return Recording().PlayerFile; }
void TVideoGrabber::SetPlayerFileName(const QString& value) { Recording().PlayerFile = value; }

bool TVideoGrabber::OpenPlayer()
{
    TRecordingPart& r = Recording();
    // The recording is ended before its source is stopped. If opening the file then fails, the
    // camera stays stopped and the caller has to start it again.
    if (r.Recorder.IsRecording()) StopRecording();
    if (IsSourceRunning()) Stop();
    QPointer<TVideoGrabber> self(this);
    r.Player.OnStateChanged = [self](TPlayerState oldState, TPlayerState newState) {
        QMetaObject::invokeMethod(
            self,
            [self, oldState, newState] {
                if (!self) return;
                // This runs later from the event loop, when the component may already have left
                // playback; testing for cs_Playback keeps a late close from overwriting the newer
                // state.
                if (newState == ps_Closed && self->CurrentState() == cs_Playback) self->SetCurrentState(cs_Down);
                if (self->OnPlayerStateChanged) self->OnPlayerStateChanged(self, oldState, newState);
            },
            Qt::QueuedConnection);
    };
    r.Player.OnFrame = [this](const TVideoFramePtr& frame) {  // player thread
        {
            // The frame arrives on the player thread, so the shared last frame is replaced under
            // the lock. The repaint is requested after the lock is released.
            std::lock_guard lock(FStateMutex);
            FLastFrame = frame;
        }
        RequestRepaint();
    };
    r.Player.SetVolume(r.Volume);
    QString error;
    if (!r.Player.Open(r.PlayerFile, &error)) return false;
    SetCurrentState(cs_Playback);
    return true;
}

bool TVideoGrabber::RunPlayer()
{
    // PlayerState gives ps_Closed when no part exists, so this test also keeps the call from
    // creating one. PausePlayer and StopPlayer do the same.
    if (PlayerState() == ps_Closed) return false;
    Recording().Player.Run();
    return true;
}

bool TVideoGrabber::PausePlayer()
{
    if (PlayerState() == ps_Closed) return false;
    Recording().Player.Pause();
    return true;
}

bool TVideoGrabber::StopPlayer()
{
    if (PlayerState() == ps_Closed) return false;
    Recording().Player.Stop();
    return true;
}

bool TVideoGrabber::ClosePlayer()
{
    if (!FRecording) return true;
    FRecording->Player.Close();
    // Set at once instead of waiting for the queued state callback, which then finds the state
    // changed and only notifies the handler.
    if (CurrentState() == cs_Playback) SetCurrentState(cs_Down);
    return true;
}

TPlayerState TVideoGrabber::PlayerState() const { return FRecording ? FRecording->Player.State() : ps_Closed; }
double TVideoGrabber::PlayerSpeedRatio() const { return Recording().Player.SpeedRatio(); }
void TVideoGrabber::SetPlayerSpeedRatio(double value) { Recording().Player.SetSpeedRatio(value); }
int64_t TVideoGrabber::PlayerDuration() const { return Recording().Player.DurationMs(); }
int64_t TVideoGrabber::PlayerTimePosition() const { return Recording().Player.PositionMs(); }
void TVideoGrabber::SetPlayerTimePosition(int64_t ms) { Recording().Player.SetPositionMs(ms); }
void TVideoGrabber::PlayerFrameStep(int frames) { Recording().Player.StepFrames(frames); }
int TVideoGrabber::AudioVolume() const { return Recording().Volume; }

void TVideoGrabber::SetAudioVolume(int value)
{
    TRecordingPart& r = Recording();
    r.Volume = std::clamp(value, 0, 65535);
    r.Player.SetVolume(r.Volume);
}

void TVideoGrabber::SetPlayerTrackBar(QAbstractSlider* bar)
{
    TRecordingPart& r = Recording();
    // Drops the old slider's connection to this component; otherwise it would go on seeking after
    // being replaced.
    if (r.TrackBar) r.TrackBar->disconnect(this);
    r.TrackBar = bar;
    if (!r.TrackTimer) {
        // Follows the position a few times a second; the slider's range is the duration in ms.
        r.TrackTimer = new QTimer(this);
        r.TrackTimer->setInterval(200);
        connect(r.TrackTimer, &QTimer::timeout, this, [this] {
            TRecordingPart& part = Recording();
            // While the user holds the handle the slider is left alone, or the timer would pull it
            // back to the playing position.
            if (!part.TrackBar || part.TrackBar->isSliderDown()) return;
            // Without the blocker, setValue would emit valueChanged and the handler below would
            // seek the player to its own position on each tick.
            const QSignalBlocker block(part.TrackBar);
            // The range is set before the value, because a slider limits its value to the current
            // range. Times beyond INT_MAX ms, about 24.8 days, are capped.
            part.TrackBar->setRange(0, static_cast<int>(std::min<int64_t>(part.Player.DurationMs(), INT_MAX)));
            part.TrackBar->setValue(static_cast<int>(std::min<int64_t>(part.Player.PositionMs(), INT_MAX)));
        });
    }
    // A null slider detaches the old one and stops the timer, which is kept for the next slider.
    if (!bar) {
        r.TrackTimer->stop();
        return;
    }
    // With the timer's updates blocked, what arrives here are changes by the user or other code,
    // taken as a position in ms.
    connect(bar, &QAbstractSlider::valueChanged, this, [this](int value) {
        if (PlayerState() != ps_Closed) SetPlayerTimePosition(value);
    });
    r.TrackTimer->start();
}
