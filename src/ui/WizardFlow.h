#pragma once
// The camera window's page flow: where Back and Next lead from each wizard page,
// the checks made before moving on, and what the window must do along the way.
// The window reads its controls into TWizardInputs, asks WizardNext or
// WizardBack, applies the step's actions, shows its page (none: the user
// stays) and then its message.
//
// Pages are named "1" to "12"; page "5" is the properties page.
// Thread: any (pure functions).

#include "cameras/IPCamAddress.h"
#include "cameras/IPCamCatalogue.h"

#include <QString>
#include <QStringList>

// Page "2": where the user says the camera is.
enum class TDeviceListChoice {
    InList,     // "My camera is in the list below:"
    NotInList,  // "My camera does not appear in the list. Show me my options."
    Manual,     // "Manually specify the address of IP camera."
};

// Page "6": the two setup options.
enum class TSetupChoice {
    AlreadyWorking,  // "Setup %s with IP camera that is already working"
    HelpMe,          // "Use %s to help me get my IP camera working"
};

// The devices found by the network search, index-aligned with the device list.
// Lines below ONVIFCamerasCount are ONVIF devices, the rest UPnP devices.
struct TWizardFoundLists {
    QStringList Brands;
    QStringList Models;
    QStringList IPs;
    QStringList Ports;
    QStringList UniqueNames;
    int ONVIFCamerasCount = 0;
};

// What the window's controls say when Back or Next is pressed.
struct TWizardInputs {
    QString Page;         // the page shown, "1" to "12"
    bool Webcam = false;  // page "1": "USB, built-in or other webcam"
    TDeviceListChoice ListChoice = TDeviceListChoice::InList;
    int SelectedLine = -1;  // page "2": the device list line, -1 for none
    TWizardFoundLists Found;
    TSetupChoice Setup = TSetupChoice::AlreadyWorking;
    // Page "9".
    TIPCamAddressHalf Half = TIPCamAddressHalf::Catalogue;
    bool BrandSelected = false;
    bool ModelSelected = false;
    QString edIP;
    QString edPort;
    QString Edit10;
    // Page "11": the typed name, and every camera's title in list order with the
    // index of the camera being edited (-1 for a new camera).
    QString Title;
    QStringList CameraTitles;
    int EditedCamera = -1;
    // The catalogue that the brand and model lists show.
    const TIPCamCatalogueList* Catalogue = nullptr;
};

// Things the window does besides showing a page. Bits of TWizardStep::Actions.
enum TWizardAction : unsigned {
    waStartIPTest = 1u << 0,          // set up and start the page "10" preview
    waStartWebcamTest = 1u << 1,      // set up and start the page "4" preview
    waStopWebcamTest = 1u << 2,       // stop the page "4" preview
    waShowSearchAnimation = 1u << 3,  // the "Searching devices in the network..." animation
    waStartSearch = 1u << 4,          // a new network search
    waSelectInList = 1u << 5,         // choose "My camera is in the list below:"
    waClearBrandAndModel = 1u << 6,   // no brand and no model selected
    // Choose "Enter stream path directly" with the protocol "onvif" (which
    // empties and disables the stream path), Edit10 := TypedIP, Edit11 := TypedPort.
    waChooseOnvifStreamPath = 1u << 7,
    // Select CatalogueBrand and CatalogueModel (-1: none) in the lists, fill the
    // models, apply the model when one is selected; edIP := DeviceIP,
    // strUniqueDeviceName := DeviceUniqueName.
    waSelectUPnPDevice = 1u << 8,
    waCaptionEditSettings = 1u << 9,  // window caption "Edit Camera Settings"
    waPropertiesEntered = 1u << 10,   // the detection mask handler of the properties page
};

struct TWizardStep {
    QString Page;     // the page to show; empty: stay where the user is
    QString Message;  // shown in a message box once the page is shown
    unsigned Actions = 0;
    QString TypedIP;  // waChooseOnvifStreamPath
    QString TypedPort;
    int CatalogueBrand = -1;  // waSelectUPnPDevice
    int CatalogueModel = -1;
    QString DeviceIP;
    QString DeviceUniqueName;

    bool Has(TWizardAction action) const { return (Actions & action) != 0; }
};

// The messages in their English text, translated by the window.
extern const char* const kMsgSelectCameraFromList;   // "Please select your IP camera from the list."
extern const char* const kMsgChooseBrandManually;    // "Please choose Brand and Model manually."
extern const char* const kMsgChooseBrandAndModel;    // "Please choose Brand and model."
extern const char* const kMsgSpecifyAddressAndPort;  // "Please specify IP address and Port."
extern const char* const kMsgTitleExists;            // "This title already exists."
extern const char* const kMsgEnterName;              // "Please enter a Name."

// Next on the given page (not "5").
TWizardStep WizardNext(const TWizardInputs& in);
// Back on the given page; page "1" has none (an empty step).
TWizardStep WizardBack(const TWizardInputs& in);
// "Video Source..." on the properties page: page "9" for a network camera, "1" for a webcam.
QString VideoSourcePage(bool webcam);

// The checks of Next on page "9" and page "11"; empty when the entries pass.
QString ValidateAddressPage(const TWizardInputs& in);
QString ValidateCameraName(const QString& title, const QStringList& cameraTitles, int editedCamera);

// Where a found UPnP device's brand and model sit in the catalogue: the first
// brand named exactly so, and in it the first model whose text begins with the
// model followed by " (". -1 where there is none.
struct TCatalogueMatch {
    int Brand = -1;
    int Model = -1;
};
TCatalogueMatch FindCatalogueModel(const TIPCamCatalogueList& catalogue, const QString& brand,
                                   const QString& model);
