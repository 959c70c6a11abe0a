// The camera window driven through its buttons: the webcam and the network
// paths of the wizard with the messages of their checks, the address page's
// lists, labels and halves, the found-device list, the test previews, and the
// address fields of a camera in and out of the controls.

#include "ui/DevForm.h"

#include "cameras/IPCamCatalogue.h"
#include "core/AppContext.h"
#include "media/CameraEngine.h"
#include "ui/widget/VideoGrabber.h"

#include "TestHome.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <gtest/gtest.h>

namespace {
// The address labels show this tail after rtsp and onvif addresses but not after http ones, so the
// tests append it by protocol.
const char* const kOptions = ">buffer=0>lowdelay=1>vidsync=0";

// A form with its surroundings replaced: scripted dialogs, two made-up capture devices and a
// browser that only notes addresses. The form is the last member and so goes first, while the list
// and dialogs that its callbacks use still exist.
struct TWindow {
    TTestHome home;
    TAppContext app;
    TScriptedDialogs dialogs;
    QStringList opened;  // addresses given to the browser
    std::unique_ptr<TDevForm> form;

    TWindow()
    {
        app.SetDialogs(&dialogs);
        form = std::make_unique<TDevForm>(app);
        form->ListDevices = [] {
            return QList<TCaptureDevice>{
                {QStringLiteral("Desk Cam"),
                 QStringLiteral("/dev/null-video0"),
                 {QSize(1280, 720), QSize(640, 480)}},
                {QStringLiteral("Desk Cam #2"), QStringLiteral("/dev/null-video1"), {QSize(320, 240)}}};
        };
        form->OpenInBrowser = [this](const QString& address) { opened << address; };
        // The device list can only be filled now, because the constructor ran before ListDevices
        // was set. Without this call the webcam boxes would not hold the two devices above.
        form->ClearAddressControls();
    }

    QString Page() const { return form->CurrentPage(); }
    // Each page has its own buttons, so the current page is looked up at every click. When a check
    // refuses the step, the page stays the same and Messages() holds the reason.
    void Next() { form->NextButton(Page())->click(); }
    void Back() { form->BackButton(Page())->click(); }
    // The messages shown since the last call.
    QStringList Messages()
    {
        QStringList out;
        for (const auto& shown : dialogs.Shown) out << shown.Text;
        dialogs.Shown.clear();
        return out;
    }
    // Gives -1 for a brand that the catalogue does not have, which is why tests assert a result of
    // at least 0 before they rely on the brand.
    int BrandIndex(const QString& brand) const { return form->cmbBrands->findText(brand, Qt::MatchExactly); }
    void ChooseBrand(const QString& brand)
    {
        form->cmbBrands->setCurrentIndex(BrandIndex(brand));
        // Qt emits activated only when a user picks an entry, not on setCurrentIndex. The form's
        // reaction to a choice therefore has to be triggered by hand, here and wherever a test
        // changes a combo box.
        emit form->cmbBrands->activated(form->cmbBrands->currentIndex());
    }
    void ChooseProtocol(const QString& protocol)
    {
        form->ComboBox2->setCurrentIndex(form->ComboBox2->findText(protocol));
        emit form->ComboBox2->activated(form->ComboBox2->currentIndex());
    }
};

// The address fields that the window writes.
struct TAddress {
    QString CustomTitle;
    int Kind;
    QString ActualName;
    bool Authentication;
    QString Username, Password, IP, StreamURL, Prefix, Port, UniqueName;
    bool Manually;
    int ResolutionIndex;
    bool operator==(const TAddress&) const = default;
};

TAddress AddressOf(const TCamera& c)
{
    return {c.CustomTitle,
            c.Kind,
            c.ActualName,
            c.ipcam_Authentication,
            c.ipcam_Username,
            c.ipcam_Password,
            c.ipcam_IP,
            c.ipcam_StreamURL,
            c.ipcam_prefix,
            c.ipcam_Port,
            c.ipcam_UniqueDeviceName,
            c.ipcam_StreamURLisSetManually,
            c.webcam_resolutionindex};
}

void PrintTo(const TAddress& a, std::ostream* os)
{
    *os << '{' << a.CustomTitle.toStdString() << ", kind " << a.Kind << ", " << a.ActualName.toStdString()
        << ", auth " << a.Authentication << ", " << a.Username.toStdString() << '/'
        << a.Password.toStdString() << ", " << a.Prefix.toStdString() << a.IP.toStdString() << ':'
        << a.Port.toStdString() << a.StreamURL.toStdString() << ", " << a.UniqueName.toStdString()
        << ", manual " << a.Manually << ", res " << a.ResolutionIndex << '}';
}
}  // namespace

