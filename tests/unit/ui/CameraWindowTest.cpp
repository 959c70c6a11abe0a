// The camera window as a whole: every field of a camera through the wizard pages, the
// properties tabs and the two mask editors, and back.

#include "ui/CameraWindow.h"

#include "core/BinaryStream.h"
#include "core/StoredCameraList.h"
#include "motion/MotionMasks.h"
#include "ui/CameraProperties.h"
#include "ui/DevForm.h"
#include "ui/MaskEditor.h"

#include "DistinctiveCamera.h"
#include "TestHome.h"

#include <QCheckBox>
#include <QSlider>
#include <gtest/gtest.h>

namespace {

using orvanta::motion::DetectionMaskToGrid;
using orvanta::motion::PrivacyMaskToGrid;
using orvanta::motion::TMaskBitmap;

// The camera as the camera list stores it: every stored field, passwords in the clear.
QByteArray Stored(const TCamera& c)
{
    TBinaryWriter out;
    // Both cameras of a comparison are written with the same cell and the same secret writer, so a
    // difference in the bytes can only come from the cameras. A field that WriteCameraRecord
    // leaves out is not compared.
    WriteCameraRecord(out, c, TStoredCell{0, 0}, TSecretWriter{});
    return out.Data();
}

// The upper bounds are exclusive: Block(10, 20, 110, 90, c) paints x 10 to 109 and y 20 to 89,
// which is 100 by 70 pixels. Everything else stays as a new TMaskBitmap has it.
TMaskBitmap Block(int x0, int y0, int x1, int y1, std::uint32_t colour)
{
    TMaskBitmap m;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) m.SetColour(x, y, colour);
    return m;
}

struct CameraWindow : testing::Test {
    TTestHome home;
    TAppContext app;
    TScriptedDialogs dialogs;
    // Declared last so that it is destroyed first: the window works with app, and through it with
    // dialogs, until its own end.
    std::unique_ptr<TCameraWindow> window;

    void SetUp() override
    {
        app.SetDialogs(&dialogs);
        app.DefaultOutputFolder = home.Path() + QStringLiteral("/videos");
        window = std::make_unique<TCameraWindow>(app, nullptr);
    }
};

}  // namespace

TEST_F(CameraWindow, EveryFieldOfACameraGoesInAndComesBackUnchanged)
{
    TCamera source;
    ApplyNewCameraDefaults(source, app.DefaultOutputFolder, 0);
    FillDistinctive(source);
    // These values come after FillDistinctive because they must replace its filling. The address
    // parts have to agree with each other to pass through the wizard controls, and the manual flag
    // puts them in the typed half of the address page.
    source.CustomTitle = QStringLiteral("Yard <north>");
    source.Kind = TCamera::kNetworkCamera;
    source.ipcam_StreamURLisSetManually = true;
    source.ipcam_prefix = QStringLiteral("rtsp://");
    source.ipcam_IP = QStringLiteral("192.0.2.7");
    source.ipcam_Port = QStringLiteral("8554");
    source.ipcam_StreamURL = QStringLiteral("live/ch1");
    source.ipcam_Authentication = true;
    source.ipcam_Username = QStringLiteral("viewer");
    source.ipcam_Password = QStringLiteral("s3cr:t");
    // The grid carries the sensitivity in its unmasked cells, so it is built from the value that
    // FillDistinctive has just set. With another number the grid could not come back equal.
    source.detector_MaskDetectionGrid = QString::fromStdString(
        DetectionMaskToGrid(source.detector_Sensitivity, Block(10, 20, 110, 90, 0xFFFFFF)));
    source.detector_MaskPrivacyGrid =
        QString::fromStdString(PrivacyMaskToGrid(Block(200, 100, 320, 240, TMaskBitmap::PrivacyGrey)));

    window->ClearCameraControls();
    window->CameraToControls(source);
    TCamera back;
    // The receiving camera starts with another output folder, so a folder that ControlsToCamera
    // failed to write would show up as a difference.
    ApplyNewCameraDefaults(back, QStringLiteral("/elsewhere"), 0);
    window->ControlsToCamera(back);
    EXPECT_EQ(Stored(back), Stored(source));
    // The byte comparison above says only that something differs; these three name the field.
    EXPECT_EQ(back.detector_MaskDetectionGrid, source.detector_MaskDetectionGrid);
    EXPECT_EQ(back.detector_MaskPrivacyGrid, source.detector_MaskPrivacyGrid);
    EXPECT_EQ(back.ipcam_Password, source.ipcam_Password);

    // A changed sensitivity is folded into the unmasked cells of the detection grid.
    window->Properties().TrackBar1->setValue(2);
    window->ControlsToCamera(back);
    EXPECT_EQ(back.detector_MaskDetectionGrid,
              QString::fromStdString(DetectionMaskToGrid(2, Block(10, 20, 110, 90, 0xFFFFFF))));
}

