#pragma once
// "Configure Codec...": the recording compressor's own settings dialog, or,
// where this build of the video library has no MPEG-4 encoder, the question
// that names the package to install instead.
// Thread: main thread.

#include "core/AppContext.h"

class QWidget;
class TCameraEngine;

// The compressor every recording asks for.
inline constexpr const char* kRecordingCompressor = "Xvid MPEG-4 Codec";
// The Debian package whose video library carries the MPEG-4 encoder.
inline constexpr const char* kCodecPackage = "libavcodec-extra";

// The question asked when the compressor is missing, in the services' language.
QString MissingCodecQuestion(const TProgramServices& services);

// audioPlayer: the main window's sound player, asked for the compressor's index.
// A Yes to the question closes the main window so that the package can be installed.
void ConfigureCodec(TAppContext& app, TCameraEngine& audioPlayer, QWidget* parent,
                    const QString& compressor = QString::fromLatin1(kRecordingCompressor));
