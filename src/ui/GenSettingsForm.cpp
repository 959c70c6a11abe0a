/*
 * Builds the modal general settings window in code and moves the program's settings into its
 * widgets and back. Execute drives one pass: BeginEditing copies the settings in, exec() shows the
 * window and showEvent applies the enabling rules, then FinishEditing stores or drops the edits
 * according to Tag. Work outside the widgets, such as starting the web server or running the
 * routing wizard, goes through the callable members of Hooks, which are tested before use because
 * they may be unset. The server and the port react while the window is still open, so
 * FWebWasActive remembers the server state that Cancel has to restore.
 */
#include "ui/GenSettingsForm.h"

#include "ui/RoutingForm.h"
#include "ui/WaitOffUiThread.h"
#include "ui/WebAccessPortChanger.h"
#include "web/Routing.h"

#include "core/SettingsFile.h"
#include "core/Translate.h"
#include "platform/Autostart.h"
#include "platform/Shell.h"
#include "web/WebAccess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The command table's row order is fixed: the captions in TranslateCaptions, the words in
// BeginEditing and the item(0..3, 1) reads in FinishEditing have to agree on it.
constexpr int kCommandRows = 4;
// Upper limit for the number BitBtn7Click tries when it makes up a user name.
constexpr int kMaxUserNumber = 10000;

// Labels are made without text; TranslateCaptions or the refresh methods fill them in, so a label
// added in Build needs its text set there.
QLabel* MakeLabel(QWidget* parent, const char* name, bool wrap = false)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(wrap);
    return l;
}

template <class TWidget>
TWidget* Make(QWidget* parent, const char* name)
{
    auto* w = new TWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// An up-down with its edit: the edit is the spin box's own line edit, named apart.
QSpinBox* MakeUpDown(QWidget* parent, const char* name, const char* editName, int low, int high,
                     QLineEdit*& edit)
{
    auto* s = Make<QSpinBox>(parent, name);
    s->setRange(low, high);
    // QSpinBox creates its line edit itself and keeps ownership of it; the caller's pointer is
    // just a view of that child and is valid as long as the spin box.
    edit = s->findChild<QLineEdit*>();
    edit->setObjectName(QString::fromLatin1(editName));
    return s;
}

QToolButton* MakeHelpButton(QWidget* parent, const char* name)
{
    auto* b = Make<QToolButton>(parent, name);
    b->setText(QStringLiteral("?"));
    return b;
}

QString LinkText(const QString& url)
{
    // No address gives an empty label instead of a link that leads nowhere.
    if (url.isEmpty()) return QString();
    // Escaping keeps characters such as & and quotes from breaking the markup. Both %1 places
    // receive the same text, so the visible address and the link target are equal.
    return QStringLiteral("<a href=\"%1\">%1</a>").arg(url.toHtmlEscaped());
}
}  // namespace

// The lambdas hold web by reference, so it must outlive every call made through these hooks. Just
// the members about the server and its accounts are set here; the others keep what they had.
void ConnectSettingsToWebServer(TGenSettingsHooks& hooks, TWebAccess& web)
{
    hooks.WebServerActive = [&web] { return web.Active(); };
    hooks.SetWebServerActive = [&web](bool on) { return web.SetActive(on); };
    hooks.SetWebServerPort = [&web](int port) { return web.SetPort(port); };
    hooks.PublishAccounts = [&web] { web.PublishAccounts(); };
    hooks.SetTypedAccounts = [&web](const TUser* admin, const std::vector<TUser>& users) {
        web.SetTypedAccounts(admin, users);
    };
}

// Routing, the wizard and the port dialog are captured by reference and must live as long as the
// hooks can be called.
void ConnectSettingsToRouting(TGenSettingsHooks& hooks, TRouting& routing, TRoutingForm& wizard,
                              TWebAccessPortChanger& portDialog)
{
    // The result of exec() is dropped. The form's handlers call UpdateConnectionStatusLabel after
    // the wizard and learn the outcome from RoutingStatus instead.
    hooks.RunRoutingWizard = [&wizard] { wizard.exec(); };
    hooks.AskPort = [&portDialog](int port) { return portDialog.Execute(port); };
    hooks.PortChanged = [&routing](int oldPort) { routing.PortChanged(oldPort); };
    hooks.RoutingStatus = [&routing] { return routing.RoutingStatus(); };
    hooks.RefreshAddresses = [&routing] { routing.RefreshAddresses(); };
    hooks.LocalAddress = [&routing] { return routing.LocalAddress(); };
    hooks.ExternalAddress = [&routing] { return routing.ExternalAddress(); };
}

// Build has to come before TranslateCaptions, which uses the widget pointers without testing them.
TGenSettingsForm::TGenSettingsForm(TAppContext& app, QWidget* parent) : QDialog(parent), FApp(app)
{
    setObjectName(QStringLiteral("GenSettingsForm"));
    Build();
    TranslateCaptions();
    resize(600, 470);
}

TGenSettingsForm::~TGenSettingsForm()
{
    tmpLimitedUsers.clear();
}

// The English caption is itself the text handed to Translate, so changing a literal here also
// changes what is looked up.
QString TGenSettingsForm::T(const char* text) const
{
    return FApp.Translate(QString::fromUtf8(text));
}

