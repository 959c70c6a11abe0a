// The recording, snapshot and player operations of the camera engine.

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "media/FileNaming.h"
#include "media/MediaPlayer.h"
#include "media/Recorder.h"
#include "media/Snapshot.h"
#include "media/CameraEngine.h"
#include "media/MediaLog.h"

// Holds the state behind the engine's recording, snapshot and player calls, created by Recording()
// on first use. The setters mostly just store values; StartRecording() copies them into
// TRecorderSettings, starts the recorder and then connects frame and audio taps to it, which
// StopRecording() removes again. Snapshots take the last frame and need no running recording.
// OpenPlayer() ends any recording and stops the source before it publishes the player's frames
// instead. Recorder, snapshot and player results are handed to Post() and emitted as engine events
// from there.
struct TCameraEngine::TRecordingPart {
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
    int Generation = 0;  // counts the recordings started, so that a late failure finds its own
    // Zero means that no tap is connected; StartRecording() and StopRecording() both test for it.
    int FrameTap = 0;
    int AudioTap = 0;
    TSnapshotWriter Snapshots;

    TMediaPlayer Player;
    QString PlayerFile;
    // Kept apart from the player so that OpenPlayer() can apply it again; SetAudioVolume() holds
    // it within 0 to 65535.
    int Volume = 65535;
};

// The player's callbacks capture the engine, so they are cleared before Close(): a state change
// caused by closing is then no longer posted to it.
void TCameraEngine::TRecordingPartDeleter::operator()(TRecordingPart* part) const
{
    part->Player.OnStateChanged = nullptr;
    part->Player.OnFrame = nullptr;
    part->Player.Close();
    part->Recorder.Stop();
    delete part;
}

// Creates the part on first use, even from a getter, which is why a const method may fill
// FRecording. Methods that should not create it test FRecording themselves.
TCameraEngine::TRecordingPart& TCameraEngine::Recording() const
{
    if (!FRecording) FRecording.reset(new TRecordingPart);
    return *FRecording;
}

// ---- recording settings ----

QStringList TCameraEngine::VideoCompressors() const
{
    return AvailableVideoCompressors();
}
// Gives -1 for an unknown name. SetVideoCompressor() accepts that value, and StartRecording() then
// records uncompressed.
int TCameraEngine::VideoCompressorIndex(const QString& name) const
{
    return static_cast<int>(VideoCompressors().indexOf(name));
}
int TCameraEngine::VideoCompressor() const
{
    return Recording().Compressor;
}
// Stored unchecked; the range is tested in StartRecording(), so a change made during a recording
// counts from the next one.
void TCameraEngine::SetVideoCompressor(int index)
{
    Recording().Compressor = index;
}
TCompressionMode TCameraEngine::CompressionMode() const
{
    return Recording().Compression;
}
void TCameraEngine::SetCompressionMode(TCompressionMode value)
{
    Recording().Compression = value;
}
TRecordingMethod TCameraEngine::RecordingMethod() const
{
    return Recording().Method;
}
void TCameraEngine::SetRecordingMethod(TRecordingMethod value)
{
    Recording().Method = value;
}
bool TCameraEngine::RecordingInNativeFormat() const
{
    return Recording().NativeFormat;
}
void TCameraEngine::SetRecordingInNativeFormat(bool value)
{
    Recording().NativeFormat = value;
}
TVideoRendererPriority TCameraEngine::VideoRendererPriority() const
{
    return Recording().RendererPriority;
}
void TCameraEngine::SetVideoRendererPriority(TVideoRendererPriority value)
{
    Recording().RendererPriority = value;
}
QString TCameraEngine::StoragePath() const
{
    return Recording().StoragePath;
}
void TCameraEngine::SetStoragePath(const QString& value)
{
    Recording().StoragePath = value;
}
QString TCameraEngine::AutoFilePrefix() const
{
    return Recording().Prefix;
}
void TCameraEngine::SetAutoFilePrefix(const QString& value)
{
    Recording().Prefix = value;
}
TAutoFileName TCameraEngine::AutoFileName() const
{
    return Recording().Naming;
}
void TCameraEngine::SetAutoFileName(TAutoFileName value)
{
    Recording().Naming = value;
}
TRecordingTimer TCameraEngine::RecordingTimer() const
{
    return Recording().Timer;
}
void TCameraEngine::SetRecordingTimer(TRecordingTimer value)
{
    Recording().Timer = value;
}
int TCameraEngine::RecordingTimerInterval() const
{
    return Recording().TimerIntervalSec;
}
// Negative values become 0. The interval is used only while the timer is rt_RecordToNewFile.
void TCameraEngine::SetRecordingTimerInterval(int seconds)
{
    Recording().TimerIntervalSec = std::max(0, seconds);
}
bool TCameraEngine::AudioRecording() const
{
    return Recording().AudioRecording;
}
void TCameraEngine::SetAudioRecording(bool value)
{
    Recording().AudioRecording = value;
}
int TCameraEngine::RecordingQueueFrames() const
{
    return Recording().QueueFrames;
}
void TCameraEngine::SetRecordingQueueFrames(int frames)
{
    Recording().QueueFrames = std::max(1, frames);
}
int TCameraEngine::JPEGQuality() const
{
    return Recording().JpegQuality;
}
// Clamped to 1 to 100, so 0 becomes 1 and 250 becomes 100. Each capture reads the value at the
// moment it is requested.
void TCameraEngine::SetJPEGQuality(int value)
{
    Recording().JpegQuality = std::clamp(value, 1, 100);
}

