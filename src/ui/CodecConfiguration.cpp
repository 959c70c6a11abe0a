/*
 * Opens the settings dialog of the recording compressor if the sound player's engine lists it, and
 * otherwise asks whether to close the program so that the package with the encoder can be
 * installed.
 */
#include "ui/CodecConfiguration.h"

#include "media/CameraEngine.h"
#include "ui/widget/CompressorDialog.h"

namespace {
QString Tr(const TProgramServices& services, const char* text)
{
    return services.Translate(QString::fromUtf8(text));
}
}  // namespace

// The sentences are translated one by one and %s is replaced afterwards, so a translation has to
// keep the %s to show the package name.
QString MissingCodecQuestion(const TProgramServices& services)
{
    // No installer is shipped: the encoder comes with a package of the system.
    return Tr(services, "Xvid codec is not installed although we asked to do this on setup process.") +
           QLatin1Char('\n') + Tr(services, "Do you want to install the codec now?") +
           QStringLiteral("\n\n") +
           Tr(services, "If you choose \"No\", a video will be recorded into big uncompressed AVI files.") +
           QStringLiteral("\n\n") +
           Tr(services,
              "If you choose \"Yes\", the program will be closed so that you can install the package %s.")
               .replace(QStringLiteral("%s"), QString::fromLatin1(kCodecPackage));
}

void ConfigureCodec(TAppContext& app, TCameraEngine& audioPlayer, QWidget* parent, const QString& compressor)
{
    // A negative index means the engine has no compressor of this name.
    const int index = audioPlayer.VideoCompressorIndex(compressor);
    if (index >= 0) {
        audioPlayer.SetVideoCompressor(index);
        TCompressorDialog::Edit(parent, [&app](const QString& text) { return app.Translate(text); });
        return;
    }
    // CloseMainWindow may be unset; a Yes then closes nothing.
    if (app.Dialogs->Ask(TDialogKind::Confirmation, MissingCodecQuestion(app)) && app.CloseMainWindow)
        app.CloseMainWindow();
}