TEST(DevForm, PagesTextsAndKeys)
{
    TWindow w;
    TDevForm& f = *w.form;
    const QString title = w.app.Branding.AppTitle;
    EXPECT_EQ(f.Notebook2->count(), 12);
    // Page names count from 1 and widget indexes from 0, so page "5" is widget 4. The rest of the
    // tests address pages by name.
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(f.Notebook2->widget(i - 1)->objectName(), QString::number(i));
    EXPECT_EQ(w.Page(), QStringLiteral("1"));
    EXPECT_EQ(f.PageHeader(QStringLiteral("1"))->text(),
              QStringLiteral("    This wizard will help you setup your camera with ") + title);
    EXPECT_EQ(f.PageHeader(QStringLiteral("3"))->text(),
              QStringLiteral("    ") + title + QStringLiteral(" could not find your camera"));
    EXPECT_EQ(f.PageHeader(QStringLiteral("12"))->text(), QStringLiteral("    User name and password"));
    EXPECT_TRUE(f.PageHeader(QStringLiteral("1"))->font().bold());
    // The properties page has no header label, so PageHeader can return null and its result must
    // not be used unchecked for every page.
    EXPECT_EQ(f.PageHeader(QStringLiteral("5")), nullptr);
    EXPECT_EQ(f.rbAlreadyWorking->text(),
              QStringLiteral("Setup ") + title + QStringLiteral(" with IP camera that is already working"));
    // In a Qt button text a doubled ampersand is drawn as one and makes no shortcut; text()
    // returns it still doubled.
    EXPECT_EQ(f.btnIPTest->text(), QStringLiteral("Connect && Test"));
    EXPECT_EQ(f.ButtonVideoSource->text(), QStringLiteral("Video Source..."));
    EXPECT_FALSE(f.BackButton(QStringLiteral("1"))->isEnabled());
    EXPECT_EQ(f.edPassword->echoMode(), QLineEdit::Password);
    EXPECT_NE(f.PropertiesPage(), nullptr);
    EXPECT_EQ(f.PropertiesPage()->parentWidget(), f.Page(QStringLiteral("5")));

    // The webcam lists show for a webcam only.
    f.show();
    // isVisible is true only when all parents are shown as well, so the form had to be shown
    // before this block could tell hidden lists from visible ones.
    EXPECT_FALSE(f.cmbWebcamDevice->isVisible());
    f.rbWebcam->setChecked(true);
    EXPECT_TRUE(f.cmbWebcamDevice->isVisible());
    EXPECT_TRUE(f.lblWebcamNote->isVisible());
    f.rbNetworkCamera->setChecked(true);
    EXPECT_FALSE(f.cmbWebcamResol->isVisible());

    // Enter is Next, Escape is Cancel.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key at once and straight to the form, whichever control has the
    // focus. With a network camera chosen, Next on page "1" leads to page "6".
    QApplication::sendEvent(&f, &enter);
    EXPECT_EQ(w.Page(), QStringLiteral("6"));
    f.edTitle->setText(QStringLiteral("x"));
    f.ShowPage(QStringLiteral("5"));
    EXPECT_TRUE(f.ButtonOK->isDefault());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&f, &escape);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.Tag, 0);

    // Showing again starts with Tag 0; OK gives 1.
    f.show();
    f.ButtonOK->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.Tag, 1);
    f.show();
    // Tag was 1 after OK, so showing the form must reset it. Otherwise the Cancel that follows
    // would still read as OK.
    EXPECT_EQ(f.Tag, 0);
    f.CancelButton(QStringLiteral("1"))->click();
    EXPECT_EQ(f.Tag, 0);
}