// Creates the widgets page by page and connects the signals last, so nothing set up here runs a
// handler. Each widget gets a parent and is deleted by Qt with the window. The tabs are added
// without titles; TranslateCaptions names them by index 0 to 4, so their order here must match.
void TGenSettingsForm::Build()
{
    auto* root = new QVBoxLayout(this);
    PageControl1 = Make<QTabWidget>(this, "PageControl1");
    root->addWidget(PageControl1);

    // General
    TabGeneral = Make<QWidget>(PageControl1, "TabGeneral");
    {
        auto* v = new QVBoxLayout(TabGeneral);
        GroupBox1 = Make<QGroupBox>(TabGeneral, "GroupBox1");
        auto* g1 = new QVBoxLayout(GroupBox1);
        CheckBox1 = Make<QCheckBox>(GroupBox1, "CheckBox1");
        CheckBox2 = Make<QCheckBox>(GroupBox1, "CheckBox2");
        g1->addWidget(CheckBox1);
        auto* indent = new QHBoxLayout;
        indent->addSpacing(20);
        indent->addWidget(CheckBox2);
        g1->addLayout(indent);
        v->addWidget(GroupBox1);
        CheckBox6 = Make<QCheckBox>(TabGeneral, "CheckBox6");
        v->addWidget(CheckBox6);
        GroupBox2 = Make<QGroupBox>(TabGeneral, "GroupBox2");
        auto* g2 = new QGridLayout(GroupBox2);
        Label21 = MakeLabel(GroupBox2, "Label21", true);
        UpDown5 = MakeUpDown(GroupBox2, "UpDown5", "Edit7", 1, 10000, Edit7);
        // Set on the inner edit and not on the spin box: typing is blocked while the arrows still
        // step the value.
        Edit7->setReadOnly(true);
        Label22 = MakeLabel(GroupBox2, "Label22");
        g2->addWidget(Label21, 0, 0, 1, 3);
        g2->addWidget(UpDown5, 1, 0);
        g2->addWidget(Label22, 1, 1);
        g2->setColumnStretch(2, 1);
        Label1 = MakeLabel(GroupBox2, "Label1");
        ComboBox1 = Make<QComboBox>(GroupBox2, "ComboBox1");
        g2->addWidget(Label1, 2, 0);
        g2->addWidget(ComboBox1, 2, 1, 1, 2);
        CheckBox7 = Make<QCheckBox>(GroupBox2, "CheckBox7");
        g2->addWidget(CheckBox7, 3, 0, 1, 3);
        v->addWidget(GroupBox2);
        v->addStretch(1);
    }
    PageControl1->addTab(TabGeneral, QString());

    // Video Recording
    TabVideo = Make<QWidget>(PageControl1, "TabVideo");
    {
        auto* v = new QVBoxLayout(TabVideo);
        GroupBox3 = Make<QGroupBox>(TabVideo, "GroupBox3");
        auto* g3 = new QHBoxLayout(GroupBox3);
        Label6 = MakeLabel(GroupBox3, "Label6", true);
        BitBtn4 = Make<QPushButton>(GroupBox3, "BitBtn4");
        g3->addWidget(Label6, 1);
        g3->addWidget(BitBtn4);
        v->addWidget(GroupBox3);
        GroupBox4 = Make<QGroupBox>(TabVideo, "GroupBox4");
        auto* g4 = new QHBoxLayout(GroupBox4);
        CheckBox5 = Make<QCheckBox>(GroupBox4, "CheckBox5");
        UpDown2 = MakeUpDown(GroupBox4, "UpDown2", "Edit2", 1, 100, Edit2);
        Label3 = MakeLabel(GroupBox4, "Label3");
        g4->addWidget(CheckBox5);
        g4->addWidget(UpDown2);
        g4->addWidget(Label3);
        g4->addStretch(1);
        v->addWidget(GroupBox4);
        GroupBox5 = Make<QGroupBox>(TabVideo, "GroupBox5");
        auto* g5 = new QHBoxLayout(GroupBox5);
        Label20 = MakeLabel(GroupBox5, "Label20");
        UpDown3 = MakeUpDown(GroupBox5, "UpDown3", "Edit14", 1, 10000, Edit14);
        Label23 = MakeLabel(GroupBox5, "Label23");
        g5->addWidget(Label20);
        g5->addWidget(UpDown3);
        g5->addWidget(Label23);
        g5->addStretch(1);
        v->addWidget(GroupBox5);
        v->addStretch(1);
    }
    PageControl1->addTab(TabVideo, QString());

    // SMS Commands
    TabSms = Make<QWidget>(PageControl1, "TabSms");
    {
        auto* g = new QGridLayout(TabSms);
        CheckBox8 = Make<QCheckBox>(TabSms, "CheckBox8");
        SpeedButton9 = MakeHelpButton(TabSms, "SpeedButton9");
        SpeedButton9->hide();
        g->addWidget(CheckBox8, 0, 0, 1, 3);
        Label26 = MakeLabel(TabSms, "Label26");
        Edit3 = Make<QLineEdit>(TabSms, "Edit3");
        g->addWidget(Label26, 1, 0);
        g->addWidget(Edit3, 1, 1);
        Label27 = MakeLabel(TabSms, "Label27");
        Edit6 = Make<QLineEdit>(TabSms, "Edit6");
        Edit6->setEchoMode(QLineEdit::Password);
        g->addWidget(Label27, 2, 0);
        g->addWidget(Edit6, 2, 1);
        BitBtn6 = Make<QPushButton>(TabSms, "BitBtn6");
        g->addWidget(BitBtn6, 2, 2);
        Label4 = MakeLabel(TabSms, "Label4");
        g->addWidget(Label4, 3, 0, 1, 3);
        ValueListEditor1 = Make<QTableWidget>(TabSms, "ValueListEditor1");
        ValueListEditor1->setColumnCount(2);
        ValueListEditor1->setRowCount(kCommandRows);
        ValueListEditor1->verticalHeader()->hide();
        ValueListEditor1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        ValueListEditor1->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
        // The items must exist before TranslateCaptions, BeginEditing and FinishEditing run, since
        // those use item(row, column) without a null test. The task column is made read-only; the
        // command column stays editable.
        for (int row = 0; row < kCommandRows; ++row) {
            auto* task = new QTableWidgetItem;
            task->setFlags(task->flags() & ~Qt::ItemIsEditable);
            ValueListEditor1->setItem(row, 0, task);
            ValueListEditor1->setItem(row, 1, new QTableWidgetItem);
        }
        // Makes room for the header and all rows without scrolling. With a header of 25 pixels and
        // rows of 30 this gives 25 + 4 * 30 + 4 = 149.
        ValueListEditor1->setMinimumHeight(
            ValueListEditor1->horizontalHeader()->sizeHint().height() +
            kCommandRows * ValueListEditor1->verticalHeader()->defaultSectionSize() + 4);
        g->addWidget(ValueListEditor1, 4, 0, 1, 3);
        Label5 = MakeLabel(TabSms, "Label5", true);
        g->addWidget(Label5, 5, 0, 1, 3);
        g->setColumnStretch(1, 1);
        g->setRowStretch(6, 1);
    }
    PageControl1->addTab(TabSms, QString());

    // Web Access
    TabWebAccess = Make<QWidget>(PageControl1, "TabWebAccess");
    {
        auto* g = new QGridLayout(TabWebAccess);
        CheckBox9 = Make<QCheckBox>(TabWebAccess, "CheckBox9");
        SpeedButton1 = MakeHelpButton(TabWebAccess, "SpeedButton1");
        g->addWidget(CheckBox9, 0, 0, 1, 3);
        g->addWidget(SpeedButton1, 0, 3, Qt::AlignRight);
        Label7 = MakeLabel(TabWebAccess, "Label7");
        Label8 = MakeLabel(TabWebAccess, "Label8");
        // Rich text turns the anchor made by LinkText into a clickable link, which arrives through
        // linkActivated.
        Label8->setTextFormat(Qt::RichText);
        g->addWidget(Label7, 1, 0);
        g->addWidget(Label8, 1, 1, 1, 3);
        CheckBox10 = Make<QCheckBox>(TabWebAccess, "CheckBox10");
        g->addWidget(CheckBox10, 2, 0, 1, 4);
        Label10 = MakeLabel(TabWebAccess, "Label10");
        Label9 = MakeLabel(TabWebAccess, "Label9");
        Label9->setTextFormat(Qt::RichText);
        g->addWidget(Label10, 3, 0);
        g->addWidget(Label9, 3, 1, 1, 3);
        Label15 = MakeLabel(TabWebAccess, "Label15");
        // A label in spite of its name: the port cannot be typed here and is changed through
        // BitBtn5Click. FinishEditing still reads the number back from this text.
        Edit9 = MakeLabel(TabWebAccess, "Edit9");
        BitBtn5 = Make<QPushButton>(TabWebAccess, "BitBtn5");
        g->addWidget(Label15, 4, 0);
        g->addWidget(Edit9, 4, 1);
        g->addWidget(BitBtn5, 4, 2);
        BitBtn3 = Make<QPushButton>(TabWebAccess, "BitBtn3");
        g->addWidget(BitBtn3, 5, 0, 1, 2);
        Label14 = MakeLabel(TabWebAccess, "Label14", true);
        g->addWidget(Label14, 6, 0, 1, 4);
        Label1111 = MakeLabel(TabWebAccess, "Label1111", true);
        Label1111->setTextFormat(Qt::RichText);
        g->addWidget(Label1111, 7, 0, 1, 4);
        // Shown or hidden together with LabelUsersPassword by UpdatePasswordNotes.
        LabelWebPassword = MakeLabel(TabWebAccess, "LabelWebPassword", true);
        LabelWebPassword->setStyleSheet(QStringLiteral("color: red"));
        g->addWidget(LabelWebPassword, 8, 0, 1, 4);
        g->setColumnStretch(3, 1);
        g->setRowStretch(9, 1);
    }
    PageControl1->addTab(TabWebAccess, QString());

    // Users
    TabUsers = Make<QWidget>(PageControl1, "TabUsers");
    {
        auto* v = new QVBoxLayout(TabUsers);
        GroupBox6 = Make<QGroupBox>(TabUsers, "GroupBox6");
        auto* g6 = new QGridLayout(GroupBox6);
        Label12 = MakeLabel(GroupBox6, "Label12");
        Edit12 = Make<QLineEdit>(GroupBox6, "Edit12");
        Label13 = MakeLabel(GroupBox6, "Label13");
        Edit13 = Make<QLineEdit>(GroupBox6, "Edit13");
        Edit13->setEchoMode(QLineEdit::Password);
        SpeedButton2 = MakeHelpButton(GroupBox6, "SpeedButton2");
        g6->addWidget(Label12, 0, 0);
        g6->addWidget(Edit12, 0, 1);
        g6->addWidget(SpeedButton2, 0, 2);
        g6->addWidget(Label13, 1, 0);
        g6->addWidget(Edit13, 1, 1);
        LabelUsersPassword = MakeLabel(GroupBox6, "LabelUsersPassword", true);
        LabelUsersPassword->setStyleSheet(QStringLiteral("color: red"));
        g6->addWidget(LabelUsersPassword, 2, 0, 1, 3);
        v->addWidget(GroupBox6);
        GroupBox7 = Make<QGroupBox>(TabUsers, "GroupBox7");
        auto* g7 = new QGridLayout(GroupBox7);
        ListBox1 = Make<QListWidget>(GroupBox7, "ListBox1");
        // The list spans rows 0 to 5 beside the edits and buttons; row 4 takes the spare height
        // and keeps the buttons at the bottom.
        g7->addWidget(ListBox1, 0, 0, 6, 1);
        Label17 = MakeLabel(GroupBox7, "Label17");
        Edit10 = Make<QLineEdit>(GroupBox7, "Edit10");
        Label18 = MakeLabel(GroupBox7, "Label18");
        Edit11 = Make<QLineEdit>(GroupBox7, "Edit11");
        Edit11->setEchoMode(QLineEdit::Password);
        g7->addWidget(Label17, 0, 1);
        g7->addWidget(Edit10, 1, 1);
        g7->addWidget(Label18, 2, 1);
        g7->addWidget(Edit11, 3, 1);
        auto* buttons = new QHBoxLayout;
        BitBtn7 = Make<QPushButton>(GroupBox7, "BitBtn7");
        BitBtn8 = Make<QPushButton>(GroupBox7, "BitBtn8");
        buttons->addWidget(BitBtn7);
        buttons->addWidget(BitBtn8);
        g7->addLayout(buttons, 5, 1);
        Label24 = MakeLabel(GroupBox7, "Label24", true);
        g7->addWidget(Label24, 6, 0, 1, 2);
        g7->setRowStretch(4, 1);
        g7->setColumnStretch(0, 1);
        g7->setColumnStretch(1, 1);
        v->addWidget(GroupBox7, 1);
    }
    PageControl1->addTab(TabUsers, QString());

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    BitBtn1 = Make<QPushButton>(this, "BitBtn1");
    BitBtn2 = Make<QPushButton>(this, "BitBtn2");
    BitBtn1->setDefault(true);
    bottom->addWidget(BitBtn1);
    bottom->addWidget(BitBtn2);
    root->addLayout(bottom);

    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) { CheckBox2->setEnabled(on); });
    // CheckBox8 and CheckBox10 are connected twice on purpose. toggled also fires for setChecked,
    // so the enabling rules follow changes made by code; clicked fires for the user alone, so the
    // warning and the wizard do not appear when BeginEditing loads the settings.
    connect(CheckBox8, &QCheckBox::toggled, this, &TGenSettingsForm::CheckBox8Change);
    connect(CheckBox8, &QCheckBox::clicked, this, &TGenSettingsForm::CheckBox8Clicked);
    connect(CheckBox9, &QCheckBox::toggled, this, &TGenSettingsForm::CheckBox9Change);
    connect(CheckBox10, &QCheckBox::toggled, this, &TGenSettingsForm::CheckBox10Change);
    connect(CheckBox10, &QCheckBox::clicked, this, &TGenSettingsForm::CheckBox10Clicked);
    // Fires for both columns and for setText from code, which is why the handler guards itself
    // against re-entry.
    connect(ValueListEditor1, &QTableWidget::itemChanged, this,
            &TGenSettingsForm::ValueListEditor1StringsChange);
    connect(BitBtn4, &QPushButton::clicked, this, [this] {
        // Hooks are looked up at click time, so they can be assigned after the form has been
        // constructed.
        if (Hooks.ConfigureCodec) Hooks.ConfigureCodec();
    });
    connect(BitBtn6, &QPushButton::clicked, this, &TGenSettingsForm::BitBtn6Click);
    connect(BitBtn3, &QPushButton::clicked, this, [this] {
        if (Hooks.RunRoutingWizard) Hooks.RunRoutingWizard();
        UpdateConnectionStatusLabel();
    });
    connect(BitBtn5, &QPushButton::clicked, this, &TGenSettingsForm::BitBtn5Click);
    // The "#users" target is no web address, so the link is handled inside the window and the
    // target is ignored.
    connect(Label1111, &QLabel::linkActivated, this, [this] { PageControl1->setCurrentWidget(TabUsers); });
    connect(Label8, &QLabel::linkActivated, this, &TGenSettingsForm::OpenUrl);
    connect(Label9, &QLabel::linkActivated, this, &TGenSettingsForm::OpenUrl);
    connect(SpeedButton1, &QToolButton::clicked, this,
            [this] { OpenUrl(FApp.Branding.ManualURL + QStringLiteral("?webaccess.html")); });
    connect(SpeedButton2, &QToolButton::clicked, this,
            [this] { OpenUrl(FApp.Branding.ManualURL + QStringLiteral("?users2.html")); });
    // Looks the addresses up when the tab comes to the front. A window that opens directly on this
    // tab changes no tab, so showEvent covers that case.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        if (PageControl1->currentWidget() == TabWebAccess) RefreshWebAccessTab();
    });
    // itemClicked is needed besides currentRowChanged because a click on the row that is already
    // current changes no row but should still reload the edits.
    connect(ListBox1, &QListWidget::itemClicked, this, &TGenSettingsForm::ListBoxToEdits);
    connect(ListBox1, &QListWidget::currentRowChanged, this, &TGenSettingsForm::ListBoxToEdits);
    connect(Edit10, &QLineEdit::textChanged, this, &TGenSettingsForm::EditsChange);
    connect(Edit11, &QLineEdit::textChanged, this, &TGenSettingsForm::EditsChange);
    connect(Edit12, &QLineEdit::textChanged, this, &TGenSettingsForm::PublishTypedAccounts);
    connect(Edit13, &QLineEdit::textChanged, this, [this] {
        // Runs even while BeginEditing fills the field, since the notes depend on the text itself;
        // PublishTypedAccounts holds back on its own through UpdatingEdits.
        UpdatePasswordNotes();
        PublishTypedAccounts();
    });
    connect(BitBtn7, &QPushButton::clicked, this, &TGenSettingsForm::BitBtn7Click);
    connect(BitBtn8, &QPushButton::clicked, this, &TGenSettingsForm::BitBtn8Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TGenSettingsForm::BitBtn1Click);
    // Tag stays 0 on this path, which FinishEditing takes as cancelled.
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

