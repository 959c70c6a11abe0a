/*
 * Runs the routing check from inside a dialog and acts as the view that the check reports to.
 * Showing the window resets it and queues Activate, which hands the dialog to RunRoutingCheck;
 * RoutingStep and RoutingResult then fill the controls, and RoutingAborted passes on the Aborted
 * flag. While FChecking is set, attempts to close the window only raise that flag, unless the
 * program is ending. done() clears the flags so that the next showing starts a new check.
 */
#include "ui/RoutingForm.h"

#include "platform/Shell.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TRoutingForm::TRoutingForm(TAppContext& app, TRouting& routing, QWidget* parent)
    : QDialog(parent), FApp(app), FRouting(routing)
{
    setObjectName(QStringLiteral("RoutingForm"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setMinimumHeight(36);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    Panel3 = new QWidget(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Label2 = new QLabel(Panel3);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    Label8 = new QLabel(Panel3);
    Label8->setObjectName(QStringLiteral("Label8"));
    Label8->setText(QStringLiteral("Learn how to resolve problems with Internet connection"));
    QFont underlined = Label8->font();
    underlined.setUnderline(true);
    Label8->setFont(underlined);
    Label8->setCursor(Qt::PointingHandCursor);
    QPalette linkColour = Label8->palette();
    linkColour.setColor(QPalette::WindowText, Qt::blue);
    Label8->setPalette(linkColour);
    // A QLabel has no clicked signal, so eventFilter watches it for mouse releases.
    Label8->installEventFilter(this);
    auto* panelLayout = new QVBoxLayout(Panel3);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(Label2);
    panelLayout->addWidget(Label8);
    btnAbort = new QPushButton(this);
    btnAbort->setObjectName(QStringLiteral("btnAbort"));
    btnClose = new QPushButton(this);
    btnClose->setObjectName(QStringLiteral("btnClose"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(Panel3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnAbort);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    // The button only raises the flag; the window stays up until the check has reacted to it.
    connect(btnAbort, &QPushButton::clicked, this, [this] { Aborted = true; });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    resize(460, 260);
}

// When the routing is configured, the label's own text is the address to open, so RoutingResult
// must have put a full address there. The problem statuses take the manual's address and add a
// page, such as "?upnpfailed.html" for rsUPnPDisabled.
QString TRoutingForm::LinkTarget(int status, const QString& labelText, const QString& manualUrl)
{
    switch (status) {
        case rsConfigured:
            return labelText;
        case rsNoInternet:
            return manualUrl + QStringLiteral("?nointernet.html");
        case rsUPnPDisabled:
            return manualUrl + QStringLiteral("?upnpfailed.html");
        case rsNotVisible:
            return manualUrl + QStringLiteral("?stillnotvisible.html");
        default:
            return {};
    }
}

void TRoutingForm::Label8Click()
{
    // The status is asked for at the moment of the click, not kept from the time the result was
    // shown.
    const QString target = LinkTarget(FRouting.RoutingStatus(), Label8->text(), FApp.Branding.ManualURL);
    if (target.isEmpty()) return;
    if (OpenUrl)
        OpenUrl(target);
    else
        ShellOpen(target);
}

bool TRoutingForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Label8 && event->type() == QEvent::MouseButtonRelease) Label8Click();
    // The event is passed on, so the label still gets its normal handling.
    return QDialog::eventFilter(watched, event);
}

void TRoutingForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    auto t = [this](const char* text) { return FApp.Translate(QString::fromUtf8(text)); };
    btnClose->setText(t("Close"));
    btnAbort->setText(t("Abort"));
    setWindowTitle(t("Web Routing Wizard"));
    // No result of an earlier showing until this showing's check has one.
    RoutingBegin();
    // The check starts once the window is up, so that its first step is seen.
    QTimer::singleShot(0, this, &TRoutingForm::Activate);
}

void TRoutingForm::Activate()
{
    // The queued call may arrive after the window was closed again, or when this showing's check
    // has already been started; either way no check is run.
    if (AlreadyActivated || !isVisible()) return;
    AlreadyActivated = true;
    Aborted = false;
    // FChecking spans the whole call, so closeEvent and reject hold the window open for as long as
    // the check uses it as its view.
    FChecking = true;
    FRouting.RunRoutingCheck(*this);
    FChecking = false;
}

void TRoutingForm::RoutingBegin()
{
    // Puts the window in its running state: no result panel, and Abort in place of Close.
    // RoutingResult reverses all three.
    Panel3->hide();
    btnAbort->show();
    btnClose->hide();
}

void TRoutingForm::RoutingStep(const QString& text, int progress)
{
    Label1->setText(text);
    ProgressBar1->setValue(progress);
}

void TRoutingForm::RoutingResult(const QString& message, const QColor& colour, const QString& link,
                                 int progress)
{
    btnAbort->hide();
    btnClose->show();
    // A negative progress leaves the bar where the last step put it.
    if (progress >= 0) ProgressBar1->setValue(progress);
    QPalette p = Label2->palette();
    p.setColor(QPalette::WindowText, colour);
    Label2->setPalette(p);
    Label2->setText(message);
    // This text is also what LinkTarget returns for a configured routing, so it is more than a
    // caption.
    Label8->setText(link);
    Panel3->show();
}

// The end of the program closes every window; the check under way ends with it.
bool TRoutingForm::ProgramEnding() const
{
    return FApp.QuickExit || (FApp.MainForm && FApp.MainForm->IsClosing);
}

// While the check runs the window stays: closing it counts as Abort.
void TRoutingForm::closeEvent(QCloseEvent* event)
{
    if (FChecking && !ProgramEnding()) {
        Aborted = true;
        event->ignore();
        return;
    }
    // QDialog's handler calls reject(), which leads to done(), so closing by the title bar or by
    // btnClose also resets the flags.
    QDialog::closeEvent(event);
}

// Escape arrives here without a close event, so the test in closeEvent alone would let that key
// close the window during a check.
void TRoutingForm::reject()
{
    if (FChecking && !ProgramEnding()) {
        Aborted = true;
        return;
    }
    QDialog::reject();
}

void TRoutingForm::done(int result)
{
    // With AlreadyActivated left set, Activate would return at once at the next showing and no
    // check would run; a leftover Aborted would describe the earlier one.
    AlreadyActivated = false;
    Aborted = false;
    QDialog::done(result);
}