TEST(DevForm, WebcamPath)
{
    TWindow w;
    TDevForm& f = *w.form;
    ASSERT_EQ(f.cmbWebcamDevice->count(), 2);
    EXPECT_EQ(f.cmbWebcamResol->count(), 2);
    // The first device is selected from the start and its sizes are listed in the order given, as
    // width x height.
    EXPECT_EQ(f.cmbWebcamResol->currentText(), QStringLiteral("1280x720"));
    f.rbWebcam->setChecked(true);
    f.cmbWebcamDevice->setCurrentIndex(1);
    emit f.cmbWebcamDevice->activated(1);
    // Choosing a device replaces the resolutions rather than adding to them: the two of the first
    // device go and the single 320x240 of the second remains.
    ASSERT_EQ(f.cmbWebcamResol->count(), 1);
    EXPECT_EQ(f.cmbWebcamResol->currentText(), QStringLiteral("320x240"));

    f.show();
    w.Next();
    EXPECT_EQ(w.Page(), QStringLiteral("4"));
    // The preview is set up from the lists (the fake device cannot be opened).
    EXPECT_EQ(f.WebcamTestEngine().VideoSource(), vs_VideoCaptureDevice);
    // The engine has taken over the source type although the device path is not real. A size of 0
    // means that no frame has arrived, and the wizard can still go on.
    EXPECT_EQ(f.WebcamTestEngine().VideoSize(), 0);
    w.Back();
    EXPECT_EQ(w.Page(), QStringLiteral("1"));
    w.Next();
    // Two steps: from the kind page to the preview on "4", then to the title page "11". A webcam
    // skips all the address pages.
    w.Next();
    EXPECT_EQ(w.Page(), QStringLiteral("11"));
    w.Back();
    EXPECT_EQ(w.Page(), QStringLiteral("4"));
    w.Next();
    // The first step reaches page "11", the second is refused because the title is still empty.
    w.Next();
    EXPECT_EQ(w.Messages(), QStringList{QStringLiteral("Please enter a Name.")});
    EXPECT_EQ(w.Page(), QStringLiteral("11"));
    f.edTitle->setText(QStringLiteral("Desk"));
    w.Next();
    EXPECT_EQ(w.Page(), QStringLiteral("5"));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Edit Camera Settings"));
    EXPECT_TRUE(w.Messages().isEmpty());

    TCamera camera;
    // A leftover address must not survive when the camera becomes a webcam. The expected value
    // below has empty address, path and prefix, while the port is the 80 that clearing puts into
    // the controls.
    camera.ipcam_IP = QStringLiteral("stale");
    f.ControlsToAddress(camera);
    EXPECT_EQ(AddressOf(camera), (TAddress{QStringLiteral("Desk"),
                                           TCamera::kWebcam,
                                           QStringLiteral("Desk Cam #2"),
                                           false,
                                           {},
                                           {},
                                           {},
                                           {},
                                           {},
                                           QStringLiteral("80"),
                                           {},
                                           false,
                                           0}));

    // "Video Source..." goes back to the kind page of a webcam.
    f.ButtonVideoSource->click();
    EXPECT_EQ(w.Page(), QStringLiteral("1"));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Video Source"));
    // Page "1" welcomes the user on a first run; reached from the properties page it has another
    // header, and the window title changes with it.
    EXPECT_EQ(f.PageHeader(QStringLiteral("1"))->text(), QStringLiteral("    Device Type"));
}

