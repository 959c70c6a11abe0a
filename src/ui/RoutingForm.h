#pragma once
// The "Web Routing Wizard" window: it runs the routing check when it shows and shows
// the check's steps, its progress and its result, with a link to the external address
// or to the manual's page for the problem found. Abort is looked at between steps.
// Thread: main thread.

#include "core/AppContext.h"
#include "web/Routing.h"

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

class TRoutingForm : public QDialog, public TRoutingCheckView {
    Q_OBJECT
public:
    TRoutingForm(TAppContext& app, TRouting& routing, QWidget* parent = nullptr);

    bool AlreadyActivated = false;
    bool Aborted = false;

    QLabel* Label1 = nullptr;  // the current step
    QProgressBar* ProgressBar1 = nullptr;
    QWidget* Panel3 = nullptr;  // the result
    QLabel* Label2 = nullptr;   // the result's message
    QLabel* Label8 = nullptr;   // the result's link
    QPushButton* btnAbort = nullptr;
    QPushButton* btnClose = nullptr;

    // The link's target for a status and the label's text (empty: nothing to open).
    static QString LinkTarget(int status, const QString& labelText, const QString& manualUrl);
    void Label8Click();

    std::function<bool(const QString&)> OpenUrl;  // ShellOpen unless set

    // TRoutingCheckView
    void RoutingBegin() override;
    void RoutingStep(const QString& text, int progress) override;
    void RoutingResult(const QString& message, const QColor& colour, const QString& link,
                       int progress) override;
    bool RoutingAborted() const override { return Aborted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void done(int result) override;

private:
    void Activate();
    bool ProgramEnding() const;
    TAppContext& FApp;
    TRouting& FRouting;
    bool FChecking = false;
};