// Sets the fixed texts in the current language. It runs from the constructor and again from each
// BeginEditing, so it must stay repeatable: it replaces texts and adds no items.
void TGenSettingsForm::TranslateCaptions()
{
    const QString title = FApp.Branding.AppTitle;
    setWindowTitle(T("Settings"));
    PageControl1->setTabText(0, T("General"));
    PageControl1->setTabText(1, T("Video Recording"));
    PageControl1->setTabText(2, T("SMS Commands"));
    PageControl1->setTabText(3, T("Web Access"));
    PageControl1->setTabText(4, T("Users"));

    GroupBox1->setTitle(T("Autostart"));
    // FormatS puts the program title in place of %s after the translation, so the translated
    // sentence has to keep its %s.
    CheckBox1->setText(FormatS(T("Run %s when Windows starts"), {title}));
    CheckBox2->setText(T("... and minimize to tray"));
    CheckBox6->setText(
        T("When the program is minimized and the motion is detected, then maximize the program"));
    GroupBox2->setTitle(T("Other"));
    Label21->setText(
        T("Minimum interval between video recordings, sending emails, triggered by motion detection"));
    Label22->setText(T("minutes"));
    Label1->setText(T("Language:"));
    CheckBox7->setText(T("Display title of camera"));

    GroupBox3->setTitle(T("Video Quality"));
    Label6->setText(T("Click this button to configure xVid encoder:"));
    BitBtn4->setText(T("Configure Codec..."));
    GroupBox4->setTitle(T("Autoclean"));
    CheckBox5->setText(T("Auto delete videos/snapshots  older than"));
    Label3->setText(T("days"));
    GroupBox5->setTitle(T("Video splitting"));
    Label20->setText(T("Create new file when video exceeds"));
    Label23->setText(T("minutes"));

    CheckBox8->setText(FormatS(T("Control %s by sending SMS commands"), {title}));
    Label26->setText(T("User name:"));
    Label27->setText(T("API Key:"));
    Label4->setText(T("SMS Commands:"));
    ValueListEditor1->setHorizontalHeaderLabels({T("Task"), T("Command")});
    const char* tasks[kCommandRows] = {"Disable monitoring on camera(s)", "Enable monitoring on camera(s)",
                                       "Check status of camera(s)",
                                       "Take snapshots with camera(s), and send to my email"};
    // Each setText fires itemChanged and so runs ValueListEditor1StringsChange, which inspects the
    // command column and ignores these task names.
    for (int row = 0; row < kCommandRows; ++row) ValueListEditor1->item(row, 0)->setText(T(tasks[row]));
    Label5->setText(T(
        "Format of SMS (without quotes): \"COMMAND CAMERA_NAME1, CAMERA_NAME2, etc.\"  to apply to specific "
        "cameras. Or simply \"COMMAND\" - to all cameras. Example: \"OFF my IP camera\""));
    BitBtn6->setText(T("Test Connection"));

    CheckBox9->setText(FormatS(T("Allow access to %s from the local network"), {title}));
    CheckBox10->setText(FormatS(T("Allow access to %s from the Internet"), {title}));
    Label7->setText(T("Local Network:"));
    Label10->setText(T("Internet:"));
    Label15->setText(T("Access port:"));
    BitBtn5->setText(T("Change..."));
    BitBtn3->setText(T("Run Web Routing Wizard"));
    // The translated sentence contains quotes and ">>", so it is escaped before being placed
    // inside the anchor; ">>" becomes "&gt;&gt;" in the source and is shown as ">>".
    Label1111->setText(QStringLiteral("<a href=\"#users\">%1</a>")
                           .arg(T("WARNING! When you try to access from the browser, you need to log in. The "
                                  "user name and password are set on the tab \"Users\" >>")
                                    .toHtmlEscaped()));
    const QString needsPassword =
        T("Web access needs an administrator password: the web server refuses an empty one.");
    LabelWebPassword->setText(needsPassword);
    LabelUsersPassword->setText(needsPassword);

    GroupBox6->setTitle(T("Admin User"));
    Label12->setText(T("Username:"));
    Label13->setText(T("Password:"));
    GroupBox7->setTitle(T("Standard Users"));
    Label17->setText(T("Selected user name:"));
    Label18->setText(T("Selected password:"));
    BitBtn7->setText(T("Add User"));
    BitBtn8->setText(T("Remove User"));
    Label24->setText(T(
        "Unlike the Administrator, the Standard users can only observe. Settings are not available for them. "
        "To switch program to Standard Account, go to File -> Switch User."));

    BitBtn1->setText(T("OK"));
    BitBtn2->setText(T("Cancel"));
}