TEST_F(CameraWindow, ANewCameraGetsTheNewCameraValues)
{
    // Whatever the last opening left, clearing gives a new camera.
    TCamera dirty;
    ApplyNewCameraDefaults(dirty, app.DefaultOutputFolder, 0);
    FillDistinctive(dirty);
    dirty.CustomTitle = QStringLiteral("Old");
    // Loading a filled camera first is what gives the clearing something to undo. Without it the
    // test would pass on the values of a newly built window.
    window->CameraToControls(dirty);
    window->ClearCameraControls();
    EXPECT_EQ(window->Form().CurrentPage(), QStringLiteral("1"));
    EXPECT_EQ(window->Properties().currentIndex(), int(TCameraProperties::tabDetection));

    TCamera expected;
    ApplyNewCameraDefaults(expected, app.DefaultOutputFolder, 0);
    TCamera fresh;
    ApplyNewCameraDefaults(fresh, QStringLiteral("/elsewhere"), 0);
    window->ControlsToCamera(fresh);
    // An empty mask is stored as the grid of unmasked cells at the sensitivity.
    expected.detector_MaskDetectionGrid =
        QString::fromStdString(DetectionMaskToGrid(expected.detector_Sensitivity, TMaskBitmap()));
    // The privacy grid has no sensitivity argument, so its empty form is the same for every
    // camera.
    expected.detector_MaskPrivacyGrid = QString::fromStdString(PrivacyMaskToGrid(TMaskBitmap()));
    EXPECT_EQ(Stored(fresh), Stored(expected));
}

TEST_F(CameraWindow, MaskBoxesSwitchTheirEditorsAndOnlyOnePreviewRuns)
{
    TCamera c;
    ApplyNewCameraDefaults(c, app.DefaultOutputFolder, 0);
    c.ipcam_StreamURLisSetManually = true;
    c.ipcam_prefix = QStringLiteral("http://");
    // A loopback address keeps the previews on this machine. They need not deliver a picture,
    // since the checks below ask only whether a source was started.
    c.ipcam_IP = QStringLiteral("127.0.0.1");
    c.ipcam_Port = QStringLiteral("9");
    c.detector_MaskDetectionEnabled = true;
    c.detector_MaskPrivacyEnabled = true;
    window->ClearCameraControls();
    window->CameraToControls(c);
    EXPECT_TRUE(window->NeedToUpdateMaskCheckbox);

    // The handler is called directly in place of a mouse release. The box was already ticked by
    // CameraToControls, and the handler acts on that state.
    window->CheckBox8MouseUp();
    EXPECT_TRUE(window->DetectionMask().EditingEnabled());
    EXPECT_TRUE(window->DetectionMask().Preview().IsSourceRunning());
    window->CheckBox10MouseUp();
    EXPECT_TRUE(window->PrivacyMask().Preview().IsSourceRunning());
    EXPECT_FALSE(window->DetectionMask().Preview().IsSourceRunning()) << "one preview at a time";

    // The box must change before the handler is called: unticked, the handler ends the editing and
    // stops the preview that the previous call started.
    window->Properties().chPrivacyMask->setChecked(false);
    window->CheckBox10MouseUp();
    EXPECT_FALSE(window->PrivacyMask().EditingEnabled());
    EXPECT_FALSE(window->PrivacyMask().Preview().IsSourceRunning());
}
