/*
 * Runs a wizard of named pages "1" to "12" that sets up a network camera or a webcam, and moves
 * the camera's address fields in and out of its controls. Next and Back take a snapshot of the
 * controls with Inputs, WizardNext or WizardBack turns it into a TWizardStep, and Apply carries
 * that step out. The network search fills the parallel Found lists behind page "2".
 * ClearAddressControls loads the catalogue and the device list that AddressToControls searches, so
 * it has to run first; ControlsToAddress is the way back.
 */
#include "ui/DevForm.h"

#include "cameras/CameraAddressUpdate.h"
#include "cameras/DeviceSearch.h"
#include "cameras/IPCamCatalogue.h"
#include "core/AppContext.h"
#include "media/CameraEngine.h"
#include "platform/Shell.h"
#include "ui/BusyIndicator.h"
#include "ui/WaitOffUiThread.h"
#include "ui/widget/VideoGrabber.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
constexpr int kDefaultWidth = 720;
constexpr int kDefaultHeight = 560;
constexpr int kPreviewWidth = 352;
constexpr int kPreviewHeight = 264;
// These words are both the lines of ComboBox2 and the schemes of an address: "://" is appended to
// make a prefix and cut off again to find the line. "onvif" is also compared by its spelling in
// ComboBox2CloseUp, AddressHalfChange and Apply, so a change here has to be made there too.
const char* const kProtocols[] = {"http", "rtsp", "onvif"};

QLabel* WrappedLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// A label that shows an address: a long one is cut at the label's edge (the
// hint shows all of it) instead of widening the window.
QLabel* AddressLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Ignored takes the text's width out of the layout's calculation, so the label gets the width
    // that is left over.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

void SetEnabled(std::initializer_list<QWidget*> widgets, bool enabled)
{
    for (QWidget* w : widgets) w->setEnabled(enabled);
}
}  // namespace

// The parts of one page that other methods look up by the page's name in FPages. A pointer stays
// null where the page has no such part: page "5" has neither Header nor Back, and its Next is
// ButtonOK.
struct TDevForm::TPageParts {
    QWidget* Page = nullptr;
    QLabel* Header = nullptr;
    QPushButton* Back = nullptr;
    QPushButton* Next = nullptr;
    QPushButton* Cancel = nullptr;
};

// The order of the steps matters: the pages have to exist before TranslateCaptions looks up their
// labels, and ListDevices has to be set before ClearAddressControls at the end, which calls it to
// fill the webcam list.
TDevForm::TDevForm(TAppContext& app, QWidget* parent)
    : QDialog(parent),
      FApp(app),
      FIPTestEngine(std::make_unique<TCameraEngine>()),
      FWebcamTestEngine(std::make_unique<TCameraEngine>()),
      FSearch(std::make_unique<TDeviceSearch>(this)),
      FAddressUpdate(std::make_unique<TCameraAddressUpdate>(app.CameraList, this))
{
    setObjectName(QStringLiteral("DevForm"));
    // Both functions are replaceable members. Another ListDevices set after construction takes
    // effect at the next ClearAddressControls.
    ListDevices = [] { return ListCaptureDevices(); };
    OpenInBrowser = [](const QString& address) { ShellOpen(address); };
    // Decided here, before a search or an address update can be started from this form.
    if (!FApp.SearchLocalNetwork) {
        FSearch->SearchNothing();
        FAddressUpdate->Enabled = false;
    }
    // The list is drawn again from the start with each change, so ShowFoundDevices must cope with
    // being called many times during one search.
    FSearch->OnChanged = [this] { ShowFoundDevices(); };
    FSearch->OnUPnPFailed = [this](const QString& error) {
        FApp.Dialogs->Message(TDialogKind::Error, FApp.Translate(QStringLiteral("Search failed. ")) + error);
    };
    FSearch->OnFinished = [this] {
        ShowFoundDevices();
        // A list widget keeps its current row apart from its selection, so both are dropped.
        // Inputs then reports -1 as SelectedLine until the user picks a device from the finished
        // list.
        ListBox1->setCurrentRow(-1);
        ListBox1->clearSelection();
        SetSearching(false);
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Notebook2 = new QStackedWidget(this);
    layout->addWidget(Notebook2);
    BuildPages();
    TranslateCaptions();
    resize(kDefaultWidth, kDefaultHeight);

    ClearAddressControls();
}

// Ends what may still be running before the members go: first the two searches, whose callbacks
// use this form's widgets, then the previews.
TDevForm::~TDevForm()
{
    FSearch->Cancel();
    FAddressUpdate->UPnPDeviceFinderUpdater.CancelSearchAsync();
    StopAllPreviews();
    // The cells go before the engines they show.
    delete VideoGrabber;
    // Left to Qt, the grabbers would be deleted with the other child widgets in the base class
    // destructor. That runs after the members are destroyed, when the engines they refer to are
    // already gone.
    delete VideoGrabber2;
}

// Translates first and puts the program's title in for %s afterwards, because the translation is
// looked up by the text that still has the placeholder.
QString TDevForm::Tr(const char* text) const
{
    return FApp.Translate(QString::fromUtf8(text)).replace(QStringLiteral("%s"), FApp.Branding.AppTitle);
}

// ---- Pages ----

QWidget* TDevForm::AddWizardPage(const QString& name, const char* title, QWidget* body)
{
    // Frames the body with a header above and the Back, Next and Cancel buttons below, and
    // registers the page under its name. The title is the English text, still with its %s, because
    // SetPageTitle translates it.
    auto parts = std::make_shared<TPageParts>();
    auto* page = new QWidget(Notebook2);
    // The object name is the page's identity: CurrentPage reads it back from the stacked widget,
    // and it has to equal the key used in FPages.
    page->setObjectName(name);
    parts->Page = page;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    parts->Header = new QLabel(page);
    parts->Header->setObjectName(QStringLiteral("Header") + name);
    parts->Header->setAutoFillBackground(true);
    // The header is black on white whatever the palette of the desktop; both colours are set so
    // that a dark theme does not leave light text on the white band.
    QPalette white = parts->Header->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    parts->Header->setPalette(white);
    QFont bold = parts->Header->font();
    bold.setBold(true);
    parts->Header->setFont(bold);
    parts->Header->setMinimumHeight(52);
    parts->Header->setContentsMargins(8, 0, 8, 0);
    column->addWidget(parts->Header);
    auto* line = new QFrame(page);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);

    // The body is created without a parent, so from here on the page owns it.
    body->setParent(page);
    column->addWidget(body, 1);

    auto* bottomLine = new QFrame(page);
    bottomLine->setFrameShape(QFrame::HLine);
    bottomLine->setFrameShadow(QFrame::Sunken);
    column->addWidget(bottomLine);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 10, 12, 10);
    buttons->addStretch();
    parts->Back = new QPushButton(page);
    parts->Next = new QPushButton(page);
    parts->Cancel = new QPushButton(page);
    for (QPushButton* b : {parts->Back, parts->Next, parts->Cancel}) {
        b->setMinimumWidth(88);
        buttons->addWidget(b);
    }
    // The row holds the stretch at 0, Back at 1, Next at 2 and Cancel at 3, so inserting at 3 puts
    // the gap between Next and Cancel.
    buttons->insertSpacing(3, 12);
    column->addLayout(buttons);
    // The pages built here share the same slots. Which page was left is not passed along; Inputs
    // finds it through CurrentPage.
    connect(parts->Back, &QPushButton::clicked, this, &TDevForm::BackClick);
    connect(parts->Next, &QPushButton::clicked, this, &TDevForm::NextClick);
    connect(parts->Cancel, &QPushButton::clicked, this, &QDialog::reject);

    Notebook2->addWidget(page);
    FPages.insert(name, parts);
    // Must follow the insert, because SetPageTitle finds the header through FPages and does
    // nothing for a name that is not there.
    SetPageTitle(name, title);
    return page;
}

