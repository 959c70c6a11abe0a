/*
 * Builds the program's paths from the XDG data root and the executable's folder; only the search
 * for shipped files looks at the disk.
 */
#include "platform/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString UserDataRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString DataFolderFor(const QString& appTitle)
{
    return UserDataRoot() + QLatin1Char('/') + appTitle;
}

QString DefaultOutputFolderFor(const QString& dataFolder)
{
    return dataFolder + QStringLiteral("/snapshots_video");
}

QString ExecutableFolder()
{
    // applicationDirPath needs the application object; before it exists, the /proc link is
    // resolved instead.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

QString FindShippedFile(const QString& name)
{
    QString beside = ExecutableFolder() + QLatin1Char('/') + name;
    if (QFileInfo::exists(beside)) return beside;
    // With the executable in /usr/bin this gives /usr/share/orvanta/ plus the name.
    QString shared = QDir::cleanPath(ExecutableFolder() + QStringLiteral("/../share/orvanta/") + name);
    if (QFileInfo::exists(shared)) return shared;
    return {};
}
