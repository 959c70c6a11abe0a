// Orvanta: the process start. Builds the program-wide context, creates the
// windows once, and runs the message loop.

#include "core/AppContext.h"
#include "core/Startup.h"
#include "ui/MainForm.h"
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANTA_VERSION));
    // The window hides to the tray instead of quitting when it is closed there.
    QApplication::setQuitOnLastWindowClosed(false);

    TAppContext app;
    // ORVANTA_UNATTENDED: no box waits for a click; each goes to standard error.
    TUnattendedDialogs unattended;
    TQtDialogs boxes;
    if (qEnvironmentVariableIntValue("ORVANTA_UNATTENDED") == 1)
        app.SetDialogs(&unattended);
    else
        app.SetDialogs(&boxes);
    InstallApp(&app);
    const TCommandLine commandLine = ParseCommandLine(QApplication::arguments().mid(1));

    TMainForm mainForm(app, commandLine);
    // Without a notification area the hidden start would leave no way back: the window stays up.
    const bool startHidden = commandLine.Hide && QSystemTrayIcon::isSystemTrayAvailable();
    if (!startHidden && !app.QuickExit) mainForm.show();
    const int result = application.exec();
    InstallApp(nullptr);
    return result;
}