// Creates the widgets without their words and connects them. Labels that have no member of their
// own get an object name, by which TranslateCaptions and AddressHalfChange find them. The radio
// buttons of a page share one parent, the body, which makes Qt treat them as one exclusive group.
void TDevForm::BuildPages()
{
    auto bodyLayout = [](QWidget* body) {
        auto* v = new QVBoxLayout(body);
        v->setContentsMargins(24, 16, 24, 12);
        return v;
    };

    // "1": the camera kind.
    {
        auto* body = new QWidget;
        auto* v = bodyLayout(body);
        auto* question = WrappedLabel(body);
        question->setObjectName(QStringLiteral("lblKindQuestion"));
        v->addWidget(question);
        v->addSpacing(8);
        rbNetworkCamera = new QRadioButton(body);
        rbWebcam = new QRadioButton(body);
        v->addWidget(rbNetworkCamera);
        v->addWidget(rbWebcam);
        auto* grid = new QGridLayout;
        grid->setContentsMargins(24, 8, 0, 0);
        lblWebcamDevice = new QLabel(body);
        cmbWebcamDevice = new QComboBox(body);
        lblWebcamResol = new QLabel(body);
        cmbWebcamResol = new QComboBox(body);
        for (QComboBox* c : {cmbWebcamDevice, cmbWebcamResol}) c->setMinimumWidth(300);
        grid->addWidget(lblWebcamDevice, 0, 0);
        grid->addWidget(cmbWebcamDevice, 0, 1);
        grid->addWidget(lblWebcamResol, 1, 0);
        grid->addWidget(cmbWebcamResol, 1, 1);
        grid->setColumnStretch(2, 1);
        v->addLayout(grid);
        lblWebcamNote = WrappedLabel(body);
        lblWebcamNote->setContentsMargins(24, 8, 0, 0);
        v->addWidget(lblWebcamNote);
        v->addStretch();
        AddWizardPage(QStringLiteral("1"), "This wizard will help you setup your camera with %s", body);
        // One connection serves both kinds: the buttons exclude each other, so choosing the
        // network camera also toggles rbWebcam.
        connect(rbWebcam, &QRadioButton::toggled, this, &TDevForm::CameraKindChange);
        // activated comes from a choice by the user and not from setCurrentIndex. Code that
        // changes the device therefore calls cmbWebcamDeviceCloseUp itself, as SelectFirstWebcam
        // and AddressToControls do.
        connect(cmbWebcamDevice, &QComboBox::activated, this, &TDevForm::cmbWebcamDeviceCloseUp);
    }

    // "2": the devices found in the network.
    {
        auto* body = new QWidget;
        auto* v = bodyLayout(body);
        PanelAnimation = new QWidget(body);
        auto* animationRow = new QHBoxLayout(PanelAnimation);
        animationRow->setContentsMargins(0, 0, 0, 0);
        RxGIFAnimator1 = new TBusyIndicator(PanelAnimation);
        lblSearching = new QLabel(PanelAnimation);
        animationRow->addWidget(RxGIFAnimator1);
        animationRow->addWidget(lblSearching, 1);
        // Hidden until SetSearching shows it for the time of a search.
        PanelAnimation->setVisible(false);
        v->addWidget(PanelAnimation);
        rbInList = new QRadioButton(body);
        v->addWidget(rbInList);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(24, 0, 0, 0);
        ListBox1 = new QListWidget(body);
        ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
        BitBtn1 = new QPushButton(body);
        row->addWidget(ListBox1, 1);
        auto* side = new QVBoxLayout;
        side->addWidget(BitBtn1);
        side->addStretch();
        row->addLayout(side);
        v->addLayout(row, 1);
        rbNotInList = new QRadioButton(body);
        rbManual = new QRadioButton(body);
        v->addWidget(rbNotInList);
        v->addWidget(rbManual);
        AddWizardPage(QStringLiteral("2"), "Select camera from the devices connected to your network", body);
        connect(ListBox1, &QListWidget::itemClicked, this, &TDevForm::ListBox1Click);
        connect(BitBtn1, &QPushButton::clicked, this, &TDevForm::BitBtn1Click);
    }

    // Pages that hold one text (its words are set with the other captions).
    auto textPage = [&](const char* name, const char* label, const char* title) {
        // The name is the page's key in FPages, and the label is the object name under which
        // TranslateCaptions finds the paragraph to fill.
        auto* body = new QWidget;
        auto* v = bodyLayout(body);
        auto* text = WrappedLabel(body);
        text->setObjectName(QString::fromLatin1(label));
        v->addWidget(text);
        v->addStretch();
        AddWizardPage(QString::fromLatin1(name), title, body);
    };

    // "3": hints when the camera is not found.
    textPage("3", "lblNotFoundHints", "%s could not find your camera");

    // "4": the webcam test.
    {
        auto* body = new QWidget;
        auto* h = new QHBoxLayout(body);
        h->setContentsMargins(24, 16, 24, 12);
        auto* left = new QVBoxLayout;
        // The grabber keeps to this one engine, so the webcam test and the IP test on page "10" do
        // not share a picture or a source.
        VideoGrabber2 = new TVideoGrabber(*FWebcamTestEngine, body);
        VideoGrabber2->setObjectName(QStringLiteral("VideoGrabber2"));
        VideoGrabber2->setFixedSize(kPreviewWidth, kPreviewHeight);
        btnWebcamTest = new QPushButton(body);
        left->addWidget(VideoGrabber2);
        left->addWidget(btnWebcamTest, 0, Qt::AlignLeft);
        left->addStretch();
        h->addLayout(left);
        auto* right = new QVBoxLayout;
        auto* seeIt = WrappedLabel(body);
        seeIt->setObjectName(QStringLiteral("lblWebcamSeeIt"));
        auto* advice = WrappedLabel(body);
        advice->setObjectName(QStringLiteral("lblWebcamAdvice"));
        right->addWidget(seeIt);
        right->addSpacing(12);
        right->addWidget(advice);
        right->addStretch();
        h->addSpacing(12);
        h->addLayout(right, 1);
        AddWizardPage(QStringLiteral("4"), "Test your camera connection", body);
        connect(btnWebcamTest, &QPushButton::clicked, this, &TDevForm::StartWebcamTest);
    }

    // "5": the properties tabs go into the host; the wizard's way out.
    {
        // Built by hand and not with AddWizardPage, because it has no header and no Back button,
        // and its buttons do other work. It is still entered in FPages, or ShowPage and
        // UpdateDefaultButton would not find it.
        auto* page = new QWidget(Notebook2);
        page->setObjectName(QStringLiteral("5"));
        auto* v = new QVBoxLayout(page);
        v->setContentsMargins(8, 8, 8, 8);
        // An empty place with a layout; the properties tabs are put into it from outside this
        // form.
        FPropertiesHost = new QWidget(page);
        FPropertiesHost->setObjectName(QStringLiteral("PropertiesPage"));
        auto* hostLayout = new QVBoxLayout(FPropertiesHost);
        hostLayout->setContentsMargins(0, 0, 0, 0);
        v->addWidget(FPropertiesHost, 1);
        auto* buttons = new QHBoxLayout;
        ButtonVideoSource = new QPushButton(page);
        ButtonOK = new QPushButton(page);
        ButtonCancel = new QPushButton(page);
        for (QPushButton* b : {ButtonVideoSource, ButtonOK, ButtonCancel}) b->setMinimumWidth(88);
        buttons->addWidget(ButtonVideoSource);
        buttons->addStretch();
        buttons->addWidget(ButtonOK);
        buttons->addWidget(ButtonCancel);
        v->addLayout(buttons);
        Notebook2->addWidget(page);
        auto parts = std::make_shared<TPageParts>();
        parts->Page = page;
        // Standing in as Next makes OK the button that Enter presses. TranslateCaptions leaves it
        // out when it writes "Next >", and its click goes to ButtonOKClick, not to NextClick.
        parts->Next = ButtonOK;
        parts->Cancel = ButtonCancel;
        FPages.insert(QStringLiteral("5"), parts);
        connect(ButtonOK, &QPushButton::clicked, this, &TDevForm::ButtonOKClick);
        connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(ButtonVideoSource, &QPushButton::clicked, this, &TDevForm::ButtonVideoSourceClick);
    }

    // "6": setup options.
    {
        auto* body = new QWidget;
        auto* v = bodyLayout(body);
        auto* like = new QLabel(body);
        like->setObjectName(QStringLiteral("lblIWouldLike"));
        v->addWidget(like);
        v->addSpacing(8);
        rbAlreadyWorking = new QRadioButton(body);
        rbHelpMe = new QRadioButton(body);
        v->addWidget(rbAlreadyWorking);
        v->addWidget(rbHelpMe);
        v->addStretch();
        AddWizardPage(QStringLiteral("6"), "Choose Setup Options", body);
    }

    // "7" and "8": preparing the camera.
    textPage("7", "lblPrepare", "Prepare your camera");
    textPage("8", "lblPlugIn", "Prepare your camera - plug it into power");

    // "9": the address.
    {
        auto* body = new QWidget;
        auto* v = bodyLayout(body);
        v->setSpacing(6);
        // rbBrandModel and rbStreamPath choose between the two halves of this page. Both halves
        // keep their own address and port fields, and AddressHalf tells which of them counts.
        rbBrandModel = new QRadioButton(body);
        v->addWidget(rbBrandModel);
        auto* catalogue = new QGridLayout;
        catalogue->setContentsMargins(24, 0, 0, 0);
        auto* lblBrandModel = new QLabel(body);
        lblBrandModel->setObjectName(QStringLiteral("lblBrandModel"));
        cmbBrands = new QComboBox(body);
        cmbModels = new QComboBox(body);
        cmbBrands->setMaxVisibleItems(20);
        cmbModels->setMaxVisibleItems(20);
        // The boxes take their width from the minimum contents length set below, not from the
        // longest entry, so a long model name cannot widen the window.
        cmbBrands->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        cmbModels->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        cmbBrands->setMinimumContentsLength(14);
        cmbModels->setMinimumContentsLength(28);
        auto* note = new QLabel(body);
        note->setObjectName(QStringLiteral("lblSimilarModels"));
        auto* lblIP = new QLabel(body);
        lblIP->setObjectName(QStringLiteral("lblIP"));
        edIP = new QLineEdit(body);
        auto* lblPort = new QLabel(body);
        lblPort->setObjectName(QStringLiteral("lblPort"));
        edPort = new QLineEdit(body);
        edPort->setMaximumWidth(80);
        Label57 = AddressLabel(body);
        Label57->setObjectName(QStringLiteral("Label57"));
        catalogue->addWidget(lblBrandModel, 0, 0);
        auto* lists = new QHBoxLayout;
        lists->addWidget(cmbBrands, 2);
        lists->addWidget(cmbModels, 3);
        catalogue->addLayout(lists, 0, 1, 1, 3);
        catalogue->addWidget(note, 1, 1, 1, 3);
        catalogue->addWidget(lblIP, 2, 0);
        catalogue->addWidget(edIP, 2, 1);
        catalogue->addWidget(lblPort, 2, 2);
        catalogue->addWidget(edPort, 2, 3);
        catalogue->addWidget(Label57, 3, 0, 1, 4);
        catalogue->setColumnStretch(1, 1);
        v->addLayout(catalogue);
        v->addSpacing(10);

        rbStreamPath = new QRadioButton(body);
        v->addWidget(rbStreamPath);
        auto* typed = new QGridLayout;
        typed->setContentsMargins(24, 0, 0, 0);
        auto* lblProtocol = new QLabel(body);
        lblProtocol->setObjectName(QStringLiteral("lblProtocol"));
        ComboBox2 = new QComboBox(body);
        // The first line, http, is the one ClearAddressControls selects for a new camera.
        for (const char* p : kProtocols) ComboBox2->addItem(QString::fromLatin1(p));
        auto* lblIP2 = new QLabel(body);
        lblIP2->setObjectName(QStringLiteral("lblIP2"));
        Edit10 = new QLineEdit(body);
        auto* lblPort2 = new QLabel(body);
        lblPort2->setObjectName(QStringLiteral("lblPort2"));
        Edit11 = new QLineEdit(body);
        Edit11->setMaximumWidth(80);
        lblStreamPath = new QLabel(body);
        lblStreamPath->setObjectName(QStringLiteral("lblStreamPath"));
        Edit7 = new QLineEdit(body);
        Label45 = AddressLabel(body);
        Label45->setObjectName(QStringLiteral("Label45"));
        typed->addWidget(lblProtocol, 0, 0);
        typed->addWidget(ComboBox2, 0, 1, Qt::AlignLeft);
        typed->addWidget(lblIP2, 1, 0);
        typed->addWidget(Edit10, 1, 1);
        typed->addWidget(lblPort2, 1, 2);
        typed->addWidget(Edit11, 1, 3);
        typed->addWidget(lblStreamPath, 2, 0);
        typed->addWidget(Edit7, 2, 1, 1, 3);
        typed->addWidget(Label45, 3, 0, 1, 4);
        typed->setColumnStretch(1, 1);
        v->addLayout(typed);
        v->addStretch();
        AddWizardPage(QStringLiteral("9"), "Enter the settings of your IP camera", body);

        // Toggled also when rbStreamPath is chosen, since the two exclude each other.
        connect(rbBrandModel, &QRadioButton::toggled, this, &TDevForm::AddressHalfChange);
        // As with the webcam device, these signals come from the user's choice alone, so Apply and
        // AddressToControls call the handlers themselves where they need their effect.
        connect(cmbBrands, &QComboBox::activated, this, &TDevForm::cmbBrandsChange);
        connect(cmbModels, &QComboBox::activated, this, &TDevForm::cmbModelsChange);
        connect(ComboBox2, &QComboBox::activated, this, &TDevForm::ComboBox2CloseUp);
        // Unlike activated, textChanged is also emitted for setText from code, so the address
        // label follows when a found device or a stored camera fills the fields. It is not emitted
        // if the text stays the same.
        for (QLineEdit* e : {edIP, edPort})
            connect(e, &QLineEdit::textChanged, this, &TDevForm::UpdateLabelStreamURL1);
        for (QLineEdit* e : {Edit10, Edit11, Edit7})
            connect(e, &QLineEdit::textChanged, this, &TDevForm::UpdateLabelStreamURL2);
    }

    // "10": the IP camera test.
    {
        auto* body = new QWidget;
        auto* h = new QHBoxLayout(body);
        h->setContentsMargins(24, 16, 24, 12);
        auto* left = new QVBoxLayout;
        VideoGrabber = new TVideoGrabber(*FIPTestEngine, body);
        VideoGrabber->setObjectName(QStringLiteral("VideoGrabber"));
        VideoGrabber->setFixedSize(kPreviewWidth, kPreviewHeight);
        btnIPTest = new QPushButton(body);
        left->addWidget(VideoGrabber);
        left->addWidget(btnIPTest, 0, Qt::AlignLeft);
        left->addStretch();
        h->addLayout(left);
        auto* right = new QVBoxLayout;
        auto* seeIt = WrappedLabel(body);
        seeIt->setObjectName(QStringLiteral("lblIPSeeIt"));
        auto* tryTo = WrappedLabel(body);
        tryTo->setObjectName(QStringLiteral("lblIPTryTo"));
        lblBrowserLink = WrappedLabel(body);
        lblBrowserLink->setObjectName(QStringLiteral("lblBrowserLink"));
        lblBrowserLink->setTextFormat(Qt::RichText);
        lblBrowserLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        auto* advice = WrappedLabel(body);
        advice->setObjectName(QStringLiteral("lblIPAdvice"));
        right->addWidget(seeIt);
        right->addSpacing(12);
        right->addWidget(tryTo);
        right->addWidget(lblBrowserLink);
        right->addSpacing(12);
        right->addWidget(advice);
        right->addStretch();
        h->addSpacing(12);
        h->addLayout(right, 1);
        AddWizardPage(QStringLiteral("10"), "Test your IP camera connection", body);
        connect(btnIPTest, &QPushButton::clicked, this, &TDevForm::StartIPTest);
        // The link's own target is just a word and is not used. The address is put together at the
        // moment of the click, so it has the text the fields hold then.
        connect(lblBrowserLink, &QLabel::linkActivated, this, [this] { OpenInBrowser(BrowserAddress()); });
    }

    // "11": the name.
    {
        auto* body = new QWidget;
        auto* v = bodyLayout(body);
        auto* row = new QHBoxLayout;
        auto* lblName = new QLabel(body);
        lblName->setObjectName(QStringLiteral("lblCameraName"));
        edTitle = new QLineEdit(body);
        row->addWidget(lblName);
        row->addWidget(edTitle, 1);
        v->addLayout(row);
        v->addSpacing(12);
        auto* text = WrappedLabel(body);
        text->setObjectName(QStringLiteral("lblNameAdvice"));
        v->addWidget(text);
        v->addStretch();
        AddWizardPage(QStringLiteral("11"), "Camera name", body);
    }

    // "12": credentials.
    {
        auto* body = new QWidget;
        auto* v = bodyLayout(body);
        auto* text = WrappedLabel(body);
        text->setObjectName(QStringLiteral("lblAuthentication"));
        v->addWidget(text);
        v->addSpacing(8);
        chCameraAuthentication = new QCheckBox(body);
        v->addWidget(chCameraAuthentication);
        auto* grid = new QGridLayout;
        grid->setContentsMargins(24, 4, 0, 0);
        lblUserName = new QLabel(body);
        edUserName = new QLineEdit(body);
        lblPassword = new QLabel(body);
        edPassword = new QLineEdit(body);
        // Hides the characters on the screen only; text() still returns the password as typed.
        edPassword->setEchoMode(QLineEdit::Password);
        for (QLineEdit* e : {edUserName, edPassword}) e->setMinimumWidth(260);
        grid->addWidget(lblUserName, 0, 0);
        grid->addWidget(edUserName, 0, 1);
        grid->addWidget(lblPassword, 1, 0);
        grid->addWidget(edPassword, 1, 1);
        grid->setColumnStretch(2, 1);
        v->addLayout(grid);
        v->addStretch();
        AddWizardPage(QStringLiteral("12"), "User name and password", body);
        connect(chCameraAuthentication, &QCheckBox::toggled, this, &TDevForm::chCameraAuthenticationClick);
        // The placeholders of a template take the credentials.
        for (QLineEdit* e : {edUserName, edPassword}) {
            connect(e, &QLineEdit::textChanged, this, &TDevForm::UpdateLabelStreamURL1);
            connect(e, &QLineEdit::textChanged, this, &TDevForm::UpdateLabelStreamURL2);
        }
    }

    // Connected after the pages are in: the first page added becomes the current one by itself,
    // and that change needs no handling while the rest is still being built.
    connect(Notebook2, &QStackedWidget::currentChanged, this, &TDevForm::UpdateDefaultButton);
}