TEST(DevForm, NetworkPathWithATypedAddress)
{
    TWindow w;
    TDevForm& f = *w.form;
    // Stored with blanks and in lower case on purpose. Typing "Yard" further down is refused, so
    // titles are compared without regard to case or surrounding blanks.
    w.app.CameraList.AddNew()->CustomTitle = QStringLiteral(" yard ");
    f.show();
    w.Next();
    EXPECT_EQ(w.Page(), QStringLiteral("6"));
    w.Next();
    EXPECT_EQ(w.Page(), QStringLiteral("2"));
    w.Next();
    EXPECT_EQ(w.Messages(), QStringList{QStringLiteral("Please select your IP camera from the list.")});
    EXPECT_EQ(w.Page(), QStringLiteral("2"));
    f.rbManual->setChecked(true);
    w.Next();
    EXPECT_EQ(w.Page(), QStringLiteral("9"));

    // Nothing chosen yet.
    w.Next();
    // The check depends on the half of the page in use. The catalogue half asks for a brand and
    // model, the typed half, chosen next, for an address and port.
    EXPECT_EQ(w.Messages(), QStringList{QStringLiteral("Please choose Brand and model.")});
    f.rbStreamPath->setChecked(true);
    EXPECT_FALSE(f.cmbBrands->isEnabled());
    EXPECT_TRUE(f.Edit10->isEnabled());
    w.Next();
    // The port is already 80 from clearing, so the empty address alone is enough for this message.
    EXPECT_EQ(w.Messages(), QStringList{QStringLiteral("Please specify IP address and Port.")});
    EXPECT_EQ(w.Page(), QStringLiteral("9"));

    f.Edit10->setText(QStringLiteral("127.0.0.1"));
    f.Edit11->setText(QStringLiteral("9"));
    f.Edit7->setText(QStringLiteral("/video.mjpg"));
    // The label follows the typing: each setText rebuilds it from protocol, address, port and
    // path, with no further signal needed.
    EXPECT_EQ(f.Label45->text(), QStringLiteral("http://127.0.0.1:9/video.mjpg"));
    EXPECT_EQ(f.Label45->toolTip(), f.Label45->text());
    w.ChooseProtocol(QStringLiteral("rtsp"));
    EXPECT_EQ(f.Label45->text(), QStringLiteral("rtsp://127.0.0.1:9/video.mjpg") + QLatin1String(kOptions));
    // Back to http before going on, because the engine is expected below to get the plain address
    // without the options tail.
    w.ChooseProtocol(QStringLiteral("http"));
    w.Next();
    EXPECT_EQ(w.Page(), QStringLiteral("12"));

    f.chCameraAuthentication->setChecked(true);
    EXPECT_TRUE(f.edUserName->isEnabled());
    f.edUserName->setText(QStringLiteral("admin"));
    f.edPassword->setText(QStringLiteral("secret"));
    w.Next();
    EXPECT_EQ(w.Page(), QStringLiteral("10"));
    // The IP test runs on entering the page; nothing listens there, so no picture comes.
    const TCameraEngine& engine = f.IPTestEngine();
    EXPECT_EQ(engine.VideoSource(), vs_IPCamera);
    EXPECT_EQ(engine.IPCameraURL(), QStringLiteral("http://127.0.0.1:9/video.mjpg"));
    EXPECT_EQ(engine.PlayerForcedCodec(), QStringLiteral("HTTP_TVG"));
    EXPECT_EQ(engine.IPCameraSetting(ips_ConnectionTimeout), 15000);
    EXPECT_EQ(engine.IPCameraSetting(ips_ReceiveTimeout), 30000);
    EXPECT_TRUE(engine.OpenURLAsync());
    // Running means that the source has been started, not that it is connected. The address is
    // opened asynchronously, so the click on Next does not wait for an answer.
    EXPECT_TRUE(engine.IsSourceRunning());
    emit f.lblBrowserLink->linkActivated(QStringLiteral("browser"));
    // The browser gets the host alone: port 9 and /video.mjpg belong to the stream and are left
    // off.
    EXPECT_EQ(w.opened, QStringList{QStringLiteral("http://127.0.0.1")});

    w.Next();
    EXPECT_EQ(w.Page(), QStringLiteral("11"));
    f.edTitle->setText(QStringLiteral("Yard"));
    w.Next();
    EXPECT_EQ(w.Messages(), QStringList{QStringLiteral("This title already exists.")});
    EXPECT_EQ(w.Page(), QStringLiteral("11"));
    f.edTitle->setText(QStringLiteral("Porch"));
    int entered = 0;
    // Set just before the step so that the count covers this entry to the properties page and
    // nothing earlier.
    f.OnPropertiesEntered = [&] { ++entered; };
    w.Next();
    EXPECT_EQ(w.Page(), QStringLiteral("5"));
    EXPECT_EQ(entered, 1);
    // OK hides the form but does not destroy it, so the engine reference taken above is still
    // valid for the check that follows.
    f.ButtonOK->click();
    EXPECT_EQ(f.Tag, 1);
    // Closing stops the previews.
    EXPECT_FALSE(engine.IsSourceRunning());

    TCamera camera;
    // A catalogue name from an earlier setup. With a typed address it no longer applies, so the
    // expected ActualName is empty.
    camera.ActualName = QStringLiteral("Old*Model");
    f.ControlsToAddress(camera);
    EXPECT_EQ(AddressOf(camera), (TAddress{QStringLiteral("Porch"),
                                           TCamera::kNetworkCamera,
                                           {},
                                           true,
                                           QStringLiteral("admin"),
                                           QStringLiteral("secret"),
                                           QStringLiteral("127.0.0.1"),
                                           QStringLiteral("/video.mjpg"),
                                           QStringLiteral("http://"),
                                           QStringLiteral("9"),
                                           {},
                                           true,
                                           0}));
}

