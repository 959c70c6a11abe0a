/*
 * Saves and loads the program settings in the data folder and looks after the window position and
 * the autostart entry. Saving encodes Settings, with secrets passed through ProtectOrThrow, and
 * then replaces the file; loading picks the current file, its backup or the older file and decodes
 * it straight into Settings. Failures to encode or decode are logged and shown to the user rather
 * than thrown. The window position goes through the registry, and only when the program's key
 * already exists.
 */
#include "core/SettingsFile.h"

#include "core/AppContext.h"
#include "core/Log.h"
#include "core/SecretKeyWarnings.h"
#include "core/StoredFile.h"
#include "core/StoredSettings.h"
#include "platform/Autostart.h"
#include "platform/Registry.h"
#include "platform/Secrets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <exception>
#include <optional>

const char* const kProgramRegistryKey = "Software\\Dravik";

namespace {
const QString kSettingsName = QStringLiteral("settings.dat");
const QString kOldSettingsName = QStringLiteral("set.dat");

QString DisplayPath(const TAppContext& app, const QString& name)
{
    return QDir::toNativeSeparators(app.DataFolder + QLatin1Char('/') + name);
}

// EncodeSettings is given this for the secrets. Throwing instead of returning a fallback ends the
// encoding, so SaveSettings does not reach the file replacement and the stored file keeps its old
// content.
QString ProtectOrThrow(const QString& field, const QString& clear)
{
    bool ok = false;
    QString stored = ProtectSecret(field, clear, &ok);
    if (!ok) throw TStoreError("the secret " + field.toStdString() + " could not be protected");
    return stored;
}

// The counterpart of ProtectOrThrow while loading. A failed decryption does not stop the load: the
// user is asked to enter the secret again, and the other settings are still read.
QString ReadSecret(TProgramServices& app, const QString& field, const QString& stored)
{
    if (!IsProtectedSecret(stored)) return stored;  // written before secrets were protected
    bool ok = false;
    QString clear = UnprotectSecret(field, stored, &ok);
    if (!ok) {
        qCWarning(lcCore, "a stored %s could not be decrypted", qUtf8Printable(field));
        app.AddMessage(app.Translate(
            QStringLiteral("A stored password or access key of the program settings could not be "
                           "decrypted; please enter it again.")));
    }
    return clear;
}

// Keeps the delay at one minute or more: a stored 0 or -5 becomes 1, while 1 and above stay as
// they are.
void ClampSettings(TGlobalSettings& s)
{
    if (s.MinimumDelayBetweenEmailSMSAndRecording_min <= 0) s.MinimumDelayBetweenEmailSMSAndRecording_min = 1;
}

QString kKeyName()
{
    return QString::fromLatin1(kProgramRegistryKey);
}
}  // namespace

QString SettingsPath(const TAppContext& app)
{
    return app.DataFolder + QLatin1Char('/') + kSettingsName;
}

bool SaveSettings(TAppContext& app)
{
    // Declared first so that it is destroyed last: its destructor passes on a key file warning
    // after the encoding, on success and failure alike.
    const TSecretKeyWarnings keyWarnings(app);
    QString error;
    bool saved = false;
    try {
        const QByteArray content = EncodeSettings(app.Settings, ProtectOrThrow);
        saved = ReplaceFileAtomically(SettingsPath(app), content, SettingsDecodeWhole, &error);
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    }
    if (!saved) {
        qCWarning(lcCore, "could not save the settings: %s", qUtf8Printable(error));
        app.ShowError(app.Translate(QStringLiteral(
                          "Could not save settings. Please check the possibility to write to file ")) +
                          DisplayPath(app, kSettingsName),
                      false);
    }
    return saved;
}