// Puts the words on what BuildPages created. Page titles are not among them, since AddWizardPage
// has already set those.
void TDevForm::TranslateCaptions()
{
    setWindowTitle(Tr("Add Camera"));
    for (const auto& parts : FPages) {
        if (parts->Back) parts->Back->setText(Tr("< Back"));
        // ButtonOK is the Next of page "5" and gets its own word further down.
        if (parts->Next && parts->Next != ButtonOK) parts->Next->setText(Tr("Next >"));
        if (parts->Cancel) parts->Cancel->setText(Tr("Cancel"));
    }
    // Page "1" is the start, so there is nothing to go back to.
    BackButton(QStringLiteral("1"))->setEnabled(false);

    // The names used with this have to be spelled as in BuildPages: findChild returns null for an
    // unknown one, and the label is used at once.
    auto label = [this](const char* name) { return findChild<QLabel*>(QString::fromLatin1(name)); };
    // Translates the paragraphs one by one, so that each is its own entry in the translation, and
    // joins them with an empty line between.
    auto paragraphs = [this](std::initializer_list<const char*> texts) {
        QStringList out;
        for (const char* t : texts) out << Tr(t);
        return out.join(QStringLiteral("\n\n"));
    };

    label("lblKindQuestion")->setText(Tr("Select which kind of camera would you like to setup?"));
    rbNetworkCamera->setText(Tr("Network (IP) Camera"));
    rbWebcam->setText(Tr("USB, built-in or other webcam"));
    lblWebcamDevice->setText(Tr("Device:"));
    lblWebcamResol->setText(Tr("Resolution:"));
    lblWebcamNote->setText(
        Tr("IMPORTANT! Your webcam cannot be accessed if it is being used by other software. Make sure to "
           "quit or disable webcam applications such as video chat."));

    lblSearching->setText(Tr("Searching devices in the network..."));
    rbInList->setText(Tr("My camera is in the list below:"));
    BitBtn1->setText(Tr("Re-scan network"));
    rbNotInList->setText(Tr("My camera does not appear in the list. Show me my options."));
    rbManual->setText(Tr("Manually specify the address of IP camera."));

    label("lblNotFoundHints")
        ->setText(paragraphs(
            {"1) Try unplugging and plugging in your camera, or disconnecting and reconnecting your computer "
             "from your network, then click Back.",
             "2) Check if your camera supports \"UPnP\" and has the feature enabled. This is necessary for "
             "it "
             "to be seen in the list.",
             "3) Check if your network setup is preventing your PC from seeing your camera.",
             "4) Use the software that came with your camera, or your router software, to find the IP "
             "address. Then click \"Next\" to enter this information in the next screen."}));

    // Qt reads a single & in a button's text as the mark of a shortcut key; doubled, it shows as
    // one &. The doubled form is also the text that is looked up for translation.
    btnWebcamTest->setText(Tr("Connect && Test"));
    label("lblWebcamSeeIt")->setText(Tr("If you can see your camera's image, click \"Next\""));
    label("lblWebcamAdvice")
        ->setText(Tr("If not, make sure no other applications are running that use your webcam. You can also "
                     "try one of those applications to verify that your webcam is working."));

    ButtonOK->setText(Tr("OK"));
    ButtonCancel->setText(Tr("Cancel"));
    ButtonVideoSource->setText(Tr("Video Source") + QStringLiteral("..."));

    label("lblIWouldLike")->setText(Tr("I would like to:"));
    rbAlreadyWorking->setText(Tr("Setup %s with IP camera that is already working"));
    rbHelpMe->setText(Tr("Use %s to help me get my IP camera working"));

    label("lblPrepare")
        ->setText(
            paragraphs({"Connect one end of the Ethernet cable into your camera, and the other into your "
                        "router. This step is necessary even if you plan to use your camera wirelessly.",
                        "IMPORTANT: Make sure your camera is NOT plugged into a power source yet."}));
    label("lblPlugIn")->setText(Tr("Now plug your camera into a power source."));

    rbBrandModel->setText(Tr("Choose the brand model of  IP camera from the list:"));
    label("lblBrandModel")->setText(Tr("Brand/Model:"));
    label("lblSimilarModels")->setText(Tr("Note: If you can't find your camera, try the similar models"));
    label("lblIP")->setText(Tr("IP address:"));
    label("lblPort")->setText(Tr("Port:"));
    rbStreamPath->setText(Tr("Enter stream path directly"));
    label("lblProtocol")->setText(Tr("Protocol:"));
    label("lblIP2")->setText(Tr("IP address:"));
    label("lblPort2")->setText(Tr("Port:"));
    lblStreamPath->setText(Tr("Stream path:"));

    btnIPTest->setText(Tr("Connect && Test"));
    label("lblIPSeeIt")->setText(Tr("If you can see your camera's image, click \"Next\""));
    label("lblIPTryTo")->setText(Tr("If not, please try to"));
    // The label shows rich text, so the translated words are escaped; otherwise a < or & in a
    // translation would be read as markup.
    lblBrowserLink->setText(QStringLiteral("<a href=\"browser\">%1</a>")
                                .arg(Tr("view your camera from your browser.").toHtmlEscaped()));
    label("lblIPAdvice")
        ->setText(paragraphs({"If you can see it in your browser, click the \"Back\" button below and check "
                              "your user name and password.",
                              "If you can't see your camera in your browser, there may be a problem with the "
                              "camera, or your network."}));

    label("lblCameraName")->setText(Tr("Camera name") + QLatin1Char(':'));
    label("lblNameAdvice")
        ->setText(paragraphs({"If you set up multiple cameras, a descriptive name (e.g. \"Backyard\") can be "
                              "helpful when using features where you need to tell your cameras apart.",
                              "To change this name in the future, click \"Video Source\" button on the next "
                              "screen."}));

    label("lblAuthentication")
        ->setText(Tr("If your camera requires authentication, enter username and password."));
    chCameraAuthentication->setText(Tr("IP Camera requires authentication:"));
    lblUserName->setText(Tr("Username:"));
    lblPassword->setText(Tr("Password:"));
}

