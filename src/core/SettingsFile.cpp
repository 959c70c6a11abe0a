#include "core/SettingsFile.h"

#include "core/AppContext.h"
#include "core/Log.h"
#include "core/StoredFile.h"
#include "core/StoredSettings.h"
#include "platform/Autostart.h"
#include "platform/Registry.h"
#include "platform/Secrets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include <exception>
#include <optional>

const char* const kProgramRegistryKey = "Software\\Dravik";

namespace {
const QString kSettingsName = QStringLiteral("settings.dat");
const QString kOldSettingsName = QStringLiteral("set.dat");

QString DisplayPath(const QString& name)
{
    return QDir::toNativeSeparators(App().DataFolder + QLatin1Char('/') + name);
}

QString ProtectOrThrow(const QString& field, const QString& clear)
{
    bool ok = false;
    const QString stored = ProtectSecret(field, clear, &ok);
    if (!ok) throw TStoreError("the secret " + field.toStdString() + " could not be protected");
    return stored;
}

QString ReadSecret(const QString& field, const QString& stored)
{
    if (!IsProtectedSecret(stored)) return stored;  // written before secrets were protected
    bool ok = false;
    QString clear = UnprotectSecret(field, stored, &ok);
    if (!ok) {
        qCWarning(lcCore, "a stored %s could not be decrypted", qUtf8Printable(field));
        AddMessage(Translate(QStringLiteral("A stored password or access key of the program settings could not be "
                                            "decrypted; please enter it again.")));
    }
    return clear;
}

void ClampSettings(TGlobalSettings& s)
{
    if (s.MinimumDelayBetweenEmailSMSAndRecording_min <= 0) s.MinimumDelayBetweenEmailSMSAndRecording_min = 1;
}

QString kKeyName() { return QString::fromLatin1(kProgramRegistryKey); }
}  // namespace

QString SettingsPath() { return App().DataFolder + QLatin1Char('/') + kSettingsName; }

bool SaveSettings()
{
    QString error;
    bool saved = false;
    try {
        const QByteArray content = EncodeSettings(App().Settings, ProtectOrThrow);
        saved = ReplaceFileAtomically(SettingsPath(), content, SettingsDecodeWhole, &error);
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    }
    if (!saved) {
        qCWarning(lcCore, "could not save the settings: %s", qUtf8Printable(error));
        ShowError(Translate(QStringLiteral("Could not save settings. Please check the possibility to write to file ")) +
                      DisplayPath(kSettingsName),
                  false);
    }
    return saved;
}

bool LoadSettings()
{
    TAppContext& app = App();
    QString path = SettingsPath();
    bool mayUseBackup = true;
    if (!QFileInfo::exists(path)) {
        path = app.DataFolder + QLatin1Char('/') + kOldSettingsName;
        mayUseBackup = false;
        if (!QFileInfo::exists(path)) return false;
    }

    std::optional<QByteArray> data = ReadWholeFile(path);
    if (mayUseBackup && (!data || !SettingsDecodeWhole(*data))) {
        const std::optional<QByteArray> backup = ReadWholeFile(BackupPathOf(path));
        if (backup && SettingsDecodeWhole(*backup)) {
            qCWarning(lcCore, "%s cannot be read; reading its backup", qUtf8Printable(path));
            AddMessage(Translate(QStringLiteral("The settings file could not be read; its backup copy %s was read "
                                                "instead."))
                           .replace(QStringLiteral("%s"), QDir::toNativeSeparators(BackupPathOf(path))));
            data = backup;
        }
    }
    bool readWhole = false;
    if (data) {
        try {
            DecodeSettings(*data, app.Settings, app.LegacyOutputFolder, ReadSecret);
            readWhole = true;
        } catch (const std::exception& e) {
            qCWarning(lcCore, "settings read error: %s", e.what());
        }
    }
    ClampSettings(app.Settings);
    if (!readWhole)
        ShowError(Translate(QStringLiteral("Could not load settings. Please check the possibility to read from file ")) +
                      DisplayPath(kSettingsName),
                  true);
    return true;
}

bool ReadAndSetFormPosition(QWidget* form)
{
    TRegistry registry;
    if (!registry.KeyExists(kKeyName()) || !registry.OpenKey(kKeyName(), false)) return false;
    const bool hasLeft = registry.ValueExists(QStringLiteral("formpos_left"));
    if (hasLeft) form->move(registry.ReadInteger(QStringLiteral("formpos_left")), form->y());
    if (registry.ValueExists(QStringLiteral("formpos_top")))
        form->move(form->x(), registry.ReadInteger(QStringLiteral("formpos_top")));
    if (registry.ValueExists(QStringLiteral("formpos_width")))
        form->resize(registry.ReadInteger(QStringLiteral("formpos_width")), form->height());
    if (registry.ValueExists(QStringLiteral("formpos_height")))
        form->resize(form->width(), registry.ReadInteger(QStringLiteral("formpos_height")));
    if (registry.ValueExists(QStringLiteral("formpos_maximized"))) {
        const bool maximized = registry.ReadInteger(QStringLiteral("formpos_maximized")) == 1;
        form->setWindowState(maximized ? (form->windowState() | Qt::WindowMaximized)
                                       : (form->windowState() & ~Qt::WindowMaximized));
    }
    return hasLeft;
}

void SaveFormPosition(const QWidget* form)
{
    TRegistry registry;
    if (!registry.KeyExists(kKeyName()) || !registry.OpenKey(kKeyName(), false)) return;
    registry.WriteInteger(QStringLiteral("formpos_left"), form->x());
    registry.WriteInteger(QStringLiteral("formpos_top"), form->y());
    registry.WriteInteger(QStringLiteral("formpos_width"), form->width());
    registry.WriteInteger(QStringLiteral("formpos_height"), form->height());
    registry.WriteInteger(QStringLiteral("formpos_maximized"), form->isMaximized() ? 1 : 0);
}

void ApplyAutostartSetting()
{
    const TAppContext& app = App();
    if (!SetAutostart(app.Branding.AppTitle, app.Settings.AutostartWithWindows, app.Settings.HideToTrayOnAutostart,
                      QCoreApplication::applicationFilePath()))
        ShowError(Translate(QStringLiteral("Make sure you have the rights to write to Registry")) +
                      QStringLiteral(" (HKEY_CURRENT_USER)."),
                  true);
}