// ---- recording ----

void TCameraEngine::PostFileEvent(TEngineEvent::TKind kind, const QString& fileName, bool success,
                                  const QString& error)
{
    // The lambda copies its arguments, because the referenced strings may be gone by the time it
    // runs.
    Post([this, kind, fileName, success, error] {
        TEngineEvent e;
        e.Kind = kind;
        e.FileName = fileName;
        e.Success = success;
        e.Error = error;
        Emit(e);
    });
}

// Returns false with FLastError set if a recording is under way in state cs_Recording or if the
// recorder cannot start.
bool TCameraEngine::StartRecording()
{
    TRecordingPart& r = Recording();
    FLastError.clear();
    if (r.Recorder.IsRecording()) {
        if (CurrentState() == cs_Recording) {
            FLastError = QStringLiteral("already recording");
            return false;
        }
        // Stop() closed the source under a running recording: that one is over, and
        // this one begins afresh with the settings of now.
        StopRecording();
    } else if (r.FrameTap || r.AudioTap) {
        // Without this the tap ids would be overwritten below, and the old taps could no longer be
        // removed.
        StopRecording();  // one that a write error ended, not yet cleared away
    }
    TRecorderSettings s;
    s.StoragePath = r.StoragePath;
    s.AutoFilePrefix = r.Prefix;
    // Without the compressor (or with an index that names none) the files are uncompressed.
    const bool compressorOk = r.Compressor >= 0 && r.Compressor < VideoCompressorsCount();
    // Both conditions must hold: index -1 with cm_CompressOnTheFly gives cm_NoCompression, and so
    // does any other mode with a valid index.
    s.CompressionMode =
        r.Compression == cm_CompressOnTheFly && compressorOk ? cm_CompressOnTheFly : cm_NoCompression;
    s.Codec = LoadCompressorSettings();
    s.FrameRate = 0;  // measured from the camera's first frames
    // 60 seconds become 60000 ms. The cast comes before the multiplication because an int would
    // overflow above 2147483 seconds.
    s.SplitIntervalMs = r.Timer == rt_RecordToNewFile ? int64_t(r.TimerIntervalSec) * 1000 : 0;
    s.AudioRecording = r.AudioRecording;
    s.QueueFrames = r.QueueFrames;
    s.BurnOverlays = [this](const TVideoFramePtr& f) { return BurnInOverlays(f); };
    r.Recorder.OnFileStarted = [this](const QString& name) {
        PostFileEvent(TEngineEvent::ee_RecordingStarted, name, true);
    };
    r.Recorder.OnFileCompleted = [this](const QString& name, bool ok) {
        PostFileEvent(TEngineEvent::ee_RecordingCompleted, name, ok);
    };
    // If recording 1 fails but recording 2 has started before the posted handler runs, the handler
    // compares 1 with 2 and leaves the new recording alone. The failure event is still emitted.
    const int generation = ++r.Generation;
    // On the encoder thread.
    r.Recorder.OnFailed = [this, generation, recorder = &r.Recorder](const QString& error) {
        // Read here and not in the posted handler, since a newer recording may have changed the
        // current name by then.
        const QString fileName = recorder->CurrentFileName();
        Post([this, generation, fileName, error] {
            if (FRecording->Generation == generation) StopRecording();
            TEngineEvent e;
            e.Kind = TEngineEvent::ee_RecordingFailed;
            e.FileName = fileName;
            e.Error = error;
            Emit(e);
        });
    };
    // Neither the taps nor the engine state have been touched yet, so a failed start has nothing
    // to undo there.
    try {
        r.Recorder.Start(s);
    } catch (const TRecorderError& e) {
        qCWarning(lcRecording) << "cannot start recording:" << e.what();
        FLastError = QString::fromUtf8(e.what());
        return false;
    }
    TRecorder* recorder = &r.Recorder;
    r.FrameTap = AddFrameTap([recorder](const TVideoFramePtr& f) { recorder->PushVideo(f); });
    if (r.AudioRecording)
        r.AudioTap = AddAudioTap([recorder](const TAudioChunkPtr& c) {
            // PushAudio() takes the count per channel: 960 samples in 2 channels are passed as
            // 480. The test on Channels also prevents a division by zero.
            if (c && c->Channels > 0)
                recorder->PushAudio(c->Samples.data(), static_cast<int>(c->Samples.size()) / c->Channels,
                                    c->SampleRate, c->Channels);
        });
    if (!IsSourceRunning()) StartPreview();
    // Set after StartPreview(), so that cs_Recording stands whatever state that call leaves
    // behind.
    SetCurrentState(cs_Recording);
    return true;
}

