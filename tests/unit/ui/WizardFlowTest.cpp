// The camera window's page flow: every Back and Next of the wizard pages with
// the side actions it asks for, the device list rules of page "2" and the
// checks of pages "9" and "11".

#include "ui/WizardFlow.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
// A catalogue of two brands, the second brand twice (the first one counts).
TIPCamCatalogueList Catalogue()
{
    TIPCam acme{QStringLiteral("Acme"),
                {QStringLiteral("X1 (JPEG)"), QStringLiteral("X10 (RTSP)"), QStringLiteral("X2 (MJPEG)")},
                {QStringLiteral("http://"), QStringLiteral("rtsp://"), QStringLiteral("http://")},
                {QStringLiteral("/snap.jpg"), QStringLiteral("/live"), QStringLiteral("/video.cgi")}};
    TIPCam bolt{QStringLiteral("Bolt"),
                {QStringLiteral("B (HTTP)")},
                {QStringLiteral("http://")},
                {QStringLiteral("/b")}};
    // Model "C" exists only in this second entry, so a search for Bolt and "C" shows whether
    // repeated brands are looked at.
    TIPCam boltAgain{QStringLiteral("Bolt"),
                     {QStringLiteral("C (HTTP)")},
                     {QStringLiteral("http://")},
                     {QStringLiteral("/c")}};
    return {acme, bolt, boltAgain};
}

// TWizardInputs keeps only a pointer to the catalogue, so the list has to outlive every input
// built by On().
const TIPCamCatalogueList kCatalogue = Catalogue();

// Two ONVIF devices, then two UPnP devices (one of them unknown to the catalogue).
TWizardFoundLists Found()
{
    TWizardFoundLists f;
    f.Brands = {QString(), QString(), QStringLiteral("Acme"), QStringLiteral("Nobody")};
    f.Models = {QString(), QString(), QStringLiteral("X1"), QStringLiteral("Z")};
    f.IPs = {QStringLiteral("10.0.0.5"), QString(), QStringLiteral("10.0.0.7"), QStringLiteral("10.0.0.8")};
    f.Ports = {QStringLiteral("8899"), QStringLiteral("80"), QStringLiteral("80"), QStringLiteral("81")};
    f.UniqueNames = {QString(), QString(), QStringLiteral("uuid:acme-7"), QStringLiteral("uuid:z-8")};
    // Divides the lines: 0 and 1 are ONVIF, 2 and 3 are UPnP, and 4 is the first beyond the end.
    // It must match the order of the lists above.
    f.ONVIFCamerasCount = 2;
    return f;
}

// Gives the inputs of one page with the catalogue and found devices filled in. The other fields
// keep their defaults, so a test sets just what its page reads.
TWizardInputs On(const char* page)
{
    TWizardInputs in;
    in.Page = QString::fromLatin1(page);
    in.Catalogue = &kCatalogue;
    in.Found = Found();
    return in;
}

QString Msg(const char* text)
{
    return QString::fromUtf8(text);
}

// Turns the bit set into names, so that a failed comparison prints "StopWebcamTest" and not a
// number. The result follows the table's order, whatever the order in which the bits were
// combined. A new action needs its entry here to take part in the comparisons.
std::string Actions(unsigned a)
{
    static const std::pair<TWizardAction, const char*> names[] = {
        {waStartIPTest, "StartIPTest"},
        {waStartWebcamTest, "StartWebcamTest"},
        {waStopWebcamTest, "StopWebcamTest"},
        {waShowSearchAnimation, "ShowSearchAnimation"},
        {waStartSearch, "StartSearch"},
        {waSelectInList, "SelectInList"},
        {waClearBrandAndModel, "ClearBrandAndModel"},
        {waChooseOnvifStreamPath, "ChooseOnvifStreamPath"},
        {waSelectUPnPDevice, "SelectUPnPDevice"},
        {waCaptionEditSettings, "CaptionEditSettings"},
        {waPropertiesEntered, "PropertiesEntered"}};
    std::string out;
    for (const auto& [bit, name] : names)
        if (a & bit) out += std::string(out.empty() ? "" : "|") + name;
    return out;
}
}  // namespace

