#pragma once
// The camera window: a wizard of small pages ("1" to "12") that leads to a
// camera's kind, address, test picture, name and credentials, and the
// properties page "5" with the per-camera settings. Made once per run and
// reused for every opening; it never touches the camera list itself, it only
// copies a camera into its controls and back. The result is Tag: 0 after
// Cancel or closing, 1 after OK.
//
// The page flow and its checks are WizardFlow.h; the catalogue and the final
// address are cameras/IPCamCatalogue.h and cameras/IPCamAddress.h.
// Thread: main thread.

#include "cameras/IPCamAddress.h"
#include "media/V4L2Devices.h"
#include "ui/WizardFlow.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TAppContext;
class TCamera;
class TCameraAddressUpdate;
class TCameraEngine;
class TDeviceSearch;
class TVideoGrabber;

class TDevForm : public QDialog {
    Q_OBJECT
public:
    explicit TDevForm(TAppContext& app, QWidget* parent = nullptr);
    ~TDevForm() override;

    // ---- Camera and controls ----
    // The address part of a new camera: title, kind, page "1", "2", "6", "9" and
    // "12" choices and entries; refills the brand list and the webcam devices.
    void ClearAddressControls();
    // A stored camera's title, kind and address into the controls (after ClearAddressControls).
    void AddressToControls(const TCamera& camera);
    // The controls into the camera's title, kind and address fields.
    void ControlsToAddress(TCamera& camera) const;

    // ---- Pages ----
    QStackedWidget* Notebook2 = nullptr;
    QWidget* Page(const QString& name) const;
    QString CurrentPage() const;
    void ShowPage(const QString& name);
    // The header band of a page: four blanks and the title, translated, "%s" the application title.
    void SetPageTitle(const QString& name, const QString& englishTitle);
    QLabel* PageHeader(const QString& name) const;
    QPushButton* BackButton(const QString& name) const;
    QPushButton* NextButton(const QString& name) const;
    QPushButton* CancelButton(const QString& name) const;
    // The host of the properties tabs on page "5".
    QWidget* PropertiesPage() const { return FPropertiesHost; }
    void BackClick();
    void NextClick();

    // Page "5".
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QPushButton* ButtonVideoSource = nullptr;  // "Video Source..."
    void ButtonOKClick();
    void ButtonVideoSourceClick();

    // Page "1".
    QRadioButton* rbNetworkCamera = nullptr;
    QRadioButton* rbWebcam = nullptr;
    QLabel* lblWebcamDevice = nullptr;
    QComboBox* cmbWebcamDevice = nullptr;
    QLabel* lblWebcamResol = nullptr;
    QComboBox* cmbWebcamResol = nullptr;
    QLabel* lblWebcamNote = nullptr;
    void CameraKindChange();        // shows the webcam lists for a webcam only
    void cmbWebcamDeviceCloseUp();  // the chosen device's sizes, the first selected

    // Page "2".
    QWidget* PanelAnimation = nullptr;  // "Searching devices in the network..." and the animation
    QWidget* RxGIFAnimator1 = nullptr;  // the animation; runs while shown
    QLabel* lblSearching = nullptr;
    QRadioButton* rbInList = nullptr;
    QListWidget* ListBox1 = nullptr;  // the first ONVIFCamerasCount lines bold
    QPushButton* BitBtn1 = nullptr;   // "Re-scan network"
    QRadioButton* rbNotInList = nullptr;
    QRadioButton* rbManual = nullptr;
    // Bold for the ONVIF lines, the normal font for the others.
    void RefreshDeviceListFonts();
    void ListBox1Click();
    // The full search: the list emptied, the page's buttons and the close box disabled,
    // the animation and the hourglass shown until the search ends; the list fills as
    // devices answer.
    void BitBtn1Click();
    bool Searching() const;
    // Shows the search animation and disables the page's buttons and the close box, or back.
    void SetSearching(bool searching);
    // The found lists and the device list box from the search's current list.
    void ShowFoundDevices();
    TDeviceSearch& DeviceSearch() const { return *FSearch; }
    // Stored cameras that are down follow their UPnP device to a new address.
    void FindAndUpdateIPsOfCamerasInLAN();
    TCameraAddressUpdate& AddressUpdate() const { return *FAddressUpdate; }
    bool IPsAreUpdatingNow() const;

    // Page "6".
    QRadioButton* rbAlreadyWorking = nullptr;
    QRadioButton* rbHelpMe = nullptr;

