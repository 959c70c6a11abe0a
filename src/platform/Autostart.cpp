#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

QString AutostartFilePath(const QString& appTitle)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + appTitle + QStringLiteral(".desktop");
}

namespace {
// Exec quoting of the desktop entry format: backslash, quote, backtick and dollar are escaped.
QString QuoteExec(const QString& path)
{
    QString q;
    // The string-value escape applies on top of the quoting escape, so a
    // backslash becomes four and a quote, backtick or dollar gets two before it.
    for (QChar c : path) {
        if (c == QLatin1Char('\\'))
            q += QStringLiteral("\\\\\\\\");
        else if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            q += QStringLiteral("\\\\") + c;
        else
            q += c;
    }
    return QLatin1Char('"') + q + QLatin1Char('"');
}
}  // namespace

bool SetAutostart(const QString& appTitle, bool enable, bool hideToTray, const QString& executablePath)
{
    const QString path = AutostartFilePath(appTitle);
    if (!enable) return !QFileInfo::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QString exec = QuoteExec(executablePath);
    if (hideToTray) exec += QStringLiteral(" /hide");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
    const QString text = QStringLiteral(
                             "[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
                             "X-GNOME-Autostart-enabled=true\n")
                             .arg(appTitle, exec);
    file.write(text.toUtf8());
    return file.commit();
}