// Gives null for a name that was not registered.
QWidget* TDevForm::Page(const QString& name) const
{
    const auto it = FPages.find(name);
    return it == FPages.end() ? nullptr : (*it)->Page;
}

QString TDevForm::CurrentPage() const
{
    QWidget* page = Notebook2->currentWidget();
    return page ? page->objectName() : QString();
}

// An unknown name leaves the current page in place. The default button is set here as well as
// through currentChanged, because that signal does not come when the page asked for is already the
// one shown.
void TDevForm::ShowPage(const QString& name)
{
    if (QWidget* page = Page(name)) Notebook2->setCurrentWidget(page);
    UpdateDefaultButton();
}

// Takes the English text, because it is the key of the translation. A page without a header, such
// as "5", is passed over.
void TDevForm::SetPageTitle(const QString& name, const QString& englishTitle)
{
    const auto it = FPages.find(name);
    if (it == FPages.end() || !(*it)->Header) return;
    const QString title = FApp.Translate(englishTitle).replace(QStringLiteral("%s"), FApp.Branding.AppTitle);
    (*it)->Header->setText(QStringLiteral("    ") + title);
}

QLabel* TDevForm::PageHeader(const QString& name) const
{
    const auto it = FPages.find(name);
    return it == FPages.end() ? nullptr : (*it)->Header;
}

