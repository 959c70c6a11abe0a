/*
 * Hands files, addresses and programs over to the desktop; the functions work independently and
 * keep no state between calls.
 */
#include "platform/Shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

bool ShellOpen(const QString& target)
{
    if (target.isEmpty()) return false;
    // An existing path wins over a reading as an address; other text is completed where needed, so
    // "example.org" becomes an http address.
    const QUrl url = QFileInfo::exists(target) ? QUrl::fromLocalFile(target) : QUrl::fromUserInput(target);
    return QDesktopServices::openUrl(url);
}

bool ShellShowInFolder(const QString& filePath)
{
    const QFileInfo info(filePath);
    // The FileManager1 interface selects the file; without it the folder opens.
    const QString uri = QUrl::fromLocalFile(info.absoluteFilePath()).toString();
    // Blocks until dbus-send ends. Any result but 0, also when the tool cannot be started, falls
    // through to opening the folder.
    if (QProcess::execute(QStringLiteral("dbus-send"),
                          {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                           QStringLiteral("--dest=org.freedesktop.FileManager1"),
                           QStringLiteral("/org/freedesktop/FileManager1"),
                           QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
                           QStringLiteral("array:string:") + uri, QStringLiteral("string:")}) == 0)
        return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

bool ShellStartProgram(const QString& program)
{
    return QProcess::startDetached(program, {});
}