bool TGenSettingsForm::WebActive() const
{
    return Hooks.WebServerActive && Hooks.WebServerActive();
}

bool TGenSettingsForm::SetWebActive(bool on)
{
    // Without a server, switching off counts as done and switching on as failed: the result is
    // true for false and false for true.
    if (!Hooks.SetWebServerActive) return !on;
    return Hooks.SetWebServerActive(on);
}

// A set hook replaces the shell call completely; an empty address is dropped before either is
// reached.
void TGenSettingsForm::OpenUrl(const QString& url)
{
    if (url.isEmpty()) return;
    if (Hooks.OpenUrl)
        Hooks.OpenUrl(url);
    else
        ShellOpen(url);
}

// Loads the settings into the widgets before the window is shown. With keepTab the page selected
// last stays in front; otherwise the General page is chosen. The language list is left to
// showEvent.
void TGenSettingsForm::BeginEditing(bool keepTab)
{
    const TGlobalSettings& s = FApp.Settings;
    TranslateCaptions();
    // While this is set, EditsChange and PublishTypedAccounts return at once. Without it, setting
    // the admin name would publish the new name together with the password still in the other
    // field.
    UpdatingEdits = true;
    CheckBox1->setChecked(s.AutostartWithWindows);
    CheckBox2->setChecked(s.HideToTrayOnAutostart);
    CheckBox6->setChecked(s.MaximizeAppOnDetection);
    UpDown5->setValue(s.MinimumDelayBetweenEmailSMSAndRecording_min);
    CheckBox7->setChecked(s.CameraTitleOverlay);
    CheckBox5->setChecked(s.AutoDeleteOldRecordings);
    UpDown2->setValue(s.AutoDeleteOlderThen_Days);
    UpDown3->setValue(s.VideoSplit_min);
    CheckBox8->setChecked(s.SMS_ControlEnabled);
    Edit3->setText(s.SMS_Username);
    Edit6->setText(s.SMS_APIKey);
    const QString words[kCommandRows] = {s.SMS_Command_DisableDetection, s.SMS_Command_EnableDetection,
                                         s.SMS_Command_CheckStatus, s.SMS_Command_MakeSnapshot};
    // A stored word that is reserved is caught here too: setText fires itemChanged, and the
    // handler warns and empties the cell.
    for (int row = 0; row < kCommandRows; ++row) ValueListEditor1->item(row, 1)->setText(words[row]);
    // The boxes are set without their handlers: the showing applies their rules.
    {
        // Unblocked, ticking CheckBox9 would start the server at this point, before FWebWasActive
        // is recorded below.
        const QSignalBlocker b9(CheckBox9);
        const QSignalBlocker b10(CheckBox10);
        CheckBox9->setChecked(s.WebAccess_AllowAccessFromLAN);
        CheckBox10->setChecked(s.WebAccess_AllowAccessFromWeb);
    }
    Edit9->setText(QString::number(s.WebAccess_Port));
    if (!keepTab) PageControl1->setCurrentWidget(TabGeneral);
    // Taken before showEvent, whose rules may start the server. Recorded any later, it could hold
    // the state the window itself caused, and Cancel would not undo it.
    FWebWasActive = WebActive();

    // A working copy, so that Cancel leaves the saved users alone. Its index equals the row in
    // ListBox1; each method that adds or removes a user has to change both.
    tmpLimitedUsers = s.LimitedUsers;
    ListBox1->clear();
    for (const TUser& u : tmpLimitedUsers) ListBox1->addItem(u.Username);
    Edit10->clear();
    Edit11->clear();
    Edit12->setText(s.AdminUser.Username);
    Edit13->setText(s.AdminUser.Password);
    UpdatingEdits = false;
    // One call with the complete set, now that the flag is down and both admin fields are filled.
    PublishTypedAccounts();
}

void TGenSettingsForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each showing starts as not confirmed. Escape and the close button do not set Tag, so a 1
    // from an earlier OK would otherwise save the edits.
    Tag = 0;
    {
        const QSignalBlocker block(ComboBox1);
        // The window can be shown more than once, so the list is rebuilt and not added to. The
        // combo index is the language number, here and in FinishEditing.
        ComboBox1->clear();
        for (int i = 0; i < FApp.Translations.LanguageCount(); ++i)
            ComboBox1->addItem(FApp.Translations.DisplayName(i));
        ComboBox1->setCurrentIndex(FApp.Settings.Language);
    }
    CheckBox2->setEnabled(CheckBox1->isChecked());
    CheckBox8Change();
    // CheckBox10 comes before CheckBox9 on purpose. Should the settings hold LAN off and Internet
    // on, this call ticks LAN as well; in the reverse order CheckBox9Change would see LAN off and
    // clear the Internet box.
    CheckBox10Change();
    CheckBox9Change();
    ApplyUserEnabling();
    // BeginEditing has just refilled the list, which leaves no row current; the first user is
    // selected so that the edits show something. With no users the edits stay empty and disabled.
    if (ListBox1->count() > 0 && ListBox1->currentRow() < 0) {
        ListBox1->setCurrentRow(0);
        ListBoxToEdits();
    }
    if (PageControl1->currentWidget() == TabWebAccess) RefreshWebAccessTab();
}