// Null for an unknown page and also for page "5", which has no Back.
QPushButton* TDevForm::BackButton(const QString& name) const
{
    const auto it = FPages.find(name);
    return it == FPages.end() ? nullptr : (*it)->Back;
}

// For page "5" this is the OK button.
QPushButton* TDevForm::NextButton(const QString& name) const
{
    const auto it = FPages.find(name);
    return it == FPages.end() ? nullptr : (*it)->Next;
}

QPushButton* TDevForm::CancelButton(const QString& name) const
{
    const auto it = FPages.find(name);
    return it == FPages.end() ? nullptr : (*it)->Cancel;
}

// Needed again for each page, since every page has its own Next button and a dialog has one
// default button at a time.
void TDevForm::UpdateDefaultButton()
{
    // Enter presses Next, or OK on the properties page.
    if (QPushButton* next = NextButton(CurrentPage())) next->setDefault(true);
}

// ---- Flow ----

TWizardInputs TDevForm::Inputs() const
{
    // Copies what the decision depends on into a plain structure, so that WizardNext and
    // WizardBack work without touching the widgets.
    TWizardInputs in;
    in.Page = CurrentPage();
    in.Webcam = rbWebcam->isChecked();
    // InList is what remains when neither of the other two buttons is checked.
    in.ListChoice = rbNotInList->isChecked() ? TDeviceListChoice::NotInList
                    : rbManual->isChecked()  ? TDeviceListChoice::Manual
                                             : TDeviceListChoice::InList;
    const QListWidgetItem* line = ListBox1->currentItem();
    // A line counts only when it is both current and selected, because a list can have a current
    // row with nothing selected. -1 stands for no device.
    in.SelectedLine = line && line->isSelected() ? ListBox1->currentRow() : -1;
    // The values are given by position, so their order has to match the members of the structure.
    // The lists run in parallel: entry i of each belongs to line i of ListBox1.
    in.Found = {FoundBrands, FoundModels, FoundIPs, FoundPorts, FoundUniqueName, ONVIFCamerasCount};
    in.Setup = rbHelpMe->isChecked() ? TSetupChoice::HelpMe : TSetupChoice::AlreadyWorking;
    in.Half = AddressHalf();
    in.BrandSelected = cmbBrands->currentIndex() >= 0;
    in.ModelSelected = cmbModels->currentIndex() >= 0;
    in.edIP = edIP->text();
    in.edPort = edPort->text();
    in.Edit10 = Edit10->text();
    in.Title = edTitle->text();
    // The titles of the whole list go in, that of the camera being edited included; EditedCamera
    // tells which one it is.
    for (const auto& camera : FApp.CameraList) in.CameraTitles << camera->CustomTitle;
    // -1 means that no camera is being edited, so a new one is being added.
    in.EditedCamera = FApp.MainForm->CameraIsEditing ? FApp.MainForm->SelCamIndex : -1;
    // Only the address of the catalogue is passed, which FillOutIPCamBrandsAndModelsList has read
    // by the time the form is built.
    in.Catalogue = &IPCamCatalogue;
    return in;
}

// The decision is made from the state before anything changes; Apply alters the controls
// afterwards.
void TDevForm::NextClick()
{
    Apply(WizardNext(Inputs()));
}

void TDevForm::BackClick()
{
    Apply(WizardBack(Inputs()));
}

// Carries out a step in a fixed order: first the controls are filled, then the page is shown, then
// the search or the test that belongs to the new page starts, and the message comes last. The
// tests read the controls, so starting them earlier would use the old address.
void TDevForm::Apply(const TWizardStep& step)
{
    if (step.Has(waStopWebcamTest)) FWebcamTestEngine->StopPreview();
    if (step.Has(waSelectInList)) rbInList->setChecked(true);
    // A model has no meaning without a brand, so the model list is emptied and disabled together
    // with the brand.
    if (step.Has(waClearBrandAndModel)) {
        cmbBrands->setCurrentIndex(-1);
        cmbModels->clear();
        cmbModels->setEnabled(false);
    }
    if (step.Has(waChooseOnvifStreamPath)) {
        rbStreamPath->setChecked(true);
        ComboBox2->setCurrentIndex(ComboBox2->findText(QStringLiteral("onvif")));
        ComboBox2CloseUp();
        Edit10->setText(step.TypedIP);
        Edit11->setText(step.TypedPort);
        Edit7->clear();
    }
    // Takes over a device found by the search. FillModels has to come before the model is selected
    // because it rebuilds that list, and cmbModelsChange then supplies the path, prefix and port
    // of the model.
    if (step.Has(waSelectUPnPDevice)) {
        rbBrandModel->setChecked(true);
        cmbBrands->setCurrentIndex(step.CatalogueBrand);
        if (step.CatalogueBrand >= 0) FillModels(step.CatalogueBrand);
        cmbModels->setCurrentIndex(step.CatalogueModel);
        if (step.CatalogueModel >= 0) cmbModelsChange();
        edIP->setText(step.DeviceIP);
        strUniqueDeviceName = step.DeviceUniqueName;
        // Called explicitly because rbBrandModel may have been checked before, in which case no
        // toggled signal came. It also enables the model box according to the brand just selected.
        AddressHalfChange();
    }
    if (step.Has(waCaptionEditSettings)) setWindowTitle(Tr("Edit Camera Settings"));
    // An empty page name means the wizard stays where it is, for instance to show just a message.
    if (!step.Page.isEmpty()) ShowPage(step.Page);
    if (step.Has(waStartSearch)) BitBtn1Click();
    // OnPropertiesEntered is optional, and is called when page "5" or whichever page the step
    // named is already showing.
    if (step.Has(waPropertiesEntered) && OnPropertiesEntered) OnPropertiesEntered();
    if (step.Has(waStartIPTest)) StartIPTest();
    if (step.Has(waStartWebcamTest)) StartWebcamTest();
    if (!step.Message.isEmpty())
        FApp.Dialogs->Message(TDialogKind::Information, FApp.Translate(step.Message));
}

// Tag is the mark that the dialog was left with OK. It is set before accept, so it can be read as
// soon as the dialog closes.
void TDevForm::ButtonOKClick()
{
    Tag = 1;
    accept();
}

// Leads from the properties back into the wizard's pages. The previews on the tabs are stopped
// first, since the tabs go out of sight. Page "1" gets another title here and keeps it until
// SetPageTitle is called for it again.
void TDevForm::ButtonVideoSourceClick()
{
    if (StopTabPreviews) StopTabPreviews();
    setWindowTitle(Tr("Video Source"));
    SetPageTitle(QStringLiteral("1"), QStringLiteral("Device Type"));
    ShowPage(VideoSourcePage(rbWebcam->isChecked()));
}

// Clears the OK mark of an earlier use, since the form can be shown more than once. Without this a
// cancelled dialog could still carry the 1 of the last OK.
void TDevForm::showEvent(QShowEvent* event)
{
    Tag = 0;
    UpdateDefaultButton();
    QDialog::showEvent(event);
}

void TDevForm::closeEvent(QCloseEvent* event)
{
    // The close box is off while a network search runs.
    if (Searching()) {
        event->ignore();
        return;
    }
    StopAllPreviews();
    QDialog::closeEvent(event);
}

// Accept, reject and the Escape key all arrive here. SetSearching disables the buttons of page "2"
// but not Escape, so the check is needed in this place too. Returning without calling the base
// class keeps the dialog open.
void TDevForm::done(int result)
{
    if (Searching()) return;  // as the close box: the search ends first
    StopAllPreviews();
    QDialog::done(result);
}

// ---- Page "1" ----