bool LoadSettings(TAppContext& app)
{
    const TSecretKeyWarnings keyWarnings(app);
    QString path = SettingsPath(app);
    bool mayUseBackup = true;
    if (!QFileInfo::exists(path)) {
        // Without settings.dat the older set.dat is tried, and no backup is looked for beside it.
        // When both are missing, Settings stay untouched.
        path = app.DataFolder + QLatin1Char('/') + kOldSettingsName;
        mayUseBackup = false;
        if (!QFileInfo::exists(path)) return false;
    }

    std::optional<QByteArray> data = ReadWholeFile(path);
    // A file that cannot be read and one that does not decode whole are treated alike. The backup
    // takes over only if it decodes whole itself; otherwise the original bytes, if there are any,
    // still go to the decoder below.
    if (mayUseBackup && (!data || !SettingsDecodeWhole(*data))) {
        const std::optional<QByteArray> backup = ReadWholeFile(BackupPathOf(path));
        if (backup && SettingsDecodeWhole(*backup)) {
            qCWarning(lcCore, "%s cannot be read; reading its backup", qUtf8Printable(path));
            app.AddMessage(
                app.Translate(
                       QStringLiteral("The settings file could not be read; its backup copy %s was read "
                                      "instead."))
                    .replace(QStringLiteral("%s"), QDir::toNativeSeparators(BackupPathOf(path))));
            data = backup;
        }
    }
    bool readWhole = false;
    if (data) {
        try {
            DecodeSettings(*data, app.Settings, app.LegacyOutputFolder,
                           [&app](const QString& field, const QString& stored) {
                               return ReadSecret(app, field, stored);
                           });
            readWhole = true;
        } catch (const std::exception& e) {
            qCWarning(lcCore, "settings read error: %s", e.what());
        }
    }
    // Runs after a failed read too, since the program goes on with whatever Settings then hold.
    ClampSettings(app.Settings);
    if (!readWhole)
        app.ShowError(app.Translate(QStringLiteral(
                          "Could not load settings. Please check the possibility to read from file ")) +
                          DisplayPath(app, kSettingsName),
                      true);
    return true;
}

TStoredFormPosition ReadFormPosition()
{
    TStoredFormPosition position;
    TRegistry registry;
    // The key is opened with false, so reading a position does not create it; ReadRegistryAtStart
    // does that.
    if (!registry.KeyExists(kKeyName()) || !registry.OpenKey(kKeyName(), false)) return position;
    auto read = [&registry](const char* name) -> std::optional<int> {
        const QString value = QString::fromLatin1(name);
        if (!registry.ValueExists(value)) return std::nullopt;
        return registry.ReadInteger(value);
    };
    position.Left = read("formpos_left");
    position.Top = read("formpos_top");
    position.Width = read("formpos_width");
    position.Height = read("formpos_height");
    // Only a stored 1 means maximized; 0 or 2 gives false, and a missing value leaves Maximized
    // empty.
    if (const std::optional<int> maximized = read("formpos_maximized")) position.Maximized = *maximized == 1;
    return position;
}

void SaveFormPosition(const TStoredFormPosition& position)
{
    TRegistry registry;
    if (!registry.KeyExists(kKeyName()) || !registry.OpenKey(kKeyName(), false)) return;
    // An empty member is written as 0, so a later ReadFormPosition finds it as a stored value.
    registry.WriteInteger(QStringLiteral("formpos_left"), position.Left.value_or(0));
    registry.WriteInteger(QStringLiteral("formpos_top"), position.Top.value_or(0));
    registry.WriteInteger(QStringLiteral("formpos_width"), position.Width.value_or(0));
    registry.WriteInteger(QStringLiteral("formpos_height"), position.Height.value_or(0));
    registry.WriteInteger(QStringLiteral("formpos_maximized"), position.Maximized.value_or(false) ? 1 : 0);
}

void ApplyAutostartSetting(TAppContext& app)
{
    if (!SetAutostart(app.Branding.AppTitle, app.Settings.AutostartWithWindows,
                      app.Settings.HideToTrayOnAutostart, QCoreApplication::applicationFilePath()))
        app.ShowError(app.Translate(QStringLiteral("Make sure you have the rights to write to Registry")) +
                          QStringLiteral(" (HKEY_CURRENT_USER)."),
                      true);
}
