// "Configure Codec...": the compressor's dialog when the encoder is there, and the
// question naming the package when it is not.

#include "ui/CodecConfiguration.h"

#include "media/CameraEngine.h"
#include "ui/widget/CompressorDialog.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

TEST(CodecConfiguration, OpensTheCompressorDialogOrNamesThePackage)
{
    TAppContext app;
    TScriptedDialogs dialogs;
    app.SetDialogs(&dialogs);
    int closed = 0;
    app.CloseMainWindow = [&] { ++closed; };
    TCameraEngine player;

    // The program's own encoder is always there: its settings dialog opens.
    ASSERT_GE(player.VideoCompressorIndex(QString::fromLatin1(kRecordingCompressor)), 0);
    bool sawDialog = false;
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        sawDialog = qobject_cast<TCompressorDialog*>(w) != nullptr;
        if (w) w->close();
    });
    ConfigureCodec(app, player, nullptr);
    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(dialogs.Shown.empty());

    // A build without it: the question, then Yes closes the window, No does nothing.
    const QString question =
        "Xvid codec is not installed although we asked to do this on setup process.\n"
        "Do you want to install the codec now?\n\n"
        "If you choose \"No\", a video will be recorded into big uncompressed AVI files.\n\n"
        "If you choose \"Yes\", the program will be closed so that you can install the package "
        "libavcodec-extra.";
    for (const bool yes : {false, true}) {
        dialogs.Answer(yes);
        ConfigureCodec(app, player, nullptr, QStringLiteral("No Such Codec"));
        ASSERT_FALSE(dialogs.Shown.empty());
        EXPECT_EQ(dialogs.Shown.back().Text, question);
        EXPECT_TRUE(dialogs.Shown.back().Question);
        EXPECT_EQ(closed, yes ? 1 : 0);
    }
}
