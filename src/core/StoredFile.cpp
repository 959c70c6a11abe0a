#include "core/StoredFile.h"

#include "core/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

QString BackupPathOf(const QString& path)
{
    return path + QStringLiteral(".bak");
}

QString DamagedPathOf(const QString& path)
{
    return path + QStringLiteral(".damaged");
}

std::optional<QByteArray> ReadWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return data;
}

namespace {
// A rename is durable only once the folder's own entry list is on disk.
bool SyncFolderOf(const QString& path, QString* error)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot open folder: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    if (!ok && error)
        *error = QStringLiteral("cannot sync folder: ") + QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return ok;
}

bool WriteAndRename(const QString& path, const QByteArray& content, QString* error)
{
    QSaveFile file(path);
    // Never fall back to writing the target in place: that is what could damage it.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    if (file.write(content) != content.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        if (error)
            *error = file.errorString().isEmpty() ? QString::fromLocal8Bit(std::strerror(errno))
                                                  : file.errorString();
        file.cancelWriting();
        file.commit();  // removes the temporary file
        return false;
    }
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return SyncFolderOf(path, error);
}
}  // namespace

bool KeepDamagedCopy(const QString& path, QByteArrayView content, QString* error)
{
    const QString damaged = DamagedPathOf(path);
    const std::optional<QByteArray> kept = ReadWholeFile(damaged);
    if (kept && QByteArrayView(*kept) == content) return true;
    if (!WriteAndRename(damaged, content.toByteArray(), error)) return false;
    qCWarning(lcCore, "%s did not read whole; kept as %s", qUtf8Printable(path), qUtf8Printable(damaged));
    return true;
}

bool ReplaceFileAtomically(const QString& path, const QByteArray& content,
                           const std::function<bool(QByteArrayView)>& isWhole, QString* error)
{
    if (isWhole && QFileInfo::exists(path)) {
        const std::optional<QByteArray> previous = ReadWholeFile(path);
        if (previous && isWhole(*previous)) {
            QString backupError;
            // A backup that cannot be written leaves the older backup as it was;
            // the save itself goes on.
            if (!WriteAndRename(BackupPathOf(path), *previous, &backupError))
                qCWarning(lcCore, "could not keep a backup of %s: %s", qUtf8Printable(path),
                          qUtf8Printable(backupError));
        } else if (previous) {
            // What the reader could not use may still hold what the user needs
            // (the records after the damage); replacing it must not lose it.
            QString damagedError;
            if (!KeepDamagedCopy(path, *previous, &damagedError)) {
                if (error) *error = QStringLiteral("cannot keep the damaged file: ") + damagedError;
                return false;
            }
        }
    }
    return WriteAndRename(path, content, error);
}

void RemoveStaleTemporaryFiles(const QString& folder, const QStringList& names)
{
    // A save writes its temporary file within moments; one untouched for this
    // long belongs to no save that is still running (another instance's included).
    constexpr qint64 kStaleAfterSeconds = qint64{10} * 60;
    // Qt names them "<name>." and six random letters of both cases; a suffix of
    // one case only is far more likely a copy the user made ("cameras.dat.backup")
    // than ours, and it stays.
    static const QRegularExpression tempSuffix(QStringLiteral("^\\.(?=.*[a-z])(?=.*[A-Z])[A-Za-z]{6}$"));
    QStringList owners;
    for (const QString& name : names) owners << name << BackupPathOf(name) << DamagedPathOf(name);
    const QDateTime staleBefore = QDateTime::currentDateTime().addSecs(-kStaleAfterSeconds);
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString fileName = entry.fileName();
        for (const QString& owner : owners) {
            if (!fileName.startsWith(owner) || !tempSuffix.match(fileName.mid(owner.size())).hasMatch())
                continue;
            if (entry.lastModified() >= staleBefore) break;
            if (QFile::remove(entry.filePath()))
                qCInfo(lcCore, "removed %s, left by an interrupted save", qUtf8Printable(entry.filePath()));
            else
                qCWarning(lcCore, "could not remove %s, left by an interrupted save",
                          qUtf8Printable(entry.filePath()));
            break;
        }
    }
}
