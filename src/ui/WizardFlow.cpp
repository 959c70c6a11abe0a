/*
 * Computes wizard steps from a snapshot of the controls, without touching a window or keeping
 * state between calls. WizardNext and WizardBack choose by page number and return a target page, a
 * message and action bits for the caller to carry out. A webcam goes 1, 4, 11, 5; a network camera
 * goes 1, 6, 2, 9, 12, 10, 11, 5, with detours through 7 and 8 or 3. Failed checks return a step
 * without a page, so the user stays.
 */
#include "ui/WizardFlow.h"

const char* const kMsgSelectCameraFromList = "Please select your IP camera from the list.";
const char* const kMsgChooseBrandManually = "Please choose Brand and Model manually.";
const char* const kMsgChooseBrandAndModel = "Please choose Brand and model.";
const char* const kMsgSpecifyAddressAndPort = "Please specify IP address and Port.";
const char* const kMsgTitleExists = "This title already exists.";
const char* const kMsgEnterName = "Please enter a Name.";

namespace {
TWizardStep GoTo(const char* page, unsigned actions = 0)
{
    TWizardStep step;
    step.Page = QString::fromLatin1(page);
    step.Actions = actions;
    return step;
}

// Page stays empty, which tells the window not to move.
TWizardStep Refuse(const char* message)
{
    TWizardStep step;
    step.Message = QString::fromUtf8(message);
    return step;
}

// The found lists are separate, so one may be shorter than another; a missing entry reads as an
// empty string.
QString At(const QStringList& list, int i)
{
    return i >= 0 && i < list.size() ? list[i] : QString();
}

TWizardStep NextOnAddressPage(const TWizardInputs& in)
{
    const QString message = ValidateAddressPage(in);
    if (!message.isEmpty()) {
        TWizardStep step;
        step.Message = message;
        return step;
    }
    return GoTo("12");
}

TWizardStep NextOnDeviceList(const TWizardInputs& in)
{
    switch (in.ListChoice) {
        case TDeviceListChoice::NotInList:
            return GoTo("3");
        case TDeviceListChoice::Manual:
            return GoTo("9");
        case TDeviceListChoice::InList:
            break;
    }
    const int i = in.SelectedLine;
    if (i < 0) return Refuse(kMsgSelectCameraFromList);

    if (i < in.Found.ONVIFCamerasCount) {
        // An ONVIF device needs no path: the address page is filled and passed at once.
        TWizardInputs onPage9 = in;
        onPage9.Page = QStringLiteral("9");
        // Selects the check that needs only the address, so brand, model and port are not asked
        // for.
        onPage9.Half = TIPCamAddressHalf::Typed;
        onPage9.Edit10 = At(in.Found.IPs, i);
        TWizardStep step = NextOnAddressPage(onPage9);
        // A blank address fails the check and leaves the page empty. The user is then sent to page
        // 9, where the message can be acted on; otherwise the step already leads to 12.
        if (step.Page.isEmpty()) step.Page = QStringLiteral("9");
        step.Actions |= waChooseOnvifStreamPath;
        step.TypedIP = onPage9.Edit10;
        step.TypedPort = At(in.Found.Ports, i);
        return step;
    }

    TWizardStep step = GoTo("9");
    // The current selection counts only if the line has no entry in the found lists; otherwise the
    // catalogue match replaces both flags.
    bool brand = in.BrandSelected;
    bool model = in.ModelSelected;
    if (i < in.Found.IPs.size()) {
        // Without a catalogue both indexes stay -1, so the device is still passed on but the user
        // is asked to choose.
        const TCatalogueMatch match =
            in.Catalogue ? FindCatalogueModel(*in.Catalogue, At(in.Found.Brands, i), At(in.Found.Models, i))
                         : TCatalogueMatch{};
        step.Actions |= waSelectUPnPDevice;
        step.CatalogueBrand = match.Brand;
        step.CatalogueModel = match.Model;
        step.DeviceIP = in.Found.IPs[i];
        step.DeviceUniqueName = At(in.Found.UniqueNames, i);
        brand = match.Brand >= 0;
        model = match.Model >= 0;
    }
    // The user lands on the address page and picks the camera there.
    if (!brand || !model) step.Message = QString::fromUtf8(kMsgChooseBrandManually);
    return step;
}
}  // namespace