// exec() blocks until the window closes. FinishEditing then runs for every way of closing and
// tells them apart by Tag.
void TGenSettingsForm::Execute(bool keepTab)
{
    BeginEditing(keepTab);
    exec();
    FinishEditing();
}

void TGenSettingsForm::BitBtn1Click()
{
    // The actual saving waits for FinishEditing, after exec() has returned.
    Tag = 1;
    accept();
}

void TGenSettingsForm::FinishEditing()
{
    // Placed before the Tag test so that both OK and Cancel replace the typed accounts with a null
    // admin and an empty list.
    if (Hooks.SetTypedAccounts) Hooks.SetTypedAccounts(nullptr, {});
    if (Tag != 1) {
        // Undoes a start made by the check boxes. If the server was off at opening and ticking
        // CheckBox9 started it, true differs from false and it is switched off again; an unchanged
        // state causes no call.
        if (WebActive() != FWebWasActive) SetWebActive(FWebWasActive);
        return;
    }
    TGlobalSettings& s = FApp.Settings;
    // Kept for the comparison after saving, because the setting itself is overwritten a few lines
    // below.
    const int oldLanguage = s.Language;
    s.AutostartWithWindows = CheckBox1->isChecked();
    s.HideToTrayOnAutostart = CheckBox2->isChecked();
    s.MaximizeAppOnDetection = CheckBox6->isChecked();
    s.MinimumDelayBetweenEmailSMSAndRecording_min = UpDown5->value();
    // An empty language list has index -1; the old language is kept then.
    if (ComboBox1->currentIndex() >= 0) s.Language = ComboBox1->currentIndex();
    s.CameraTitleOverlay = CheckBox7->isChecked();
    s.AutoDeleteOldRecordings = CheckBox5->isChecked();
    s.AutoDeleteOlderThen_Days = UpDown2->value();
    s.SMS_ControlEnabled = CheckBox8->isChecked();
    s.SMS_Username = Edit3->text();
    s.SMS_APIKey = Edit6->text();
    // Rows 0 to 3 in the order BeginEditing filled them: disable, enable, status, snapshot.
    s.SMS_Command_DisableDetection = ValueListEditor1->item(0, 1)->text();
    s.SMS_Command_EnableDetection = ValueListEditor1->item(1, 1)->text();
    s.SMS_Command_CheckStatus = ValueListEditor1->item(2, 1)->text();
    s.SMS_Command_MakeSnapshot = ValueListEditor1->item(3, 1)->text();
    s.WebAccess_AllowAccessFromLAN = CheckBox9->isChecked();
    s.WebAccess_AllowAccessFromWeb = CheckBox10->isChecked();
    // The label holds the port that BitBtn5Click last wrote there, which is the one already in the
    // settings.
    s.WebAccess_Port = Edit9->text().toInt();

    // A server that cannot start stops here with its own message; nothing is saved.
    const bool wantWeb = s.WebAccess_AllowAccessFromLAN || s.WebAccess_AllowAccessFromWeb;
    // Calls the server just when its state differs from the wish. This is also where unticking
    // both boxes takes effect, since CheckBox9Change starts the server but does not stop it.
    if (WebActive() != wantWeb && !SetWebActive(wantWeb)) return;

    s.AdminUser = TUser{Edit12->text(), Edit13->text()};
    s.LimitedUsers = tmpLimitedUsers;
    s.VideoSplit_min = UpDown3->value();
    if (Hooks.PublishAccounts) Hooks.PublishAccounts();

    // Comes after the age limit has been stored above, so that a clean-up begun by this OK can go
    // by the new number of days.
    if (s.AutoDeleteOldRecordings && Hooks.DeleteOldRecordings) Hooks.DeleteOldRecordings();
    if (Hooks.SetAutostart)
        Hooks.SetAutostart(s.AutostartWithWindows, s.HideToTrayOnAutostart);
    else
        SetAutostart(FApp.Branding.AppTitle, s.AutostartWithWindows, s.HideToTrayOnAutostart,
                     QCoreApplication::applicationFilePath());
    SaveSettings(FApp);
    if (Hooks.UpdateTitleOverlayOnCameras) Hooks.UpdateTitleOverlayOnCameras();

    // The settings are saved before this point because the new process is started while this one
    // is still running and has to find the new language. The question is asked just when the
    // language number really changed.
    if (s.Language != oldLanguage &&
        FApp.Dialogs->Ask(TDialogKind::Confirmation,
                          T("In order to change the language the program should be restarted.") +
                              QLatin1Char('\n') + T("Restart it now?"))) {
        const QString program = QCoreApplication::applicationFilePath();
        if (Hooks.StartProgram)
            Hooks.StartProgram(program);
        else
            ShellStartProgram(program);
        // Set before the main window is told to close, so that the flag is already up while the
        // closing runs.
        FApp.QuickExit = true;
        if (FApp.CloseMainWindow) FApp.CloseMainWindow();
    }
    FApp.AddMessage(T("General settings are changed."));
}

