/*
 * Assembles the camera window from a form, the settings tabs, two mask editors and an effects
 * preview, and moves a camera's values between them. Loading fills the form, the tabs and then the
 * masks; storing goes through them in the same order. The check boxes, tab changes and form
 * callbacks decide which preview runs, and starting one of the tab previews first stops the other
 * two. The rotation chosen on the Effects tab is shared by all three, so the masks are drawn over
 * the picture as it is turned.
 */
#include "ui/CameraWindow.h"

#include "core/Translate.h"
#include "media/CameraEngine.h"
#include "ui/CameraProperties.h"
#include "ui/DevForm.h"
#include "ui/MaskEditor.h"
#include "ui/widget/VideoGrabber.h"

#include <QCheckBox>
#include <QEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Uses the host's layout if it has one, since a widget can hold only one. Adding the child makes
// the host its parent, so the widgets created below without a parent are deleted with the form.
void PutInto(QWidget* host, QWidget* child)
{
    auto* layout = host->layout() ? host->layout() : new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}
}  // namespace

TCameraWindow::TCameraWindow(TAppContext& app, QWidget* parent)
    : FApp(app),
      FForm(std::make_unique<TDevForm>(app, parent)),
      FEffectsEngine(std::make_unique<TCameraEngine>())
{
    FProperties = new TCameraProperties(app);
    PutInto(FForm->PropertiesPage(), FProperties);
    FDetectionMask = new TMaskEditor(app, TMaskKind::Detection);
    PutInto(FProperties->DetectionMaskArea(), FDetectionMask);
    FPrivacyMask = new TMaskEditor(app, TMaskKind::Privacy);
    PutInto(FProperties->PrivacyMaskArea(), FPrivacyMask);
    FEffectsGrabber = new TVideoGrabber(*FEffectsEngine);
    PutInto(FProperties->EffectsPreviewArea(), FEffectsGrabber);

    // The signal is clicked, not toggled: setChecked during a load does not emit it, so loading a
    // camera starts no preview through these boxes.
    QObject::connect(FProperties->CheckBox8, &QCheckBox::clicked, this, [this] { CheckBox8MouseUp(); });
    QObject::connect(FProperties->chPrivacyMask, &QCheckBox::clicked, this, [this] { CheckBox10MouseUp(); });
    QObject::connect(FProperties, &QTabWidget::currentChanged, this,
                     [this](int index) { TabChanged(index); });
    FProperties->EffectsChanged = [this] { ApplyEffects(); };
    // The alarm's "Test": the siren file through the webcam test's component as a player.
    FProperties->PlayAlarmTest = [this](int soundIndex, int volume) {
        // The player is the same engine as the webcam test, so testing the alarm ends a webcam
        // test preview that is running.
        TCameraEngine& player = FForm->WebcamTestEngine();
        player.StopPreview();
        player.SetPlayerFileName(FApp.ProgramFolder + QLatin1Char('/') + QString::number(soundIndex) +
                                 QStringLiteral(".wav"));
        // Scales 0..10 to 0..65535: volume 5 gives 32767.5, which rounds to 32768.
        player.SetAudioVolume(static_cast<int>(std::lround(volume * 65535.0 / 10.0)));
        if (!player.OpenPlayer())
            FApp.AddMessage(
                FormatS(FApp.Translate(QStringLiteral("Cannot play %s")), {player.PlayerFileName()}));
    };
    FForm->OnPropertiesEntered = [this] { CheckBox8MouseUp(); };
    FForm->StopTabPreviews = [this] { StopTabPreviews(); };
    FForm->installEventFilter(this);
}

TCameraWindow::~TCameraWindow()
{
    FForm->removeEventFilter(this);
    StopTabPreviews();
    delete FEffectsGrabber;  // the cell goes before the engine it shows
    FEffectsGrabber = nullptr;
    // Destroyed here by hand, while the effects engine and the other members used by the callbacks
    // still exist.
    FForm.reset();
}

void TCameraWindow::ClearCameraControls()
{
    StopTabPreviews();
    FForm->ClearAddressControls();
    FProperties->ClearCameraControls();
    FDetectionMask->Reset();
    FPrivacyMask->Reset();
    FDetectionMask->SetEditingEnabled(false);
    FPrivacyMask->SetEditingEnabled(false);
    FForm->ShowPage(QStringLiteral("1"));
    FProperties->setCurrentIndex(TCameraProperties::tabDetection);
}

void TCameraWindow::CameraToControls(const TCamera& camera)
{
    FForm->AddressToControls(camera);
    FProperties->CameraToControls(camera);
    FDetectionMask->LoadFromGrid(camera.detector_MaskDetectionGrid, camera.detector_Sensitivity);
    FPrivacyMask->LoadFromGrid(camera.detector_MaskPrivacyGrid, 0);
    FPrivacyMask->SetEditingEnabled(camera.detector_MaskPrivacyEnabled);
    // The detection editor is not switched here; the event filter does it at the next showing,
    // when its preview may start.
    NeedToUpdateMaskCheckbox = true;
}