    // Page "9".
    QRadioButton* rbBrandModel = nullptr;  // "Choose the brand model of  IP camera from the list:"
    QComboBox* cmbBrands = nullptr;
    QComboBox* cmbModels = nullptr;
    QLineEdit* edIP = nullptr;
    QLineEdit* edPort = nullptr;
    QLabel* Label57 = nullptr;             // final address of the catalogue half
    QRadioButton* rbStreamPath = nullptr;  // "Enter stream path directly"
    QComboBox* ComboBox2 = nullptr;        // "http", "rtsp", "onvif"
    QLineEdit* Edit10 = nullptr;           // address
    QLineEdit* Edit11 = nullptr;           // port
    QLabel* lblStreamPath = nullptr;
    QLineEdit* Edit7 = nullptr;  // stream path
    QLabel* Label45 = nullptr;   // final address of the typed half
    void FillOutIPCamBrandsAndModelsList();
    void cmbBrandsChange();
    void cmbModelsChange();
    void ComboBox2CloseUp();
    void AddressHalfChange();  // enables the chosen half, refreshes its label
    TIPCamAddressHalf AddressHalf() const;
    QString GetFinalIPCamURL() const;
    void UpdateLabelStreamURL1();
    void UpdateLabelStreamURL2();

    // Pages "4" and "10": the test previews.
    TVideoGrabber* VideoGrabber = nullptr;   // page "10", IP camera
    TVideoGrabber* VideoGrabber2 = nullptr;  // page "4", webcam
    TCameraEngine& IPTestEngine() const { return *FIPTestEngine; }
    TCameraEngine& WebcamTestEngine() const { return *FWebcamTestEngine; }
    QPushButton* btnIPTest = nullptr;      // "Connect && Test" on page "10"
    QPushButton* btnWebcamTest = nullptr;  // "Connect && Test" on page "4"
    QLabel* lblBrowserLink = nullptr;      // "view your camera from your browser."
    void StartIPTest();
    // Sets up a preview of the camera as the entries describe it: a network camera by
    // its final address (the forced codec for http addresses), opened asynchronously,
    // with the time-outs and the credentials; a webcam by the chosen device and size.
    void SetUpPreview(TCameraEngine& engine) const;
    void SetUpNetworkPreview(TCameraEngine& engine) const;
    void StartWebcamTest();
    void StopAllPreviews();
    // "http://" and the address of the chosen half, for the browser.
    QString BrowserAddress() const;

    // Page "11".
    QLineEdit* edTitle = nullptr;

    // Page "12".
    QCheckBox* chCameraAuthentication = nullptr;
    QLabel* lblUserName = nullptr;
    QLineEdit* edUserName = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* edPassword = nullptr;  // masked
    void chCameraAuthenticationClick();

    // ---- State ----
    QStringList FoundBrands, FoundModels, FoundIPs, FoundPorts, FoundUniqueName;
    int ONVIFCamerasCount = 0;
    QString MyIPCam_URL;
    QString MyIPCam_Prefix;
    QString strUniqueDeviceName;
    int Tag = 0;

    // ---- What other parts plug in ----
    // The capture devices for the webcam lists (the system's by default).
    std::function<QList<TCaptureDevice>()> ListDevices;
    // The properties page was entered from the wizard (the detection mask handler).
    std::function<void()> OnPropertiesEntered;
    // "Video Source..." stops the previews of the properties tabs.
    std::function<void()> StopTabPreviews;
    // Opens an address in the browser (ShellOpen by default).
    std::function<void(const QString&)> OpenInBrowser;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct TPageParts;
    QWidget* AddWizardPage(const QString& name, const char* title, QWidget* body);
    void BuildPages();
    void TranslateCaptions();
    TWizardInputs Inputs() const;
    void Apply(const TWizardStep& step);
    void SelectProtocolOfPrefix(const QString& prefix);
    void FillModels(int brandIndex);
    void SelectFirstWebcam();
    void UpdateDefaultButton();
    QString Tr(const char* text) const;

    TAppContext& FApp;
    std::unique_ptr<TCameraEngine> FIPTestEngine;
    std::unique_ptr<TCameraEngine> FWebcamTestEngine;
    std::unique_ptr<TDeviceSearch> FSearch;
    std::unique_ptr<TCameraAddressUpdate> FAddressUpdate;
    QList<TCaptureDevice> FDevices;
    QMap<QString, std::shared_ptr<TPageParts>> FPages;
    QWidget* FPropertiesHost = nullptr;
};