// Each row starts from the page's basic inputs, applies Set and takes one step; the expected page
// and actions must both match exactly.
TEST(WizardFlow, EveryPageLeadsWhereItsButtonsSay)
{
    struct TCase {
        const char* Name;
        bool Next;  // false: Back
        std::function<void(TWizardInputs&)> Set;
        const char* Page;  // "" stays
        unsigned Actions;
    };
    // Three ways to prepare the inputs: unchanged, with a webcam as the source, or with a name,
    // which page "11" demands before it goes on.
    const auto none = [](TWizardInputs&) {};
    const auto webcam = [](TWizardInputs& in) { in.Webcam = true; };
    const auto named = [](TWizardInputs& in) { in.Title = QStringLiteral("Yard"); };
    // Page "2" is reached in four ways that differ in their actions: Next on "6" starts the search
    // with its animation, Back on "3" also selects in the list, Next on "8" only starts the
    // search, and Back on "9" asks for nothing. Page "4" stops the webcam test in both directions.
    const TCase cases[] = {
        // Page "1".
        {"1", false, none, "", 0},
        {"1", true, none, "6", 0},
        {"1", true, webcam, "4", waStartWebcamTest},
        // Page "2": Back only; Next has its own test.
        {"2", false, none, "6", 0},
        // Page "3".
        {"3", false, none, "2", waSelectInList | waShowSearchAnimation | waStartSearch},
        {"3", true, none, "9", waClearBrandAndModel},
        // Page "4".
        {"4", false, webcam, "1", waStopWebcamTest},
        {"4", true, webcam, "11", waStopWebcamTest},
        // Page "6".
        {"6", false, none, "1", 0},
        {"6", true, none, "2", waShowSearchAnimation | waStartSearch},
        {"6", true, [](TWizardInputs& in) { in.Setup = TSetupChoice::HelpMe; }, "7", 0},
        // Pages "7" and "8".
        {"7", false, none, "6", 0},
        {"7", true, none, "8", 0},
        {"8", false, none, "7", 0},
        {"8", true, none, "2", waStartSearch},
        // Page "9" (its checks have their own test).
        {"9", false, none, "2", 0},
        {"9", true,
         [](TWizardInputs& in) {
             // Everything that the check of page "9" wants from the catalogue half; with one of
             // these left out, Next would stay with a message.
             in.BrandSelected = in.ModelSelected = true;
             in.edIP = QStringLiteral("10.0.0.1");
             in.edPort = QStringLiteral("80");
         },
         "12", 0},
        // Page "10".
        {"10", false, none, "12", 0},
        {"10", true, none, "11", 0},
        // Page "11": back to the test of the camera's kind; on to the properties.
        {"11", false, none, "10", waStartIPTest},
        {"11", false, webcam, "4", waStartWebcamTest},
        {"11", true, named, "5", waCaptionEditSettings | waPropertiesEntered},
        {"11", true, [](TWizardInputs& in) { in.Webcam = true, in.Title = QStringLiteral("Desk"); }, "5",
         waCaptionEditSettings | waPropertiesEntered},
        // Page "12".
        {"12", false, none, "9", 0},
        {"12", true, none, "10", waStartIPTest},
        // The properties page has no Back or Next of its own.
        {"5", false, none, "", 0},
        {"5", true, none, "", 0},
    };
    for (const TCase& c : cases) {
        // New inputs for each row, so that no setting of one row leaks into the next.
        TWizardInputs in = On(c.Name);
        c.Set(in);
        const TWizardStep step = c.Next ? WizardNext(in) : WizardBack(in);
        SCOPED_TRACE(testing::Message()
                     << "page " << c.Name << (c.Next ? " Next" : " Back") << (in.Webcam ? " webcam" : ""));
        EXPECT_EQ(step.Page, QString::fromLatin1(c.Page));
        // Compared as text, which also catches an action that was asked for but not expected.
        EXPECT_EQ(Actions(step.Actions), Actions(c.Actions));
        // These rows are all free of complaints, including the ones that stay on their page.
        EXPECT_TRUE(step.Message.isEmpty()) << step.Message.toStdString();
    }
}