// Returns whether the recorder was still recording. After a write error has ended it the result
// can be false, yet the taps and the state are still cleared.
bool TCameraEngine::StopRecording()
{
    if (!FRecording) return false;
    TRecordingPart& r = *FRecording;
    // The taps go first, so that the recorder is disconnected from the source before it is
    // stopped.
    if (r.FrameTap) RemoveTap(r.FrameTap);
    if (r.AudioTap) RemoveTap(r.AudioTap);
    r.FrameTap = r.AudioTap = 0;
    // Must be read before Stop(), which ends the recording.
    const bool was = r.Recorder.IsRecording();
    r.Recorder.Stop();
    // Other states, such as cs_Playback, are left as they are.
    if (CurrentState() == cs_Recording) SetCurrentState(IsSourceRunning() ? cs_Preview : cs_Down);
    return was;
}

bool TCameraEngine::RecordToNewFileNow(const QString& FileName, bool /*ResetStreamTime*/)
{
    if (!FRecording || !FRecording->Recorder.IsRecording()) return false;
    // The automatic names follow the prefix set now, also for the later splits.
    FRecording->Recorder.RecordToNewFileNow(FileName, FRecording->Prefix);
    return true;
}

QString TCameraEngine::RecordingFileName() const
{
    return FRecording ? FRecording->Recorder.CurrentFileName() : QString();
}

// ---- snapshots ----

namespace {
// A given name is used unchanged; only an automatic one needs the storage folder, and without it
// this throws.
QString SnapshotName(const QString& given, const QString& folder, const QString& prefix)
{
    if (!given.isEmpty()) return given;
    if (folder.isEmpty()) throw TRecorderError("no storage path for the snapshot");
    return TFileNamer::Shared().NextFileName(folder, prefix, QStringLiteral("jpg"));
}
}  // namespace

// Returns the name before the file is necessarily written; success or failure arrives later as
// ee_FrameCaptureCompleted. A missing frame or folder throws at once.
QString TCameraEngine::CaptureFrameTo(TFrameCaptureDest /*Dest*/, const QString& FileName)
{
    TRecordingPart& r = Recording();
    const TVideoFramePtr frame = LastFrame();
    if (!frame) throw TRecorderError("no frame to capture yet");
    QString name = SnapshotName(FileName, r.StoragePath, r.Prefix);
    r.Snapshots.WriteAsync(
        frame, name, r.JpegQuality, [this](const TVideoFramePtr& f) { return BurnInOverlays(f); },
        [this](const QString& path, bool ok, const QString& error) {
            PostFileEvent(TEngineEvent::ee_FrameCaptureCompleted, path, ok, error);
        });
    return name;
}