void TDevForm::CameraKindChange()
{
    // Shows the device, resolution and note for a webcam and hides them for a network camera.
    const bool webcam = rbWebcam->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(lblWebcamDevice), static_cast<QWidget*>(cmbWebcamDevice),
                       static_cast<QWidget*>(lblWebcamResol), static_cast<QWidget*>(cmbWebcamResol),
                       static_cast<QWidget*>(lblWebcamNote)})
        w->setVisible(webcam);
}

// Refills the resolutions for the chosen device. The device box is filled from FDevices in the
// same order, so its index serves for both; the same holds for the sizes, whose index goes to the
// engine and into the camera.
void TDevForm::cmbWebcamDeviceCloseUp()
{
    cmbWebcamResol->clear();
    const int device = cmbWebcamDevice->currentIndex();
    // With no device selected the resolution list stays empty and its index is -1.
    if (device < 0 || device >= FDevices.size()) return;
    // A size of 640 by 480 becomes the line "640x480".
    for (QSize s : FDevices[device].Sizes)
        cmbWebcamResol->addItem(QStringLiteral("%1x%2").arg(s.width()).arg(s.height()));
    if (cmbWebcamResol->count() > 0) cmbWebcamResol->setCurrentIndex(0);
}

// With no webcam present the index is -1, and the call below then just empties the resolutions.
void TDevForm::SelectFirstWebcam()
{
    cmbWebcamDevice->setCurrentIndex(cmbWebcamDevice->count() > 0 ? 0 : -1);
    cmbWebcamDeviceCloseUp();
}

// ---- Page "2" ----

void TDevForm::RefreshDeviceListFonts()
{
    // The ONVIF cameras are expected at the head of the list: with a count of 2, rows 0 and 1 are
    // bold and the others are not. The plain font is set too, because ShowFoundDevices reuses rows
    // that may have been bold before.
    for (int i = 0; i < ListBox1->count(); ++i) {
        QListWidgetItem* item = ListBox1->item(i);
        QFont font = ListBox1->font();
        font.setBold(i < ONVIFCamerasCount);
        item->setFont(font);
    }
}

void TDevForm::ListBox1Click()
{
    rbInList->setChecked(true);
}

// Empties the list and the Found lists together, so that no line is left without its device data,
// and starts a new search.
void TDevForm::BitBtn1Click()
{
    ListBox1->clear();
    for (QStringList* list : {&FoundBrands, &FoundModels, &FoundIPs, &FoundPorts, &FoundUniqueName})
        list->clear();
    ONVIFCamerasCount = 0;
    // Comes before Start, so that a search ending at once would still have its SetSearching(false)
    // take effect last.
    SetSearching(true);
    FSearch->Start();
}

bool TDevForm::Searching() const
{
    return FSearch->Running();
}