TEST(WizardFlow, NextOnTheDeviceListPage)
{
    struct TCase {
        const char* Name;
        TDeviceListChoice Choice;
        // The index into the lists of Found(); -1 means no selection.
        int Line;
        bool BrandSelected;  // the brand and model lists before the click
        const char* Page;
        const char* Message;
        unsigned Actions;
        // Expected only where the row asks for waSelectUPnPDevice; in the other rows the values
        // are fillers that are not compared.
        int Brand, Model;  // waSelectUPnPDevice
        const char* IP;    // typed (ONVIF) or device (UPnP) address
        const char* Port;
        const char* UniqueName;
    };
    const TCase cases[] = {
        {"nothing selected", TDeviceListChoice::InList, -1, true, "", kMsgSelectCameraFromList, 0, -1, -1, "",
         "", ""},
        {"not in the list", TDeviceListChoice::NotInList, 2, false, "3", nullptr, 0, -1, -1, "", "", ""},
        {"manual", TDeviceListChoice::Manual, -1, false, "9", nullptr, 0, -1, -1, "", "", ""},
        // An ONVIF line passes through the address page, which its address fills.
        {"onvif line", TDeviceListChoice::InList, 0, false, "12", nullptr, waChooseOnvifStreamPath, -1, -1,
         "10.0.0.5", "8899", ""},
        // One whose address is unknown stays on the address page with its message.
        {"onvif line without address", TDeviceListChoice::InList, 1, false, "9", kMsgSpecifyAddressAndPort,
         waChooseOnvifStreamPath, -1, -1, "", "80", ""},
        {"upnp line in the catalogue", TDeviceListChoice::InList, 2, false, "9", nullptr, waSelectUPnPDevice,
         0, 0, "10.0.0.7", "", "uuid:acme-7"},
        {"upnp line not in the catalogue", TDeviceListChoice::InList, 3, true, "9", kMsgChooseBrandManually,
         waSelectUPnPDevice, -1, -1, "10.0.0.8", "", "uuid:z-8"},
        // A line beyond the found devices changes nothing; the lists decide the message.
        {"line beyond the devices, lists chosen", TDeviceListChoice::InList, 4, true, "9", nullptr, 0, -1, -1,
         "", "", ""},
        {"line beyond the devices, lists empty", TDeviceListChoice::InList, 4, false, "9",
         kMsgChooseBrandManually, 0, -1, -1, "", "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWizardInputs in = On("2");
        in.ListChoice = c.Choice;
        in.SelectedLine = c.Line;
        // Brand and model are set together, so these rows do not cover a brand chosen without its
        // model.
        in.BrandSelected = in.ModelSelected = c.BrandSelected;
        const TWizardStep step = WizardNext(in);
        EXPECT_EQ(step.Page, QString::fromLatin1(c.Page));
        EXPECT_EQ(step.Message, c.Message ? Msg(c.Message) : QString());
        EXPECT_EQ(Actions(step.Actions), Actions(c.Actions));
        // The device fields are checked only when the step asks for the selection they belong to.
        if (step.Has(waSelectUPnPDevice)) {
            EXPECT_EQ(step.CatalogueBrand, c.Brand);
            EXPECT_EQ(step.CatalogueModel, c.Model);
            EXPECT_EQ(step.DeviceIP, QString::fromLatin1(c.IP));
            EXPECT_EQ(step.DeviceUniqueName, QString::fromLatin1(c.UniqueName));
        }
        if (step.Has(waChooseOnvifStreamPath)) {
            EXPECT_EQ(step.TypedIP, QString::fromLatin1(c.IP));
            EXPECT_EQ(step.TypedPort, QString::fromLatin1(c.Port));
        }
    }
}

TEST(WizardFlow, CatalogueMatchOfAFoundDevice)
{
    struct TCase {
        const char* Brand;
        const char* Model;
        // Each is an index or -1, and they are independent: a known brand with an unknown model
        // gives the brand's index and -1.
        int WantBrand, WantModel;
    };
    // For "X10" the text searched is "X10 (", which first fits at index 1. An unknown brand ends
    // the search, so "Nobody" gives -1 for the model too, although "X1" exists under Acme.
    const TCase cases[] = {
        {"Acme", "X1", 0, 0},                            // "X1 (" does not match "X10 (RTSP)"
        {"Acme", "X10", 0, 1},    {"Acme", "X", 0, -1},  // the model text must be followed by " ("
        {"acme", "X1", -1, -1},                          // brands compare exactly
        {"Bolt", "C", 1, -1},                            // only the first brand of the name is searched
        {"Nobody", "X1", -1, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Brand << " / " << c.Model);
        const TCatalogueMatch m =
            FindCatalogueModel(kCatalogue, QString::fromLatin1(c.Brand), QString::fromLatin1(c.Model));
        EXPECT_EQ(m.Brand, c.WantBrand);
        EXPECT_EQ(m.Model, c.WantModel);
    }
}

// Each row sets both halves of the page, and Half decides which of them counts: the lists with
// edIP and edPort, or Edit10 alone.
TEST(WizardFlow, AddressPageChecks)
{
    struct TCase {
        const char* Name;
        TIPCamAddressHalf Half;
        bool Brand, Model;
        const char* IP;
        const char* Port;
        const char* Typed;  // Edit10
        const char* Message;
    };
    const auto catalogue = TIPCamAddressHalf::Catalogue;
    const auto typed = TIPCamAddressHalf::Typed;
    // Two rows put a good address in the half that is not in use: "blank address" fills Edit10 and
    // "typed blank address" fills edIP. Both must still fail, so the halves never stand in for
    // each other. In "brand before address" both checks would fail and the brand's message comes
    // first.
    const TCase cases[] = {
        {"all there", catalogue, true, true, "10.0.0.1", "80", "", nullptr},
        {"no brand", catalogue, false, false, "10.0.0.1", "80", "", kMsgChooseBrandAndModel},
        {"no model", catalogue, true, false, "10.0.0.1", "80", "", kMsgChooseBrandAndModel},
        {"brand before address", catalogue, false, false, "", "", "", kMsgChooseBrandAndModel},
        {"blank address", catalogue, true, true, "  ", "80", "10.0.0.2", kMsgSpecifyAddressAndPort},
        {"blank port", catalogue, true, true, "10.0.0.1", " ", "", kMsgSpecifyAddressAndPort},
        {"typed address", typed, false, false, "", "", "10.0.0.2", nullptr},
        {"typed address, lists ignored", typed, true, false, "", "", "cam.local", nullptr},
        {"typed blank address", typed, true, true, "10.0.0.1", "80", "   ", kMsgSpecifyAddressAndPort},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWizardInputs in = On("9");
        in.Half = c.Half;
        in.BrandSelected = c.Brand;
        in.ModelSelected = c.Model;
        in.edIP = QString::fromLatin1(c.IP);
        in.edPort = QString::fromLatin1(c.Port);
        in.Edit10 = QString::fromLatin1(c.Typed);
        const QString want = c.Message ? Msg(c.Message) : QString();
        // The same expectation is held against the check itself and against Next, so that the two
        // cannot drift apart.
        EXPECT_EQ(ValidateAddressPage(in), want);
        // Next goes on only when the check passes.
        const TWizardStep step = WizardNext(in);
        EXPECT_EQ(step.Message, want);
        // An empty page name means that the wizard stays where it is.
        EXPECT_EQ(step.Page, c.Message ? QString() : QStringLiteral("12"));
    }
    // The port of a typed address is not checked: Next with an empty one goes on.
    TWizardInputs in = On("9");
    // The port is left unset here, and brand and model are not selected either.
    in.Half = typed;
    in.Edit10 = QStringLiteral("10.0.0.2");
    EXPECT_EQ(WizardNext(in).Page, QStringLiteral("12"));
}

TEST(WizardFlow, CameraNameChecks)
{
    // " Garage " is stored with blanks around it, to show that stored titles are trimmed for the
    // comparison just like the typed one.
    const QStringList titles = {QStringLiteral("Yard"), QStringLiteral(" Garage "), QStringLiteral("Hall")};
    const QStringList withEmpty = {QStringLiteral("Yard"), QStringLiteral("  ")};
    struct TCase {
        const char* Name;
        // A null pointer leaves the list of titles empty, as before the first camera is added.
        const QStringList* Titles;
        const char* Title;
        // The index in the titles of the camera being edited, or -1 for a new one. That entry is
        // skipped in the search for duplicates.
        int Edited;
        const char* Message;
    };
    // The search for duplicates comes before the check for an empty name. With "  " stored at
    // index 1, an empty title equals it after trimming and gives kMsgTitleExists; when index 1 is
    // itself the edited camera it is skipped, and kMsgEnterName remains. Likewise "yard" passes
    // while editing index 0, but "Hall" then still meets index 2.
    const TCase cases[] = {
        {"new title", &titles, "Porch", -1, nullptr},
        {"same title", &titles, "Yard", -1, kMsgTitleExists},
        {"other case", &titles, "yARD", -1, kMsgTitleExists},
        {"surrounding blanks typed", &titles, "  Hall ", -1, kMsgTitleExists},
        {"surrounding blanks stored", &titles, "garage", -1, kMsgTitleExists},
        {"the edited camera keeps its title", &titles, "yard", 0, nullptr},
        {"another camera's title while editing", &titles, "Hall", 0, kMsgTitleExists},
        {"editing index is no other camera", &titles, "HALL", 2, nullptr},
        {"empty title", &titles, "   ", -1, kMsgEnterName},
        {"empty title with an empty one stored", &withEmpty, "", -1, kMsgTitleExists},
        {"empty title, the empty one edited", &withEmpty, " ", 1, kMsgEnterName},
        {"no cameras", nullptr, "", -1, kMsgEnterName},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWizardInputs in = On("11");
        if (c.Titles) in.CameraTitles = *c.Titles;
        in.Title = QString::fromLatin1(c.Title);
        in.EditedCamera = c.Edited;
        const QString want = c.Message ? Msg(c.Message) : QString();
        EXPECT_EQ(ValidateCameraName(in.Title, in.CameraTitles, in.EditedCamera), want);
        const TWizardStep step = WizardNext(in);
        EXPECT_EQ(step.Message, want);
        EXPECT_EQ(step.Page, c.Message ? QString() : QStringLiteral("5"));
        // A refused name must not ask for any action, or the window would take the properties as
        // entered while staying on page "11".
        EXPECT_EQ(step.Actions, c.Message ? 0u : unsigned(waCaptionEditSettings | waPropertiesEntered));
    }
}

TEST(WizardFlow, VideoSourceGoesBackToTheKindsFirstPage)
{
    // The argument tells whether the source is a webcam. Without one the way back leads to the
    // address page "9"; a webcam has no address, so it leads to page "1".
    EXPECT_EQ(VideoSourcePage(false), QStringLiteral("9"));
    EXPECT_EQ(VideoSourcePage(true), QStringLiteral("1"));
}
