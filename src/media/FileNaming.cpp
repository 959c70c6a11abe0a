/*
 * Hands out numbered file names by keeping, under one lock, the last number used for each folder,
 * prefix and extension. NextFileName finds that counter, or seeds it with the highest number
 * SequenceNumberOf reads from the folder's files, then counts up past names that exist on disk.
 * Candidate and SequenceNumberOf must agree on the six-digit form, or seeding would miss files
 * named earlier. No file is created here, so the moved counter alone sets two calls apart.
 */
#include "media/FileNaming.h"

#include <QDir>
#include <QFileInfo>

#include "platform/Clock.h"

namespace {
constexpr int kMaxTries = 500;

QString Candidate(const QString& folder, const QString& prefix, qint64 number, const QString& ext)
{
    QString name = folder;
    if (!name.isEmpty() && !name.endsWith(QLatin1Char('/'))) name += QLatin1Char('/');
    // Pads to six digits but never cuts: 42 gives 000042, 1234567 stays whole.
    return name + prefix + QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0')) + QLatin1Char('.') + ext;
}
}  // namespace

TFileNamer& TFileNamer::Shared()
{
    static TFileNamer namer;
    return namer;
}

void TFileNamer::Reset()
{
    std::lock_guard lock(FLock);
    FCounters.clear();
}

qint64 SequenceNumberOf(const QString& fileName, const QString& prefix, const QString& ext)
{
    if (!fileName.startsWith(prefix)) return -1;
    const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
    if (dot < 0) return -1;
    if (fileName.mid(dot + 1).compare(ext, Qt::CaseInsensitive) != 0) return -1;
    if (dot < 6) return -1;
    // With prefix cam1 and file cam1000042.jpg the dot is at 10 and first at 4, the prefix's end,
    // so the number is 42 and not 1000042.
    qsizetype first = dot - 6;
    const auto isDigit = [&](qsizetype i) {
        return fileName[i].unicode() >= '0' && fileName[i].unicode() <= '9';
    };
    for (qsizetype i = first; i < dot; ++i)
        if (!isDigit(i)) return -1;
    // Digits that run on before the six (a number past 999999) are part of it,
    // but never digits of the prefix itself.
    while (first > prefix.size() && isDigit(first - 1)) --first;
    bool ok = false;
    const qint64 value = fileName.mid(first, dot - first).toLongLong(&ok);
    return ok ? value : -1;
}

qint64 TFileNamer::HighestExistingNumber(const QString& folder, const QString& prefix, const QString& ext)
{
    // A pattern of the prefix would treat its own wildcard characters as patterns; filter by hand.
    const QDir dir(folder);
    qint64 highest = 0;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const qint64 n = SequenceNumberOf(name, prefix, ext);
        if (n > highest) highest = n;
    }
    return highest;
}

QString TFileNamer::NextFileName(const QString& folder, const QString& prefix, const QString& ext)
{
    std::lock_guard lock(FLock);
    const TKey key{QDir::cleanPath(folder), prefix, ext.toLower()};
    auto it = FCounters.find(key);
    if (it == FCounters.end()) it = FCounters.emplace(key, HighestExistingNumber(folder, prefix, ext)).first;

    qint64 number = it->second;
    for (int attempt = 1; attempt <= kMaxTries; ++attempt) {
        ++number;
        QString name = Candidate(folder, prefix, number, ext);
        // The last try returns without looking at the disk; the time stamp goes in before the dot,
        // and the counter still moves on.
        if (attempt == kMaxTries) {
            const QString stamp = TClock::Current().Now().toString(QStringLiteral("yyMMdd_HHmmss_zzz"));
            name.insert(name.size() - ext.size() - 1, QLatin1Char('_') + stamp);
            it->second = number;
            return name;
        }
        if (!QFileInfo::exists(name)) {
            it->second = number;
            return name;
        }
    }
    return {};  // not reached
}