TCatalogueMatch FindCatalogueModel(const TIPCamCatalogueList& catalogue, const QString& brand,
                                   const QString& model)
{
    TCatalogueMatch match;
    for (int b = 0; b < catalogue.size(); ++b) {
        if (catalogue[b].Brand != brand) continue;
        match.Brand = b;
        // The bracket ends the model name, so "M1" finds "M1 (x)" but not "M10 (x)".
        const QString start = model + QStringLiteral(" (");
        const QStringList& models = catalogue[b].Models;
        for (int m = 0; m < models.size(); ++m) {
            if (models[m].startsWith(start)) {
                match.Model = m;
                break;
            }
        }
        // Only the first brand of that name is searched; if it lacks the model, Brand is set and
        // Model stays -1.
        break;
    }
    return match;
}

QString ValidateAddressPage(const TWizardInputs& in)
{
    // The half in use decides which fields count; entries in the other half are ignored.
    if (in.Half == TIPCamAddressHalf::Catalogue) {
        if (!in.BrandSelected || !in.ModelSelected) return QString::fromUtf8(kMsgChooseBrandAndModel);
        if (in.edIP.trimmed().isEmpty() || in.edPort.trimmed().isEmpty())
            return QString::fromUtf8(kMsgSpecifyAddressAndPort);
        return {};
    }
    // A typed address may leave the port out.
    if (in.Edit10.trimmed().isEmpty()) return QString::fromUtf8(kMsgSpecifyAddressAndPort);
    return {};
}

// Names are compared trimmed and without regard to case, so "garage" clashes with " Garage ". The
// empty check comes last: a blank name meets the duplicate message first if another camera's title
// is blank too.
QString ValidateCameraName(const QString& title, const QStringList& cameraTitles, int editedCamera)
{
    const QString name = title.trimmed();
    for (int k = 0; k < cameraTitles.size(); ++k) {
        // A camera may keep its own title. For a new camera the index is -1, which equals no k, so
        // every title is compared.
        if (k == editedCamera) continue;
        if (cameraTitles[k].trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(kMsgTitleExists);
    }
    if (name.isEmpty()) return QString::fromUtf8(kMsgEnterName);
    return {};
}

QString VideoSourcePage(bool webcam)
{
    return webcam ? QStringLiteral("1") : QStringLiteral("9");
}

TWizardStep WizardNext(const TWizardInputs& in)
{
    // Text that is not a number becomes 0 and ends in the default case, an empty step.
    const int page = in.Page.toInt();
    switch (page) {
        case 1:
            return in.Webcam ? GoTo("4", waStartWebcamTest) : GoTo("6");
        case 2:
            return NextOnDeviceList(in);
        case 3: {
            TWizardStep step = GoTo("9", waClearBrandAndModel);
            return step;
        }
        case 4:
            // The preview on page 4 is stopped in both directions, here and in WizardBack.
            return GoTo("11", waStopWebcamTest);
        case 6:
            // HelpMe takes the route through 7 and 8 and reaches the same search page from there.
            return in.Setup == TSetupChoice::AlreadyWorking ? GoTo("2", waShowSearchAnimation | waStartSearch)
                                                            : GoTo("7");
        case 7:
            return GoTo("8");
        case 8:
            return GoTo("2", waStartSearch);
        case 9:
            return NextOnAddressPage(in);
        case 10:
            return GoTo("11");
        case 11: {
            const QString message = ValidateCameraName(in.Title, in.CameraTitles, in.EditedCamera);
            if (!message.isEmpty()) {
                TWizardStep step;
                step.Message = message;
                return step;
            }
            return GoTo("5", waCaptionEditSettings | waPropertiesEntered);
        }
        case 12:
            return GoTo("10", waStartIPTest);
        default:
            return {};
    }
}

// No entries are checked on the way back. The route is fixed by page rather than remembered: page
// 2 leads to 6 even if the user came through 7 and 8.
TWizardStep WizardBack(const TWizardInputs& in)
{
    switch (in.Page.toInt()) {
        case 2:
            return GoTo("6");
        case 3:
            return GoTo("2", waSelectInList | waShowSearchAnimation | waStartSearch);
        case 4:
            return GoTo("1", waStopWebcamTest);
        case 6:
            return GoTo("1");
        case 7:
            return GoTo("6");
        case 8:
            return GoTo("7");
        case 9:
            return GoTo("2");
        case 10:
            return GoTo("12");
        case 11:
            // Both camera kinds meet on page 11, so the webcam flag picks the preview page to
            // return to, and that preview is started again.
            return in.Webcam ? GoTo("4", waStartWebcamTest) : GoTo("10", waStartIPTest);
        case 12:
            return GoTo("9");
        default:
            return {};
    }
}