TEST(DevForm, CatalogueHalfAndProtocols)
{
    TWindow w;
    TDevForm& f = *w.form;
    ASSERT_EQ(f.cmbBrands->count(), IPCamCatalogue.size());
    ASSERT_GE(w.BrandIndex(QStringLiteral("Amcrest")), 0) << "ipcamdata.xml beside the test program";
    EXPECT_EQ(f.cmbBrands->currentIndex(), -1);
    EXPECT_FALSE(f.cmbModels->isEnabled());

    f.edIP->setText(QStringLiteral("10.1.1.1"));
    w.ChooseBrand(QStringLiteral("Amcrest"));
    EXPECT_TRUE(f.cmbModels->isEnabled());
    EXPECT_EQ(f.cmbModels->currentIndex(), 0);
    EXPECT_EQ(f.cmbModels->currentText(), QStringLiteral("IP2M, IP4M, IP5M, IP8M (RTSP main stream)"));
    EXPECT_EQ(f.edPort->text(), QStringLiteral("554"));
    EXPECT_EQ(f.Label57->text(), QStringLiteral("rtsp://10.1.1.1:554/cam/realmonitor?channel=1&subtype=0") +
                                     QLatin1String(kOptions));
    EXPECT_EQ(f.Label57->toolTip(), f.Label57->text());
    const int mjpeg = f.cmbModels->findText(QStringLiteral("IP2M, IP4M, IP5M, IP8M (HTTP MJPEG)"));
    ASSERT_GE(mjpeg, 0);
    f.cmbModels->setCurrentIndex(mjpeg);
    emit f.cmbModels->activated(mjpeg);
    // A change of model sets the port again, so a port typed earlier would be lost. Typed
    // afterwards, as 8080 is below, it stays and goes into the label.
    EXPECT_EQ(f.edPort->text(), QStringLiteral("80"));
    EXPECT_EQ(f.Label57->text(),
              QStringLiteral("http://10.1.1.1:80/cgi-bin/mjpg/video.cgi?channel=1&subtype=1"));
    f.edPort->setText(QStringLiteral("8080"));
    EXPECT_EQ(f.Label57->text(),
              QStringLiteral("http://10.1.1.1:8080/cgi-bin/mjpg/video.cgi?channel=1&subtype=1"));

    // The typed half: onvif has no path.
    f.rbStreamPath->setChecked(true);
    EXPECT_FALSE(f.cmbModels->isEnabled());
    EXPECT_FALSE(f.edIP->isEnabled());
    f.Edit10->setText(QStringLiteral("10.1.1.2"));
    f.Edit7->setText(QStringLiteral("/live"));
    w.ChooseProtocol(QStringLiteral("onvif"));
    EXPECT_TRUE(f.Edit7->text().isEmpty());
    EXPECT_FALSE(f.Edit7->isEnabled());
    // With the path gone the tail follows the port directly. The /live typed before must not turn
    // up here.
    EXPECT_EQ(f.Label45->text(), QStringLiteral("onvif://10.1.1.2:80") + QLatin1String(kOptions));
    w.ChooseProtocol(QStringLiteral("rtsp"));
    EXPECT_TRUE(f.Edit7->isEnabled());
    // Back to the catalogue half: the model list follows the brand.
    f.rbBrandModel->setChecked(true);
    EXPECT_TRUE(f.cmbModels->isEnabled());
    EXPECT_FALSE(f.Edit10->isEnabled());
    EXPECT_EQ(f.BrowserAddress(), QStringLiteral("http://10.1.1.1"));

    // Clearing: no brand, http, port 80, empty labels.
    f.ClearAddressControls();
    EXPECT_EQ(f.cmbBrands->currentIndex(), -1);
    EXPECT_EQ(f.ComboBox2->currentText(), QStringLiteral("http"));
    EXPECT_EQ(f.edPort->text(), QStringLiteral("80"));
    EXPECT_EQ(f.Edit11->text(), QStringLiteral("80"));
    EXPECT_TRUE(f.Label57->text().isEmpty());
    EXPECT_TRUE(f.Label45->toolTip().isEmpty());
    EXPECT_TRUE(f.rbBrandModel->isChecked());
    EXPECT_TRUE(f.rbNetworkCamera->isChecked());
}

