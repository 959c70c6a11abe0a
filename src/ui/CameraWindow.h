#pragma once
// The camera window as the main window uses it: the wizard pages with the properties
// tabs as their page "5", the two mask editors on the Detection and Privacy tabs and
// the effects preview, and the camera's fields moved in and out of all of them.
// Created once and reused; every opening starts with ClearCameraControls.
// Thread: main thread.

#include "core/AppContext.h"

#include <QObject>

#include <memory>

class TCameraEngine;
class TCameraProperties;
class TDevForm;
class TMaskEditor;
class TVideoGrabber;

class TCameraWindow : public QObject {
public:
    TCameraWindow(TAppContext& app, QWidget* parent);
    ~TCameraWindow() override;
    TCameraWindow(const TCameraWindow&) = delete;
    TCameraWindow& operator=(const TCameraWindow&) = delete;

    TDevForm& Form() const { return *FForm; }
    TCameraProperties& Properties() const { return *FProperties; }
    TMaskEditor& DetectionMask() const { return *FDetectionMask; }
    TMaskEditor& PrivacyMask() const { return *FPrivacyMask; }
    TCameraEngine& EffectsPreview() const { return *FEffectsEngine; }

    // Every control to a new camera's values, both masks and schedules empty, page
    // "1" and the Detection tab.
    void ClearCameraControls();
    // The camera's fields into the controls (after ClearCameraControls); the detection
    // editor is switched to the camera's state when the window is next shown.
    void CameraToControls(const TCamera& camera);
    // The controls into the camera, the masks as grid strings with the sensitivity.
    void ControlsToCamera(TCamera& camera) const;

    // "Enable masking" / "Enable privacy mask": the editor's controls follow the box,
    // and its preview runs while the box is on (the other previews stop).
    void CheckBox8MouseUp();
    void CheckBox10MouseUp();
    bool NeedToUpdateMaskCheckbox = false;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void TabChanged(int index);
    void StartEffectsPreview();
    void ApplyEffects();
    void StopTabPreviews();

    TAppContext& FApp;
    std::unique_ptr<TDevForm> FForm;
    TCameraProperties* FProperties = nullptr;  // owned by the form's page "5"
    TMaskEditor* FDetectionMask = nullptr;     // owned by their tabs
    TMaskEditor* FPrivacyMask = nullptr;
    std::unique_ptr<TCameraEngine> FEffectsEngine;
    TVideoGrabber* FEffectsGrabber = nullptr;  // on the Effects tab; goes before its engine
};