// Hands the hook the accounts as they stand in the fields, before OK. The admin object is local,
// so the hook gets a pointer that is valid for the duration of the call.
void TGenSettingsForm::PublishTypedAccounts()
{
    if (UpdatingEdits || !Hooks.SetTypedAccounts) return;
    const TUser admin{Edit12->text(), Edit13->text()};
    Hooks.SetTypedAccounts(&admin, tmpLimitedUsers);
}

void TGenSettingsForm::UpdatePasswordNotes()
{
    // An empty admin password matters just while web access is wanted. With LAN ticked and the
    // field empty both notes appear; the first typed character hides them, as Edit13's textChanged
    // leads here.
    const bool show = (CheckBox9->isChecked() || CheckBox10->isChecked()) && Edit13->text().isEmpty();
    LabelWebPassword->setVisible(show);
    LabelUsersPassword->setVisible(show);
}

// SMS ------------------------------------------------------------------------

void TGenSettingsForm::CheckBox8Change()
{
    // CheckBox8 itself is left out of the list, or the user could not switch the feature on again.
    const bool on = CheckBox8->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{Label26, Edit3, Label27, Edit6, Label4,
                                                      ValueListEditor1, Label5, BitBtn6})
        w->setEnabled(on);
}

void TGenSettingsForm::CheckBox8Clicked()
{
    // Unticking needs no explanation; the warning and the manual page belong to switching on.
    if (!CheckBox8->isChecked()) return;
    FApp.Dialogs->Message(TDialogKind::Warning,
                          T("Please learn how to control program by sending SMS commands."));
    OpenUrl(FApp.Branding.ManualURL + QStringLiteral("?smscommands.html"));
}

bool TGenSettingsForm::IsReservedSmsWord(const QString& word)
{
    static const QStringList reserved = {QStringLiteral("stop"),        QStringLiteral("stopall"),
                                         QStringLiteral("unsubscribe"), QStringLiteral("quit"),
                                         QStringLiteral("cancel"),      QStringLiteral("end")};
    // Case and surrounding spaces do not matter: " Stop " becomes "stop" and is reserved. The
    // whole word has to match, so "stop now" is allowed.
    return reserved.contains(word.trimmed().toLower());
}

void TGenSettingsForm::ValueListEditor1StringsChange()
{
    // Emptying a cell below fires itemChanged and would call this method again, in the middle of
    // its loop. The flag makes that nested call return at once.
    if (FCheckingWords) return;
    FCheckingWords = true;
    // The handler takes no cell from the signal, so it looks through all rows; more than one
    // reserved word gives one message each.
    for (int row = 0; row < kCommandRows; ++row) {
        QTableWidgetItem* cell = ValueListEditor1->item(row, 1);
        if (!cell || !IsReservedSmsWord(cell->text())) continue;
        FApp.Dialogs->Message(
            TDialogKind::Warning,
            T("You cannot use the commands \"STOP\", \"STOPALL\", \"UNSUBSCRIBE\", \"END\", "
              "\"QUIT\" or \"CANCEL\", because they are reserved by TextMagic system, and is "
              "used to unsubscribe from sms."));
        // The word is removed and the old one is not brought back, so the user has to type
        // another.
        cell->setText(QString());
    }
    FCheckingWords = false;
}

void TGenSettingsForm::BitBtn6Click()
{
    // Tests the name and key as typed, so they can be tried before OK saves them. An unset hook
    // falls back to the library call.
    TestSmsConnection(FApp, Edit3->text(), Edit6->text(), this,
                      Hooks.GetSms ? Hooks.GetSms : GetSmsThroughLibrary);
}

// Web access -----------------------------------------------------------------

void TGenSettingsForm::CheckBox9Change()
{
    const bool on = CheckBox9->isChecked();
    // Web access starts while the window is open. The port is set first, so that the server starts
    // with the one in the settings. If it is already running, neither call is made.
    if (on && !WebActive()) {
        if (Hooks.SetWebServerPort) Hooks.SetWebServerPort(FApp.Settings.WebAccess_Port);
        SetWebActive(true);
    }
    // Internet access depends on LAN access. Clearing the box runs CheckBox10Change, which finds
    // both boxes off and therefore does not tick LAN again.
    if (!on && CheckBox10->isChecked()) CheckBox10->setChecked(false);
    Label7->setEnabled(on);
    Label8->setEnabled(on);
    Label1111->setEnabled(on || CheckBox10->isChecked());
    UpdatePasswordNotes();
}

void TGenSettingsForm::CheckBox10Change()
{
    // The counterpart of the rule in CheckBox9Change: Internet access brings LAN access with it.
    // The nested CheckBox9Change sees LAN on, starts the server if needed and leaves this box
    // alone, so the two handlers do not chase each other.
    if (CheckBox10->isChecked() && !CheckBox9->isChecked()) CheckBox9->setChecked(true);
    const bool both = CheckBox9->isChecked() && CheckBox10->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{Label10, Label9, Label14, BitBtn3}) w->setEnabled(both);
    Label1111->setEnabled(CheckBox9->isChecked() || CheckBox10->isChecked());
    UpdatePasswordNotes();
}

void TGenSettingsForm::CheckBox10Clicked()
{
    // On a click Qt emits toggled before clicked, so CheckBox10Change has already ticked LAN and
    // asked the server to start when the wizard opens.
    if (CheckBox10->isChecked() && Hooks.RunRoutingWizard) {
        Hooks.RunRoutingWizard();
        UpdateConnectionStatusLabel();
    }
}

void TGenSettingsForm::UpdateConnectionStatusLabel()
{
    // Without routing the label reads as not configured. The text and the colour come from the
    // same number, so they cannot disagree.
    const int status = Hooks.RoutingStatus ? Hooks.RoutingStatus() : rsNotConfigured;
    Label14->setText(FApp.Translate(RoutingStatusText(status)));
    // palette() gives a read-only reference, so a copy is changed and set back; the label's other
    // colours are kept.
    QPalette p = Label14->palette();
    p.setColor(QPalette::WindowText, RoutingStatusColour(status));
    Label14->setPalette(p);
}