// Writes before returning and posts no event; nothing is caught here, so errors from Write() reach
// the caller.
QString TCameraEngine::CaptureFrameToAndWait(TFrameCaptureDest /*Dest*/, const QString& FileName)
{
    TRecordingPart& r = Recording();
    const TVideoFramePtr frame = LastFrame();
    if (!frame) throw TRecorderError("no frame to capture yet");
    QString name = SnapshotName(FileName, r.StoragePath, r.Prefix);
    TSnapshotWriter::Write(frame, name, r.JpegQuality,
                           [this](const TVideoFramePtr& f) { return BurnInOverlays(f); });
    return name;
}

// ---- player ----

QString TCameraEngine::PlayerFileName() const
{
    return Recording().PlayerFile;
}
void TCameraEngine::SetPlayerFileName(const QString& value)
{
    Recording().PlayerFile = value;
}

// The recording and the source are stopped before the file is tried, so a failed open returns
// false with the camera already stopped.
bool TCameraEngine::OpenPlayer()
{
    TRecordingPart& r = Recording();
    FLastError.clear();
    if (r.Recorder.IsRecording()) StopRecording();
    if (IsSourceRunning()) Stop();
    // Set before Open(), so that state changes during opening are reported too.
    r.Player.OnStateChanged = [this](TPlayerState oldState, TPlayerState newState) {
        Post([this, oldState, newState] {
            // Covers a player that closes without ClosePlayer(). After ClosePlayer() the state has
            // already left cs_Playback, and only the event remains to be emitted.
            if (newState == ps_Closed && CurrentState() == cs_Playback) SetCurrentState(cs_Down);
            TEngineEvent e;
            e.Kind = TEngineEvent::ee_PlayerStateChanged;
            e.OldPlayerState = oldState;
            e.NewPlayerState = newState;
            Emit(e);
        });
    };
    // Frames are published directly on the player's thread, unlike state changes, which go through
    // Post().
    r.Player.OnFrame = [this](const TVideoFramePtr& frame) { PublishFrame(frame); };  // player thread
    r.Player.SetVolume(r.Volume);
    if (!r.Player.Open(r.PlayerFile, &FLastError)) return false;
    SetCurrentState(cs_Playback);
    return true;
}

bool TCameraEngine::RunPlayer()
{
    // PlayerState() also reports ps_Closed when the part does not exist, so a refused call does
    // not create it.
    if (PlayerState() == ps_Closed) return false;
    Recording().Player.Run();
    return true;
}

bool TCameraEngine::PausePlayer()
{
    if (PlayerState() == ps_Closed) return false;
    Recording().Player.Pause();
    return true;
}

bool TCameraEngine::StopPlayer()
{
    if (PlayerState() == ps_Closed) return false;
    Recording().Player.Stop();
    return true;
}

// Succeeds even when no player was ever used. The engine state changes here at once, without
// waiting for the posted state change.
bool TCameraEngine::ClosePlayer()
{
    if (!FRecording) return true;
    FRecording->Player.Close();
    if (CurrentState() == cs_Playback) SetCurrentState(cs_Down);
    return true;
}

TPlayerState TCameraEngine::PlayerState() const
{
    return FRecording ? FRecording->Player.State() : ps_Closed;
}
double TCameraEngine::PlayerSpeedRatio() const
{
    return Recording().Player.SpeedRatio();
}
void TCameraEngine::SetPlayerSpeedRatio(double value)
{
    Recording().Player.SetSpeedRatio(value);
}
int64_t TCameraEngine::PlayerDuration() const
{
    return Recording().Player.DurationMs();
}
int64_t TCameraEngine::PlayerTimePosition() const
{
    return Recording().Player.PositionMs();
}
void TCameraEngine::SetPlayerTimePosition(int64_t ms)
{
    Recording().Player.SetPositionMs(ms);
}
void TCameraEngine::PlayerFrameStep(int frames)
{
    Recording().Player.StepFrames(frames);
}
int TCameraEngine::AudioVolume() const
{
    return Recording().Volume;
}

// Clamps, so 70000 becomes 65535, then stores the value for later opens and passes it to the
// player immediately.
void TCameraEngine::SetAudioVolume(int value)
{
    TRecordingPart& r = Recording();
    r.Volume = std::clamp(value, 0, 65535);
    r.Player.SetVolume(r.Volume);
}