// Locks page "2" while the search runs and unlocks it afterwards. The close box and Escape are
// held back separately, in closeEvent and done.
void TDevForm::SetSearching(bool searching)
{
    PanelAnimation->setVisible(searching);
    const QString page = QStringLiteral("2");
    SetEnabled({BackButton(page), NextButton(page), CancelButton(page), BitBtn1}, !searching);
    if (searching)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

// Rebuilds the five Found lists from the search's present results and then brings ListBox1 into
// line with them. Every list gets one entry per device, also where a value is empty; otherwise the
// row number would no longer lead to the same device in all of them.
void TDevForm::ShowFoundDevices()
{
    for (QStringList* list : {&FoundBrands, &FoundModels, &FoundIPs, &FoundPorts, &FoundUniqueName})
        list->clear();
    QStringList lines;
    for (const TFoundDevice& d : FSearch->Found()) {
        FoundBrands << d.Brand;
        FoundModels << d.Model;
        FoundIPs << d.Address;
        FoundPorts << d.Port;
        FoundUniqueName << d.UniqueName;
        lines << DeviceListLine(d);
    }
    ONVIFCamerasCount = static_cast<int>(FSearch->ONVIFCamerasCount());
    // Lines already shown keep their place (and a selection made while the list fills).
    for (int i = 0; i < lines.size(); ++i) {
        // With 3 rows shown and 5 devices found, the three rows get their text again and two are
        // added. With 2 found, the loop after this takes the third row off; takeItem gives up
        // ownership, hence the delete.
        if (i < ListBox1->count())
            ListBox1->item(i)->setText(lines[i]);
        else
            ListBox1->addItem(lines[i]);
    }
    while (ListBox1->count() > lines.size()) delete ListBox1->takeItem(ListBox1->count() - 1);
    // Needs the final rows and the new ONVIFCamerasCount, so it comes last.
    RefreshDeviceListFonts();
}

void TDevForm::FindAndUpdateIPsOfCamerasInLAN()
{
    FAddressUpdate->FindAndUpdateIPsOfCamerasInLAN();
}

bool TDevForm::IPsAreUpdatingNow() const
{
    return FAddressUpdate->IPsAreUpdatingNow;
}

// ---- Page "9" ----

void TDevForm::FillOutIPCamBrandsAndModelsList()
{
    // The brands are added in the order of the catalogue, so the box's index is the catalogue's
    // index, which the other methods rely on.
    ReadIPCamCatalogue();
    cmbBrands->clear();
    for (const TIPCam& brand : IPCamCatalogue) cmbBrands->addItem(brand.Brand);
    // Adding to an empty box selects its first entry, so the choice is removed again: no brand is
    // chosen yet.
    cmbBrands->setCurrentIndex(-1);
    cmbModels->clear();
    cmbModels->setEnabled(false);
}

// Offers the models of one brand without choosing one. The order is that of the catalogue entry,
// because the same index later selects from its URLs and Prefixes. An index outside the catalogue
// gives an empty list.
void TDevForm::FillModels(int brandIndex)
{
    cmbModels->clear();
    if (brandIndex >= 0 && brandIndex < IPCamCatalogue.size())
        cmbModels->addItems(IPCamCatalogue[brandIndex].Models);
    cmbModels->setCurrentIndex(-1);
    cmbModels->setEnabled(true);
}

// When the user picks a brand, its first model is taken at once, so that the path, prefix and port
// belong to the new brand.
void TDevForm::cmbBrandsChange()
{
    const int b = cmbBrands->currentIndex();
    if (b < 0 || b >= IPCamCatalogue.size() || IPCamCatalogue[b].Models.isEmpty()) return;
    FillModels(b);
    cmbModels->setCurrentIndex(0);
    cmbModelsChange();
}

// Takes the path and prefix of the selected model and derives the port from the prefix. With no
// valid brand or model selected the former values remain.
void TDevForm::cmbModelsChange()
{
    const int b = cmbBrands->currentIndex();
    const int m = cmbModels->currentIndex();
    if (b < 0 || b >= IPCamCatalogue.size() || m < 0 || m >= IPCamCatalogue[b].URLs.size()) return;
    MyIPCam_URL = IPCamCatalogue[b].URLs[m];
    MyIPCam_Prefix = IPCamCatalogue[b].Prefixes[m];
    edPort->setText(IPCamModelPort(MyIPCam_Prefix));
    // Called directly because setting the port brings the label up to date only if the port has
    // changed, while the path or the prefix may be new in any case.
    UpdateLabelStreamURL1();
}

void TDevForm::ComboBox2CloseUp()
{
    MyIPCam_Prefix = ComboBox2->currentText() + QStringLiteral("://");
    const bool onvif = MyIPCam_Prefix == QLatin1StringView("onvif://");
    // An onvif address has no path.
    if (onvif) Edit7->clear();
    const bool typedHalf = rbStreamPath->isChecked();
    SetEnabled({Edit7, lblStreamPath}, typedHalf && !onvif);
    UpdateLabelStreamURL2();
}

TIPCamAddressHalf TDevForm::AddressHalf() const
{
    return rbStreamPath->isChecked() ? TIPCamAddressHalf::Typed : TIPCamAddressHalf::Catalogue;
}

// Enables the half that is chosen and disables the other, without clearing its text, so that
// switching back finds the entries as they were.
void TDevForm::AddressHalfChange()
{
    const bool catalogue = AddressHalf() == TIPCamAddressHalf::Catalogue;
    // A new camera has no scheme yet; a typed address takes the protocol shown.
    if (!catalogue && MyIPCam_Prefix.isEmpty())
        MyIPCam_Prefix = ComboBox2->currentText() + QStringLiteral("://");
    auto label = [this](const char* name) { return findChild<QLabel*>(QString::fromLatin1(name)); };
    SetEnabled({label("lblBrandModel"), cmbBrands, label("lblSimilarModels"), label("lblIP"), edIP,
                label("lblPort"), edPort, Label57},
               catalogue);
    // Handled apart from the group above, because the models also need a selected brand.
    cmbModels->setEnabled(catalogue && cmbBrands->currentIndex() >= 0);
    const bool onvif = ComboBox2->currentText() == QLatin1StringView("onvif");
    SetEnabled({label("lblProtocol"), ComboBox2, label("lblIP2"), Edit10, label("lblPort2"), Edit11, Label45},
               !catalogue);
    SetEnabled({lblStreamPath, Edit7}, !catalogue && !onvif);
    // Just the label of the half now in use is refreshed, as the choice changes nothing in the
    // other half's fields.
    if (catalogue)
        UpdateLabelStreamURL1();
    else
        UpdateLabelStreamURL2();
}

namespace {
// Collects the entries of both halves, and Half tells which of them the address is to be made
// from. The half is a parameter and not read from the form, so that each label can show its own
// address whichever half is chosen.
TIPCamWindowEntries EntriesOf(const TDevForm& form, TIPCamAddressHalf half)
{
    TIPCamWindowEntries e;
    e.Half = half;
    e.edIP = form.edIP->text();
    e.edPort = form.edPort->text();
    e.MyIPCam_URL = form.MyIPCam_URL;
    e.Edit10 = form.Edit10->text();
    e.Edit11 = form.Edit11->text();
    e.Edit7 = form.Edit7->text();
    e.ComboBox2 = form.ComboBox2->currentText();
    // There is one prefix for the form, set by the choice of a model as well as by the protocol
    // box.
    e.MyIPCam_Prefix = form.MyIPCam_Prefix;
    e.edUserName = form.edUserName->text();
    e.edPassword = form.edPassword->text();
    return e;
}

// The text and the hint are set together, as the label may show the address cut off.
void ShowAddress(QLabel* label, const QString& address)
{
    label->setText(address);
    label->setToolTip(address);
}
}  // namespace

QString TDevForm::GetFinalIPCamURL() const
{
    // The leading :: reaches the free function, which the member of the same name hides.
    return ::GetFinalIPCamURL(EntriesOf(*this, AddressHalf()));
}

// Each label shows the address of its own half.
void TDevForm::UpdateLabelStreamURL1()
{
    ShowAddress(Label57, ::GetFinalIPCamURL(EntriesOf(*this, TIPCamAddressHalf::Catalogue)));
}

void TDevForm::UpdateLabelStreamURL2()
{
    ShowAddress(Label45, ::GetFinalIPCamURL(EntriesOf(*this, TIPCamAddressHalf::Typed)));
}

void TDevForm::SelectProtocolOfPrefix(const QString& prefix)
{
    ComboBox2->setCurrentIndex(ComboBox2->findText(prefix.chopped(std::min<qsizetype>(3, prefix.size()))));
}

// ---- Page "12" ----

void TDevForm::chCameraAuthenticationClick()
{
    // Changes only whether the fields can be used. A name and password already typed stay in them
    // when the box is cleared.
    SetEnabled({lblUserName, edUserName, lblPassword, edPassword}, chCameraAuthentication->isChecked());
}

// ---- Previews ----

void TDevForm::SetUpPreview(TCameraEngine& e) const
{
    // Passes the device and the size as the indexes of their boxes, so the boxes have to list them
    // in the order the engine uses.
    if (rbWebcam->isChecked()) {
        e.SetVideoSource(vs_VideoCaptureDevice);
        e.SetVideoDevice(cmbWebcamDevice->currentIndex());
        e.SetVideoSize(cmbWebcamResol->currentIndex());
        return;
    }
    SetUpNetworkPreview(e);
}

void TDevForm::SetUpNetworkPreview(TCameraEngine& e) const
{
    const QString address = GetFinalIPCamURL();
    e.SetVideoSource(vs_IPCamera);
    e.SetIPCameraURL(address);
    // The forced codec is set only for addresses with plain http. The empty string for the others
    // is set explicitly, since the engine is used again and could still have the setting of the
    // test before.
    e.SetPlayerForcedCodec(address.startsWith(QLatin1StringView("http://")) ? QStringLiteral("HTTP_TVG")
                                                                            : QString());
    e.SetOpenURLAsync(true);
    e.SetIPCameraSetting(ips_ConnectionTimeout, 15000);
    e.SetIPCameraSetting(ips_ReceiveTimeout, 30000);
    // The credentials count only with the box checked and a user name given. Otherwise empty ones
    // are set, so that the login of an earlier test does not stay in the engine.
    if (chCameraAuthentication->isChecked() && !edUserName->text().isEmpty())
        e.SetAuthentication(at_IPCamera, edUserName->text(), edPassword->text());
    else
        e.SetAuthentication(at_IPCamera, QString(), QString());
}

void TDevForm::StartIPTest()
{
    TCameraEngine& e = *FIPTestEngine;
    // A running test is stopped first, so that the new address is set on an engine at rest; the
    // button can be pressed repeatedly.
    e.StopPreview();
    SetUpNetworkPreview(e);
    // The object lives to the end of the method and so spans the start of the preview.
    TWaitCursor busy;
    e.StartPreview();
}

void TDevForm::StartWebcamTest()
{
    TCameraEngine& e = *FWebcamTestEngine;
    // The webcam page is reached with rbWebcam checked, so this sets up the capture device; with a
    // network camera chosen it would set up its address.
    SetUpPreview(e);
    TWaitCursor busy;
    e.StartPreview();
}

// Run when the dialog is closed in whichever way and again in the destructor, so it must work when
// nothing is playing. The previews on the tabs belong to another object, which is reached through
// the optional StopTabPreviews.
void TDevForm::StopAllPreviews()
{
    FIPTestEngine->StopPreview();
    FWebcamTestEngine->StopPreview();
    if (StopTabPreviews) StopTabPreviews();
}

QString TDevForm::BrowserAddress() const
{
    const QLineEdit* address = AddressHalf() == TIPCamAddressHalf::Catalogue ? edIP : Edit10;
    return QStringLiteral("http://") + address->text();
}

// ---- Camera and controls ----

void TDevForm::ClearAddressControls()
{
    // Brings the wizard to the state for a new camera. The data come first, then the texts, and
    // the handlers that enable or hide controls come at the end, when the values they look at are
    // final.
    edTitle->clear();
    rbNetworkCamera->setChecked(true);
    rbInList->setChecked(true);
    rbAlreadyWorking->setChecked(true);
    rbBrandModel->setChecked(true);

    FillOutIPCamBrandsAndModelsList();
    // Listed again each time, so a webcam plugged in since the last use appears. Without a
    // ListDevices function the list is empty.
    FDevices = ListDevices ? ListDevices() : QList<TCaptureDevice>();
    // The engine reads its devices in the same step, because SetUpPreview later gives it an index
    // from the box filled here.
    FWebcamTestEngine->RefreshDevicesAndCompressorsLists();
    cmbWebcamDevice->clear();
    for (const TCaptureDevice& d : FDevices) cmbWebcamDevice->addItem(d.Name);
    SelectFirstWebcam();

    // Cancelled before the lists are emptied, so that a running search does not fill them again.
    // The page is then unlocked here by hand and does not depend on OnFinished being called.
    FSearch->Cancel();
    ListBox1->clear();
    for (QStringList* list : {&FoundBrands, &FoundModels, &FoundIPs, &FoundPorts, &FoundUniqueName})
        list->clear();
    ONVIFCamerasCount = 0;
    SetSearching(false);

    MyIPCam_URL.clear();
    strUniqueDeviceName.clear();
    edIP->clear();
    // 80 is the standard port of http, the protocol selected for a new camera.
    edPort->setText(QStringLiteral("80"));
    Edit10->clear();
    Edit11->setText(QStringLiteral("80"));
    Edit7->clear();
    chCameraAuthentication->setChecked(false);
    edUserName->clear();
    edPassword->clear();
    // An empty prefix means no protocol has been settled yet. AddressHalfChange fills it from the
    // box when the typed half is chosen, and a model brings its own.
    MyIPCam_Prefix.clear();
    ComboBox2->setCurrentIndex(0);
    // Comes after the fields, because changing those writes a partial address into the labels.
    // Label57 is filled once more by AddressHalfChange below.
    ShowAddress(Label57, QString());
    ShowAddress(Label45, QString());

    // setChecked emits nothing when a button already has the wanted state, so these three are
    // called directly; otherwise the enabled and visible states might not fit.
    CameraKindChange();
    AddressHalfChange();
    chCameraAuthenticationClick();
    ShowPage(QStringLiteral("1"));
}

// Fills the controls from a stored camera in one of three ways: a webcam, a network camera with a
// typed stream path, or one chosen from the catalogue. Each way also sets the fields the other
// kinds use, so that nothing of another camera shows if the user changes the kind.
void TDevForm::AddressToControls(const TCamera& camera)
{
    edTitle->setText(camera.CustomTitle);
    if (camera.Kind == TCamera::kWebcam) {
        rbWebcam->setChecked(true);
        // A webcam that is not plugged in is not found and gives -1. No device is then selected,
        // and ControlsToAddress leaves the stored name and resolution alone.
        cmbWebcamDevice->setCurrentIndex(
            cmbWebcamDevice->findText(camera.ActualName, Qt::MatchExactly | Qt::MatchCaseSensitive));
        cmbWebcamDeviceCloseUp();
        // A stored index beyond the device's present sizes is ignored, and the first size,
        // selected by the call above, stays.
        if (camera.webcam_resolutionindex < cmbWebcamResol->count())
            cmbWebcamResol->setCurrentIndex(camera.webcam_resolutionindex);
        cmbBrands->setCurrentIndex(-1);
        cmbModels->clear();
        cmbModels->setEnabled(false);
        chCameraAuthentication->setChecked(false);
        edUserName->clear();
        edPassword->clear();
        edIP->clear();
        Edit10->clear();
        Edit7->clear();
        edPort->setText(QStringLiteral("80"));
        MyIPCam_URL.clear();
        MyIPCam_Prefix.clear();
        strUniqueDeviceName.clear();
    } else if (camera.ipcam_StreamURLisSetManually) {
        rbNetworkCamera->setChecked(true);
        chCameraAuthentication->setChecked(camera.ipcam_Authentication);
        edUserName->setText(camera.ipcam_Username);
        edPassword->setText(camera.ipcam_Password);
        MyIPCam_URL = camera.ipcam_StreamURL;
        MyIPCam_Prefix = camera.ipcam_prefix;
        SelectProtocolOfPrefix(camera.ipcam_prefix);
        edIP->setText(camera.ipcam_IP);
        // Address and port go into both halves, so the user can change from one to the other
        // without typing them again.
        Edit10->setText(camera.ipcam_IP);
        Edit7->setText(camera.ipcam_StreamURL);
        edPort->setText(camera.ipcam_Port);
        Edit11->setText(camera.ipcam_Port);
        strUniqueDeviceName.clear();
        // Gives page "1" a usable choice in case the user changes this camera to a webcam.
        SelectFirstWebcam();
        rbStreamPath->setChecked(true);
    } else {
        rbNetworkCamera->setChecked(true);
        // The name is stored as brand*model, the form in which ControlsToAddress writes it.
        // Without a star the brand is empty and the whole name is taken as the model.
        const qsizetype star = camera.ActualName.indexOf(QLatin1Char('*'));
        const QString brand = star < 0 ? QString() : camera.ActualName.left(star);
        QString model = camera.ActualName.mid(star + 1);
        // The " (" closes the name for the comparison by its beginning: "M1" becomes "M1 (", which
        // fits "M1 (v2)" but not "M10 (v2)". A name that already has a bracket is compared as it
        // is.
        if (!model.contains(QLatin1Char('('))) model += QStringLiteral(" (");
        for (int b = 0; b < IPCamCatalogue.size(); ++b) {
            if (IPCamCatalogue[b].Brand != brand) continue;
            cmbBrands->setCurrentIndex(b);
            FillModels(b);
            const TIPCam& entry = IPCamCatalogue[b];
            for (int m = 0; m < entry.Models.size(); ++m) {
                // The stream path has to be equal as well, since several models can begin alike.
                // The search goes on after a match, so of several fitting entries the last one is
                // kept.
                if (entry.Models[m].startsWith(model) && entry.URLs[m] == camera.ipcam_StreamURL) {
                    cmbModels->setCurrentIndex(m);
                    cmbModelsChange();
                }
            }
        }
        // The camera's own values are set after the search, because cmbModelsChange writes the
        // path, prefix and port of the catalogue. They also hold when no model was found, as then
        // only the brand, or nothing, is selected.
        chCameraAuthentication->setChecked(camera.ipcam_Authentication);
        edUserName->setText(camera.ipcam_Username);
        edPassword->setText(camera.ipcam_Password);
        MyIPCam_URL = camera.ipcam_StreamURL;
        MyIPCam_Prefix = camera.ipcam_prefix;
        SelectProtocolOfPrefix(camera.ipcam_prefix);
        edIP->setText(camera.ipcam_IP);
        // The typed half is prepared too, but its path is cleared below, because this camera's
        // path comes from the catalogue.
        Edit10->setText(camera.ipcam_IP);
        edPort->setText(camera.ipcam_Port);
        Edit11->setText(camera.ipcam_Port);
        Edit7->clear();
        strUniqueDeviceName = camera.ipcam_UniqueDeviceName;
        SelectFirstWebcam();
        rbBrandModel->setChecked(true);
    }
    // As in ClearAddressControls, called directly since the radio buttons and the box may not have
    // changed state.
    CameraKindChange();
    AddressHalfChange();
    chCameraAuthenticationClick();
}

// The reverse of AddressToControls, with the same three cases. Fields that do not belong to the
// chosen kind are reset, so a camera changed from network to webcam keeps no address or password.
void TDevForm::ControlsToAddress(TCamera& camera) const
{
    camera.CustomTitle = edTitle->text();
    if (rbWebcam->isChecked()) {
        camera.Kind = TCamera::kWebcam;
        // A device that is not there now keeps the camera's own.
        if (cmbWebcamDevice->currentIndex() >= 0) {
            camera.ActualName = cmbWebcamDevice->currentText();
            // A device that reports no sizes leaves the box at -1; the camera then gets 0.
            camera.webcam_resolutionindex = std::max(0, cmbWebcamResol->currentIndex());
        }
        camera.ipcam_Authentication = false;
        camera.ipcam_Username.clear();
        camera.ipcam_Password.clear();
        camera.ipcam_IP.clear();
        camera.ipcam_StreamURL.clear();
        camera.ipcam_prefix.clear();
        camera.ipcam_Port = QStringLiteral("80");
        camera.ipcam_UniqueDeviceName.clear();
        camera.ipcam_StreamURLisSetManually = false;
        return;
    }
    camera.Kind = TCamera::kNetworkCamera;
    // The name and password are stored even with the box off, so that they are there again when it
    // is switched on later.
    camera.ipcam_Authentication = chCameraAuthentication->isChecked();
    camera.ipcam_Username = edUserName->text();
    camera.ipcam_Password = edPassword->text();
    if (AddressHalf() == TIPCamAddressHalf::Typed) {
        // A typed camera has no catalogue entry, and the name is what would point to one.
        camera.ActualName.clear();
        camera.ipcam_IP = Edit10->text();
        camera.ipcam_StreamURL = Edit7->text();
        // Taken from the box and not from MyIPCam_Prefix, which the choice of a model in the other
        // half also changes.
        camera.ipcam_prefix = ComboBox2->currentText() + QStringLiteral("://");
        camera.ipcam_Port = Edit11->text();
        camera.ipcam_UniqueDeviceName.clear();
        // This flag decides which branch AddressToControls takes when the camera is opened again.
        camera.ipcam_StreamURLisSetManually = true;
        return;
    }
    // A brand or model no longer in the catalogue keeps the camera's own choice.
    if (cmbBrands->currentIndex() >= 0 && cmbModels->currentIndex() >= 0)
        camera.ActualName = cmbBrands->currentText() + QLatin1Char('*') + cmbModels->currentText();
    camera.ipcam_IP = edIP->text();
    // Path and prefix have no field of their own in this half. They come from the model chosen
    // last, or from the stored camera if none was chosen since it was loaded.
    camera.ipcam_StreamURL = MyIPCam_URL;
    camera.ipcam_prefix = MyIPCam_Prefix;
    camera.ipcam_Port = edPort->text();
    camera.ipcam_UniqueDeviceName = strUniqueDeviceName;
    camera.ipcam_StreamURLisSetManually = false;
}