TEST(DevForm, FoundDevices)
{
    TWindow w;
    TDevForm& f = *w.form;
    const int amcrest = w.BrandIndex(QStringLiteral("Amcrest"));
    ASSERT_GE(amcrest, 0);
    // These lists run in parallel with the rows of ListBox1: entry 1 of each belongs to the line
    // "Amcrest IP2M". They must keep the same length and order.
    f.FoundBrands = {QString(), QStringLiteral("Amcrest"), QStringLiteral("Nobody")};
    f.FoundModels = {QString(), QStringLiteral("IP2M, IP4M, IP5M, IP8M"), QStringLiteral("Z1")};
    f.FoundIPs = {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.4")};
    f.FoundPorts = {QStringLiteral("8899"), QStringLiteral("80"), QStringLiteral("80")};
    f.FoundUniqueName = {QString(), QStringLiteral("uuid:amcrest"), QStringLiteral("uuid:z")};
    // ONVIF devices come first in the list, so this count is the border between the kinds. With 1,
    // row 0 is ONVIF and shown bold, and rows 1 and 2 are not.
    f.ONVIFCamerasCount = 1;
    f.ListBox1->addItems({QStringLiteral("onvif cam"), QStringLiteral("Amcrest IP2M"), QStringLiteral("Z1")});
    f.RefreshDeviceListFonts();
    EXPECT_TRUE(f.ListBox1->item(0)->font().bold());
    EXPECT_FALSE(f.ListBox1->item(1)->font().bold());

    f.ShowPage(QStringLiteral("2"));
    // Clicking a line chooses "in the list".
    f.rbManual->setChecked(true);
    f.ListBox1->setCurrentRow(0);
    // setCurrentRow alone does not emit itemClicked, so the click that switches the radio button
    // is emitted here.
    emit f.ListBox1->itemClicked(f.ListBox1->item(0));
    EXPECT_TRUE(f.rbInList->isChecked());
    // An ONVIF line goes through the address page to the credentials.
    w.Next();
    // One click passes over page "9", whose fields are filled from row 0 on the way, because the
    // list already gives everything an ONVIF address needs.
    EXPECT_EQ(w.Page(), QStringLiteral("12"));
    EXPECT_TRUE(f.rbStreamPath->isChecked());
    EXPECT_EQ(f.ComboBox2->currentText(), QStringLiteral("onvif"));
    EXPECT_EQ(f.Edit10->text(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(f.Edit11->text(), QStringLiteral("8899"));
    EXPECT_FALSE(f.Edit7->isEnabled());
    EXPECT_EQ(f.Label45->text(), QStringLiteral("onvif://127.0.0.2:8899") + QLatin1String(kOptions));
    EXPECT_TRUE(w.Messages().isEmpty());

    // A UPnP line of the catalogue: brand, first matching model, address, unique name.
    f.ShowPage(QStringLiteral("2"));
    f.ListBox1->setCurrentRow(1);
    w.Next();
    EXPECT_EQ(w.Page(), QStringLiteral("9"));
    EXPECT_TRUE(w.Messages().isEmpty());
    EXPECT_TRUE(f.rbBrandModel->isChecked());
    EXPECT_EQ(f.cmbBrands->currentIndex(), amcrest);
    // The found text has no "(RTSP main stream)" at its end, yet it matches the beginning of
    // several model names; the first of them is taken.
    EXPECT_EQ(f.cmbModels->currentIndex(), 0);
    EXPECT_EQ(f.edIP->text(), QStringLiteral("127.0.0.3"));
    // The port comes from the chosen model, not from the list: row 1 was found with port 80, but
    // the first model uses 554.
    EXPECT_EQ(f.edPort->text(), QStringLiteral("554"));
    EXPECT_EQ(f.strUniqueDeviceName, QStringLiteral("uuid:amcrest"));

    // One the catalogue does not know.
    f.ShowPage(QStringLiteral("2"));
    f.ListBox1->setCurrentRow(2);
    w.Next();
    EXPECT_EQ(w.Page(), QStringLiteral("9"));
    // The unknown device does not block the wizard: it moves on to page "9" with this message. No
    // brand stays selected there, so the Amcrest choice of the previous row is gone.
    EXPECT_EQ(w.Messages(), QStringList{QStringLiteral("Please choose Brand and Model manually.")});
    EXPECT_EQ(f.cmbBrands->currentIndex(), -1);

    // Re-scanning empties the list.
    f.BitBtn1->click();
    // Rows, parallel lists and count have to be emptied together, or a new row would be paired
    // with the data of an old device.
    EXPECT_EQ(f.ListBox1->count(), 0);
    EXPECT_TRUE(f.FoundIPs.isEmpty());
    EXPECT_EQ(f.ONVIFCamerasCount, 0);
}

TEST(DevForm, AddressRoundTrips)
{
    TWindow w;
    TDevForm& f = *w.form;
    ASSERT_GE(w.BrandIndex(QStringLiteral("Amcrest")), 0);

    // A new camera: exactly what a fresh camera gets.
    {
        TCamera fresh;
        ApplyNewCameraDefaults(fresh, QString(), 0);
        TCamera camera;
        // Values that differ from a new camera's, so the comparison fails if ControlsToAddress
        // leaves one of them untouched.
        camera.ipcam_IP = QStringLiteral("stale");
        camera.ipcam_Port = QStringLiteral("1");
        camera.ipcam_StreamURLisSetManually = true;
        f.ControlsToAddress(camera);
        EXPECT_EQ(AddressOf(camera), AddressOf(fresh));
    }

    auto make = [](auto&& set) {
        auto camera = std::make_unique<TCamera>();
        set(*camera);
        return camera;
    };
    std::vector<std::unique_ptr<TCamera>> cameras;
    // From the catalogue: one of four models of the same version text, told apart by the template.
    cameras.push_back(make([](TCamera& c) {
        c.CustomTitle = QStringLiteral("Gate");
        // The star separates the brand from the model, and the model text ends with its source
        // part in brackets.
        c.ActualName = QStringLiteral("Amcrest*IP2M, IP4M, IP5M, IP8M (RTSP sub stream)");
        c.ipcam_IP = QStringLiteral("127.0.0.1");
        // A port of the user's own. Selecting the model also fills in a port, so the stored one
        // has to be put in afterwards; edPort shows 8554 further down.
        c.ipcam_Port = QStringLiteral("8554");
        c.ipcam_StreamURL = QStringLiteral("/cam/realmonitor?channel=1&subtype=1");
        c.ipcam_prefix = QStringLiteral("rtsp://");
        c.ipcam_Authentication = true;
        c.ipcam_Username = QStringLiteral("admin");
        c.ipcam_Password = QStringLiteral("p&ss");
        c.ipcam_UniqueDeviceName = QStringLiteral("uuid:gate");
        c.webcam_resolutionindex = 3;
    }));
    // A typed stream path.
    cameras.push_back(make([](TCamera& c) {
        c.CustomTitle = QStringLiteral("Shed");
        c.ipcam_IP = QStringLiteral("127.0.0.1");
        c.ipcam_Port = QStringLiteral("8080");
        c.ipcam_StreamURL = QStringLiteral("/mjpeg");
        c.ipcam_prefix = QStringLiteral("http://");
        c.ipcam_StreamURLisSetManually = true;
        c.webcam_resolutionindex = 2;
    }));
    // An ONVIF address has no path.
    cameras.push_back(make([](TCamera& c) {
        c.CustomTitle = QStringLiteral("Onvif");
        c.ipcam_IP = QStringLiteral("127.0.0.1");
        c.ipcam_Port = QStringLiteral("8899");
        c.ipcam_prefix = QStringLiteral("onvif://");
        c.ipcam_StreamURLisSetManually = true;
        c.ipcam_Authentication = true;
        c.ipcam_Username = QStringLiteral("u");
    }));
    // A webcam.
    cameras.push_back(make([](TCamera& c) {
        c.CustomTitle = QStringLiteral("Desk");
        c.Kind = TCamera::kWebcam;
        c.ActualName = QStringLiteral("Desk Cam");
        c.ipcam_Port = QStringLiteral("80");
        c.webcam_resolutionindex = 1;
    }));
    for (const auto& original : cameras) {
        SCOPED_TRACE(original->CustomTitle.toStdString());
        // The form is shared by all cameras of the loop, so it is cleared each time to keep one
        // camera's fields out of the next one's result.
        f.ClearAddressControls();
        f.AddressToControls(*original);
        TCamera copy;
        // ControlsToAddress leaves the resolution index of a network camera alone, so the copy
        // must have it beforehand. The 3 of "Gate" could not come from the controls, as the
        // selected device has only two sizes.
        copy.webcam_resolutionindex = original->webcam_resolutionindex;
        f.ControlsToAddress(copy);
        EXPECT_EQ(AddressOf(copy), AddressOf(*original));
    }

    // What the controls show for the catalogue camera.
    f.ClearAddressControls();
    f.AddressToControls(*cameras[0]);
    EXPECT_EQ(f.cmbBrands->currentText(), QStringLiteral("Amcrest"));
    EXPECT_EQ(f.cmbModels->currentText(), QStringLiteral("IP2M, IP4M, IP5M, IP8M (RTSP sub stream)"));
    EXPECT_EQ(f.edPort->text(), QStringLiteral("8554"));
    // The address also goes into the typed half, but the path does not: it belongs to the
    // catalogue model, and Edit7 stays empty.
    EXPECT_EQ(f.Edit10->text(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(f.Edit7->text().isEmpty());
    EXPECT_EQ(f.ComboBox2->currentText(), QStringLiteral("rtsp"));
    EXPECT_EQ(f.cmbWebcamDevice->currentIndex(), 0);
    EXPECT_EQ(f.Label57->text(), QStringLiteral("rtsp://127.0.0.1:8554/cam/realmonitor?channel=1&subtype=1") +
                                     QLatin1String(kOptions));

    // A stored model text without its source part finds the model by its template.
    TCamera shortName;
    shortName.ActualName = QStringLiteral("Amcrest*IP2M, IP4M, IP5M, IP8M");
    shortName.ipcam_IP = QStringLiteral("127.0.0.1");
    shortName.ipcam_Port = QStringLiteral("80");
    // Several Amcrest models begin with the stored text, so the path has to decide between them.
    // This one picks the JPEG snapshot model.
    shortName.ipcam_StreamURL = QStringLiteral("/cgi-bin/snapshot.cgi?channel=1");
    shortName.ipcam_prefix = QStringLiteral("http://");
    f.ClearAddressControls();
    f.AddressToControls(shortName);
    EXPECT_EQ(f.cmbModels->currentText(), QStringLiteral("IP2M, IP4M, IP5M, IP8M (JPEG snapshot)"));

    // A model that left the catalogue: nothing selected, and saving keeps the camera's choice.
    TCamera gone;
    gone.ActualName = QStringLiteral("Gone Brand*Model (HTTP)");
    gone.ipcam_IP = QStringLiteral("127.0.0.1");
    gone.ipcam_Port = QStringLiteral("80");
    gone.ipcam_StreamURL = QStringLiteral("/x");
    gone.ipcam_prefix = QStringLiteral("http://");
    f.ClearAddressControls();
    f.AddressToControls(gone);
    EXPECT_EQ(f.cmbBrands->currentIndex(), -1);
    TCamera goneCopy;
    // Only the name is copied over, so the path /x must come back from the form although no model
    // is selected. An empty brand box here means the old choice is kept, unlike a typed address,
    // which clears the name.
    goneCopy.ActualName = gone.ActualName;
    f.ControlsToAddress(goneCopy);
    EXPECT_EQ(AddressOf(goneCopy), AddressOf(gone));
}

TEST(DevForm, TheCameraBeingEditedKeepsItsTitle)
{
    // With "Yard" at index 0 and "Gate" at 1, the second row edits "Gate" and collides with
    // "Yard". In the last two rows nothing is being edited, so the selected index 0 exempts no
    // camera and "Yard" is refused.
    struct TCase {
        bool Editing;
        int Selected;
        const char* Typed;
        const char* Page;     // where Next leads
        const char* Message;  // or none
    } cases[] = {
        {true, 0, " YARD ", "5", ""},  // the edited camera is not compared with itself
        {true, 1, "yard", "11", "This title already exists."},
        {false, 0, "Yard", "11", "This title already exists."},
        {false, 0, "Porch", "5", ""},
    };
    for (const TCase& c : cases) {
        // Each case gets a new window and camera list; in a shared one the titles added below
        // would pile up and collide.
        TWindow w;
        TDevForm& f = *w.form;
        w.app.CameraList.AddNew()->CustomTitle = QStringLiteral("Yard");
        w.app.CameraList.AddNew()->CustomTitle = QStringLiteral("Gate");
        w.app.MainForm->CameraIsEditing = c.Editing;
        w.app.MainForm->SelCamIndex = c.Selected;
        f.ShowPage(QStringLiteral("11"));
        f.edTitle->setText(QString::fromLatin1(c.Typed));
        w.Next();
        EXPECT_EQ(w.Page(), QString::fromLatin1(c.Page)) << c.Typed << " editing " << c.Editing;
        // An empty Message stands for no dialog at all, so the expected list is then empty rather
        // than a list with one empty text.
        EXPECT_EQ(w.Messages(), *c.Message ? QStringList{QString::fromLatin1(c.Message)} : QStringList{})
            << c.Typed;
    }
}

TEST(DevForm, BackButtonsGoWhereTheFlowSays)
{
    // Page "11" is in the table twice because its way back depends on the kind: to the webcam
    // preview on "4" or to the address test on "10".
    struct TCase {
        const char* From;
        bool Webcam;  // the kind chosen on page "1"
        const char* To;
    } cases[] = {
        {"2", false, "6"},   {"3", false, "2"}, {"4", true, "1"},   {"6", false, "1"},
        {"7", false, "6"},   {"8", false, "7"}, {"9", false, "2"},  {"10", false, "12"},
        {"11", false, "10"}, {"11", true, "4"}, {"12", false, "9"},
    };
    TWindow w;
    TDevForm& f = *w.form;
    for (const TCase& c : cases) {
        (c.Webcam ? f.rbWebcam : f.rbNetworkCamera)->setChecked(true);
        // The kind is set before this jump because Back reads it from the radio buttons. Going to
        // the page directly spares the checks that Next would make on the way.
        f.ShowPage(QString::fromLatin1(c.From));
        w.Back();
        EXPECT_EQ(w.Page(), QString::fromLatin1(c.To)) << "Back on " << c.From;
        // Going back can land on page "4" or "10", where entering sets up a preview. It is stopped
        // here so that it does not run on into the next case of this shared window.
        f.StopAllPreviews();
    }
    EXPECT_FALSE(f.BackButton(QStringLiteral("1"))->isEnabled());
    // Back makes no checks: even with no title, brand or address filled in, not one step brought
    // up a message.
    EXPECT_TRUE(w.Messages().isEmpty());
}
