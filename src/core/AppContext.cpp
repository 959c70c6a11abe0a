#include "core/AppContext.h"

#include "core/Log.h"
#include "platform/Folders.h"

#include <stdexcept>

namespace {
TAppContext* gApp = nullptr;
}

TAppContext::TAppContext() : MainForm(&FOwnState), FOwnDialogs(std::make_unique<TUnattendedDialogs>())
{
    Dialogs = FOwnDialogs.get();
    Branding = TBranding::Defaults();
    ProgramFolder = ExecutableFolder();
}

TAppContext::~TAppContext()
{
    if (gApp == this) gApp = nullptr;
}

TAppContext& App()
{
    if (!gApp) throw std::logic_error("no application context installed");
    return *gApp;
}

bool HasApp() { return gApp != nullptr; }
void InstallApp(TAppContext* context) { gApp = context; }

TAppScope::TAppScope(TAppContext& context) : FPrevious(gApp) { gApp = &context; }
TAppScope::~TAppScope() { gApp = FPrevious; }

QString Translate(const QString& text)
{
    if (!gApp) return text;
    return gApp->Translations.Translate(text, gApp->Settings.Language);
}

void AddMessage(const QString& text)
{
    qCInfo(lcCore, "%s", qUtf8Printable(text));
    if (gApp && gApp->MessageSink) gApp->MessageSink(text);
}

void ShowError(const QString& text, bool offerRestart)
{
    AddMessage(Translate(QStringLiteral("ERROR: ")) + text);
    if (!gApp) return;
    if (!offerRestart) {
        gApp->Dialogs->Message(TDialogKind::Error, text);
        return;
    }
    const QString question = Translate(QStringLiteral("The following error occured:")) + QLatin1Char('\n') +
                             text + QLatin1Char('\n') +
                             Translate(QStringLiteral("We recommend to restart the program. Do it now?"));
    if (gApp->Dialogs->Ask(TDialogKind::Error, question) && gApp->CloseMainWindow) gApp->CloseMainWindow();
}

bool EnsureCameraSelected(const std::function<void()>& chooseFirst)
{
    TAppContext& app = App();
    if (app.MainForm->SelCamIndex >= 0 && app.MainForm->SelCamIndex < app.CameraList.Count()) return true;
    if (app.CameraList.Count() == 1) {
        if (chooseFirst)
            chooseFirst();
        else
            app.MainForm->SelCamIndex = 0;
        return true;
    }
    app.Dialogs->Message(TDialogKind::Warning, Translate(QStringLiteral("Please select camera.")));
    return false;
}
