#pragma once
// Settings vocabulary of recording and snapshots, shared by the recorder, the
// snapshot writer, the compressor dialog and the video component.

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

#include "media/VideoFrame.h"

Q_DECLARE_LOGGING_CATEGORY(lcRecording)

enum TCompressionMode { cm_NoCompression, cm_CompressOnTheFly };
enum TRecordingMethod { rm_AVI };
enum TVideoRendererPriority { vrp_Auto };
enum TAutoFileName { fn_Sequential };
enum TRecordingTimer { rt_Disabled, rt_RecordToNewFile };

// The one compressor the program records with. Its video is MPEG-4 Part 2
// tagged XVID, written by FFmpeg's own mpeg4 encoder (faster than libxvid here
// at the same quantiser, and always present).
inline const QString kXvidCompressorName = QStringLiteral("Xvid MPEG-4 Codec");

// The names of the compressors this build offers, in index order.
QStringList AvailableVideoCompressors();

// The encoder's settings as the compressor dialog keeps them.
struct TCompressorSettings {
    bool ConstantQuality = true;  // fixed quantiser; otherwise a target bit rate
    int Quantizer = 4;            // 2 (best) .. 31
    int BitRateKbps = 2000;       // 100 .. 50000

    bool operator==(const TCompressorSettings&) const = default;
};

// Read from and written to the registry key Software\Dravik. Thread: main thread.
TCompressorSettings LoadCompressorSettings();
void SaveCompressorSettings(const TCompressorSettings& settings);

// Ends the name of a recording file until it holds its first frame, and of the
// copy it is written into again while its frame rate is measured; a kill can
// leave one behind.
inline constexpr char kWritingSuffix[] = ".writing";

// A failure of a recording or capture operation that the caller asked for.
class TRecorderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Burns the overlays that belong in every output (target display -1) into a
// copy of a frame; returns the frame itself when there is nothing to burn.
using TOverlayBurner = std::function<TVideoFramePtr(const TVideoFramePtr&)>;

enum TFrameCaptureDest { fc_JpegFile };
enum TDialog { dlg_VideoCompressor };
