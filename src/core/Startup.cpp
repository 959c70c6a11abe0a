/*
 * Carries out the start steps that need no window and puts their results into the shared context.
 * The order matters: the default values come first because they reset the branding, the branding
 * files then adjust it, and the data folder is derived from the resulting title. Translations have
 * to be loaded before the registry step, which looks up the stored language in them. A step that
 * returns false has already told the user why.
 */
#include "core/Startup.h"

#include "core/StoredFile.h"
#include "platform/Folders.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TCommandLine ParseCommandLine(const QStringList& arguments)
{
    TCommandLine cl;
    for (const QString& a : arguments) {
        // Tested on each argument: "/hide" and "-HIDE" count, "--hide" does not, because only one
        // leading character is cut off.
        if ((a.startsWith(QLatin1Char('/')) || a.startsWith(QLatin1Char('-'))) &&
            a.mid(1).compare(QStringLiteral("hide"), Qt::CaseInsensitive) == 0)
            cl.Hide = true;
    }
    // Only the first argument can name a list, and case matters: "home.cams" is taken, "home.CAMS"
    // is not.
    if (!arguments.isEmpty() && QFileInfo(arguments.first()).suffix() == QStringLiteral("cams") &&
        arguments.first().endsWith(QStringLiteral(".cams")))
        cl.CamsFile = arguments.first();
    return cl;
}

void InitProgramValues(TAppContext& app)
{
    app.MainForm->IsClosing = false;
    app.MainForm->FPTZSpeedRatio = 0.5;
    app.MainForm->FPTZMoveDurationMs = 300;
    app.Branding = TBranding::Defaults();
    app.MainForm->CameraIsEditing = false;
}

TBrandingFiles ApplyBrandingFiles(TAppContext& app, const QString& folder)
{
    TBrandingFiles files;
    const QString cnd = folder + QStringLiteral("/cnd.ini");
    // cnd.ini is the switch for branding: without it, icon.ico and toolbar.bmp are ignored even
    // when they are there.
    if (!QFileInfo::exists(cnd)) return files;
    app.Branding.IsBranded = true;
    app.Branding.UpdateURL.clear();
    const QString icon = folder + QStringLiteral("/icon.ico");
    if (QFileInfo::exists(icon)) files.IconPath = icon;
    const QString toolbar = folder + QStringLiteral("/toolbar.bmp");
    if (QFileInfo::exists(toolbar)) {
        files.HasToolbarBitmap = true;
        // A broken picture simply gives an empty list.
        files.ToolbarPictures = SplitToolbarBitmap(QImage(toolbar));
    }
    // The publisher is dropped before the file is read, so an unreadable file
    // leaves none rather than the built-in one.
    app.Branding.PublisherName.clear();
    QFile f(cnd);
    if (f.open(QIODevice::ReadOnly)) app.Branding.ApplyCndIni(f.readAll());
    return files;
}

void LoadTranslationFile(TAppContext& app, const QString& folder)
{
    const QString path = folder + QStringLiteral("/transl.dt");
    // Cleared even when there is no file, so no entries of an earlier load remain.
    app.Translations.Clear();
    if (QFileInfo::exists(path)) app.Translations.LoadFromFile(path);
}

bool ReadRegistryAtStart(TAppContext& app, int& registryLanguage)
{
    registryLanguage = 0;
    TRegistry reg;
    if (!reg.OpenKey(QStringLiteral("Software\\Dravik"), true)) {
        app.ShowError(app.Translate(QStringLiteral("Make sure you have the rights to write to Registry")) +
                          QStringLiteral(". ") + app.Translate(QStringLiteral("Then restart the program.")),
                      false);
        app.QuickExit = true;
        return false;
    }
    QString language;
    if (reg.ValueExists(QStringLiteral("Language"))) language = reg.ReadString(QStringLiteral("Language"));
    // A missing "ia" value means admin mode.
    app.AdminMode = reg.ValueExists(QStringLiteral("ia")) ? reg.ReadBool(QStringLiteral("ia")) : true;
    if (!language.isEmpty()) {
        const int index = app.Translations.IndexOfRegistryName(language);
        // A language name that the translations do not know leaves the index at 0, as does a
        // missing one.
        if (index >= 0) registryLanguage = index;
    }
    return true;
}

bool PrepareDataFolders(TAppContext& app)
{
    app.DataFolder = DataFolderFor(app.Branding.AppTitle);
    // An existing folder is accepted as it is; mkpath also makes missing parent folders.
    if (!QFileInfo(app.DataFolder).isDir() && !QDir().mkpath(app.DataFolder)) {
        app.ShowError(app.Translate(QStringLiteral("Could not create application directory:")) +
                          QLatin1Char('\n') + app.DataFolder,
                      false);
        return false;
    }
    // Before either data file is read: what a crash during a save left beside them.
    RemoveStaleTemporaryFiles(app.DataFolder,
                              {QStringLiteral("cameras.dat"), QStringLiteral("settings.dat")});
    app.DefaultOutputFolder = DefaultOutputFolderFor(app.DataFolder);
    QDir().mkpath(app.DefaultOutputFolder);
    return true;
}