// Brings the status line and both address links up to date. It runs when the tab is selected, when
// the window opens on it and after the port button, so it must be repeatable.
void TGenSettingsForm::RefreshWebAccessTab()
{
    UpdateConnectionStatusLabel();
    if (Hooks.RefreshAddresses) RunOffTheUiThread(this, Hooks.RefreshAddresses);
    // Taken from the settings and not from the label, because BitBtn5Click writes a new port there
    // at once.
    const int port = FApp.Settings.WebAccess_Port;
    auto address = [port](const std::function<QString()>& hook) {
        // An unset hook and an unknown host both end as an empty text, so that no address
        // consisting of a port alone is built.
        const QString host = hook ? hook() : QString();
        if (host.isEmpty()) return QString();
        return WebAddress(host, port);
    };
    Label8->setText(LinkText(address(Hooks.LocalAddress)));
    Label9->setText(LinkText(address(Hooks.ExternalAddress)));
}

void TGenSettingsForm::BitBtn5Click()
{
    const int oldPort = FApp.Settings.WebAccess_Port;
    // Empty when the port dialog gives no answer or no hook is set; that and an unchanged number
    // both skip the whole block.
    const std::optional<int> port = Hooks.AskPort ? Hooks.AskPort(oldPort) : std::nullopt;
    if (port && *port != oldPort) {
        // The old port is passed along by value because the settings hold the new one from the
        // next statement on.
        if (Hooks.PortChanged) RunOffTheUiThread(this, [this, oldPort] { Hooks.PortChanged(oldPort); });
        // Written at once and not on OK: RefreshWebAccessTab and CheckBox9Change read the port
        // from the settings while the window is open.
        FApp.Settings.WebAccess_Port = *port;
        if (Hooks.SetWebServerPort) Hooks.SetWebServerPort(*port);
        // With Internet access ticked the wizard runs again, now that the port differs from the
        // one it last worked with.
        if (CheckBox10->isChecked() && Hooks.RunRoutingWizard) {
            Hooks.RunRoutingWizard();
            UpdateConnectionStatusLabel();
        }
    }
    // FinishEditing stores the number found in this label. After a change from 8080 to 9090, a
    // label left at 8080 would put the old port back on OK.
    Edit9->setText(QString::number(FApp.Settings.WebAccess_Port));
    RefreshWebAccessTab();
}

// Standard users ---------------------------------------------------------------

void TGenSettingsForm::ApplyUserEnabling()
{
    // With an empty list there is nothing to edit or remove; the Add button is not in the list
    // below and stays usable.
    const bool any = ListBox1->count() > 0;
    for (QWidget* w : std::initializer_list<QWidget*>{Edit10, Edit11, Label17, Label18, BitBtn8})
        w->setEnabled(any);
}

void TGenSettingsForm::ListBoxToEdits()
{
    ApplyUserEnabling();
    const int row = ListBox1->currentRow();
    // BeginEditing can reach this method with the flag already set, as clearing the list may
    // change the current row. Restoring the earlier value, and not false, keeps its guard up.
    const bool wasUpdating = UpdatingEdits;
    UpdatingEdits = true;
    // The row is -1 when nothing is selected, and size() is unsigned; the cast keeps the
    // comparison between signed numbers. Without a valid row both edits are emptied.
    if (row >= 0 && row < static_cast<int>(tmpLimitedUsers.size())) {
        Edit10->setText(tmpLimitedUsers[row].Username);
        Edit11->setText(tmpLimitedUsers[row].Password);
    } else {
        Edit10->clear();
        Edit11->clear();
    }
    UpdatingEdits = wasUpdating;
}

void TGenSettingsForm::EditsChange()
{
    // Text set by ListBoxToEdits or BeginEditing is no user input. Without this test, loading a
    // row would write its new name together with the previous row's password.
    if (UpdatingEdits) return;
    const int row = ListBox1->currentRow();
    if (row < 0 || row >= static_cast<int>(tmpLimitedUsers.size())) return;
    // Either edit rewrites the whole record, and the list row then takes the new name, so the list
    // and the working copy stay in step with each key typed.
    tmpLimitedUsers[row] = TUser{Edit10->text(), Edit11->text()};
    ListBox1->item(row)->setText(Edit10->text());
    PublishTypedAccounts();
}

void TGenSettingsForm::BitBtn7Click()
{
    // Takes the lowest free number: with user1 and user3 present the new one is user2. If all
    // names up to the limit are taken, the loop ends and nothing is added.
    for (int n = 1; n <= kMaxUserNumber; ++n) {
        const QString name = QStringLiteral("user%1").arg(n);
        const bool taken = std::any_of(tmpLimitedUsers.begin(), tmpLimitedUsers.end(),
                                       [&](const TUser& u) { return u.Username == name; });
        if (taken) continue;
        // The record goes in before the row is selected, because selecting runs ListBoxToEdits,
        // which reads tmpLimitedUsers at that row. The password starts empty.
        tmpLimitedUsers.push_back(TUser{name, QString()});
        ListBox1->addItem(name);
        ListBox1->setCurrentRow(ListBox1->count() - 1);
        ListBoxToEdits();
        PublishTypedAccounts();
        return;
    }
}

void TGenSettingsForm::BitBtn8Click()
{
    const int row = ListBox1->currentRow();
    if (row < 0 || row >= static_cast<int>(tmpLimitedUsers.size())) return;
    // Asked before anything changes, so a refusal leaves the list and the working copy untouched.
    if (!FApp.Dialogs->Ask(TDialogKind::Confirmation,
                           FormatS(T("Remove user %s?"), {tmpLimitedUsers[row].Username})))
        return;
    tmpLimitedUsers.erase(tmpLimitedUsers.begin() + row);
    {
        // takeItem can move the current row. With signals on, ListBoxToEdits would run while the
        // list and tmpLimitedUsers are still out of step.
        const QSignalBlocker block(ListBox1);
        // takeItem hands the item over to the caller, which then has to delete it.
        delete ListBox1->takeItem(row);
        // Selects the user that moved up, or the new last one. Removing row 2 of three gives
        // min(2, 1) = 1; removing the single user gives min(0, -1) = -1, which means no selection.
        ListBox1->setCurrentRow(std::min(row, ListBox1->count() - 1));
    }
    // Called by hand because the row change above was silenced. For row -1 it empties the edits
    // and disables them along with the Remove button.
    ListBoxToEdits();
    PublishTypedAccounts();
}