void TCameraWindow::ControlsToCamera(TCamera& camera) const
{
    FForm->ControlsToAddress(camera);
    FProperties->ControlsToCamera(camera);
    // Must follow the tabs' ControlsToCamera: that call has just stored the sensitivity slider's
    // value, and the grid is built with it. Before it, the grid would get the camera's previous
    // sensitivity.
    camera.detector_MaskDetectionGrid = FDetectionMask->ToGrid(camera.detector_Sensitivity);
    camera.detector_MaskPrivacyGrid = FPrivacyMask->ToGrid(0);
}

void TCameraWindow::CheckBox8MouseUp()
{
    const bool on = FProperties->CheckBox8->isChecked();
    FDetectionMask->SetEditingEnabled(on);
    FProperties->chShowMaskArea->setEnabled(on);
    if (!on) {
        FDetectionMask->StopPreview();
        return;
    }
    FPrivacyMask->StopPreview();
    FEffectsEngine->StopPreview();
    // Copied into the callback, so a rotation changed later reaches the mask preview only when
    // this method runs again.
    const TVideoRotation rotation = FProperties->Effects().Rotation;
    FDetectionMask->StartPreview([this, rotation](TCameraEngine& e) {
        FForm->SetUpPreview(e);
        // Only the rotation: the mask is painted over the picture as the camera turns it.
        TVideoEffects effects;
        effects.Rotation = rotation;
        e.SetVideoProcessing(effects);
    });
}

void TCameraWindow::CheckBox10MouseUp()
{
    const bool on = FProperties->chPrivacyMask->isChecked();
    FPrivacyMask->SetEditingEnabled(on);
    if (!on) {
        FPrivacyMask->StopPreview();
        return;
    }
    FDetectionMask->StopPreview();
    FEffectsEngine->StopPreview();
    const TVideoRotation rotation = FProperties->Effects().Rotation;
    FPrivacyMask->StartPreview([this, rotation](TCameraEngine& e) {
        FForm->SetUpPreview(e);
        TVideoEffects effects;
        effects.Rotation = rotation;
        e.SetVideoProcessing(effects);
    });
}

void TCameraWindow::TabChanged(int index)
{
    // Clearing or loading can change the tab while the window is hidden; no preview may start
    // then.
    if (!FForm->isVisible()) return;
    if (index == TCameraProperties::tabEffects) {
        StartEffectsPreview();
        return;
    }
    FEffectsEngine->StopPreview();
    if (index == TCameraProperties::tabDetection && FProperties->CheckBox8->isChecked()) CheckBox8MouseUp();
    if (index == TCameraProperties::tabPrivacy && FProperties->chPrivacyMask->isChecked())
        CheckBox10MouseUp();
}

void TCameraWindow::StartEffectsPreview()
{
    FForm->IPTestEngine().StopPreview();
    FForm->WebcamTestEngine().StopPreview();
    FDetectionMask->StopPreview();
    FPrivacyMask->StopPreview();
    FForm->SetUpPreview(*FEffectsEngine);
    // Set before the start, so the preview begins with the chosen rotation and needs no restart.
    FEffectsEngine->SetVideoProcessing(FProperties->Effects());
    FEffectsEngine->StartPreview();
}

void TCameraWindow::ApplyEffects()
{
    const TVideoEffects effects = FProperties->Effects();
    // Compared before the new effects are set, because the engine would then already report the
    // new rotation. A brightness change leaves this false and is applied without a restart.
    const bool turned = effects.Rotation != FEffectsEngine->VideoProcessing().Rotation;
    FEffectsEngine->SetVideoProcessing(effects);
    // A new rotation changes the picture's size: the preview starts again.
    if (turned && FEffectsEngine->IsSourceRunning()) {
        FEffectsEngine->StopPreview();
        FEffectsEngine->StartPreview();
    }
}

void TCameraWindow::StopTabPreviews()
{
    FDetectionMask->StopPreview();
    FPrivacyMask->StopPreview();
    FEffectsEngine->StopPreview();
}

bool TCameraWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The first showing after a camera was loaded puts the detection editor in its state.
    if (watched == FForm.get() && event->type() == QEvent::Show && NeedToUpdateMaskCheckbox) {
        // Cleared first, so hiding and showing the window again without a new load does not repeat
        // the switch.
        NeedToUpdateMaskCheckbox = false;
        CheckBox8MouseUp();
    }
    // False lets the form handle the event itself; true would swallow it.
    return false;
}
