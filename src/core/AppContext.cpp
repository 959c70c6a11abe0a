/*
 * Gives the modules their shared translation, message and error-box services. A new context works
 * alone: it uses its own window state and unattended dialogs until others are set. ShowError
 * passes through AddMessage first, so the text is in the message list before a box opens.
 */
#include "core/AppContext.h"

#include "core/Log.h"
#include "platform/Folders.h"

TAppContext::TAppContext() : MainForm(&FOwnState), FOwnDialogs(std::make_unique<TUnattendedDialogs>())
{
    // Set in the body because Dialogs is declared before FOwnDialogs, which is not yet constructed
    // when Dialogs would be initialised.
    Dialogs = FOwnDialogs.get();
    Branding = TBranding::Defaults();
    ProgramFolder = ExecutableFolder();
}

TAppContext::~TAppContext() = default;

QString TAppContext::Translate(const QString& text) const
{
    return Translations.Translate(text, Settings.Language);
}

void TAppContext::AddMessage(const QString& text)
{
    // The text is an argument, not the format, so a "%" in it prints as it stands.
    qCInfo(lcCore, "%s", qUtf8Printable(text));
    if (MessageSink) MessageSink(text);
}

void TAppContext::ShowError(const QString& text, bool offerRestart)
{
    AddMessage(Translate(QStringLiteral("ERROR: ")) + text);
    if (!offerRestart) {
        Dialogs->Message(TDialogKind::Error, text);
        return;
    }
    const QString question = Translate(QStringLiteral("The following error occured:")) + QLatin1Char('\n') +
                             text + QLatin1Char('\n') +
                             Translate(QStringLiteral("We recommend to restart the program. Do it now?"));
    if (Dialogs->Ask(TDialogKind::Error, question) && CloseMainWindow) CloseMainWindow();
}

bool TAppContext::EnsureCameraSelected(const std::function<void()>& chooseFirst)
{
    // An index past the end, such as 3 with 3 cameras, counts as no selection.
    if (MainForm->SelCamIndex >= 0 && MainForm->SelCamIndex < CameraList.Count()) return true;
    if (CameraList.Count() == 1) {
        if (chooseFirst)
            chooseFirst();
        else
            MainForm->SelCamIndex = 0;
        return true;
    }
    Dialogs->Message(TDialogKind::Warning, Translate(QStringLiteral("Please select camera.")));
    return false;
}
