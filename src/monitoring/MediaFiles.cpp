#include "monitoring/MediaFiles.h"

#include "platform/Clock.h"

#include <QDateTime>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
// "*_*.*": an underscore with a dot somewhere after it.
bool IsMediaName(const char* name)
{
    const char* underscore = std::strchr(name, '_');
    return underscore && std::strchr(underscore + 1, '.');
}

// The folder as paths are built from it: without trailing slashes, so that "a/" and "a"
// name the same files.
QString PathPrefix(const QString& folder)
{
    qsizetype end = folder.size();
    while (end > 0 && folder[end - 1] == QLatin1Char('/')) --end;
    return folder.left(end);
}

// A file time as local days. localtime_r converts it directly; a local QDateTime would look
// the time zone up again for every file, which took a third of the loading time.
double LocalDays(const timespec& t)
{
    const time_t seconds = t.tv_sec;
    tm local{};
    if (!::localtime_r(&seconds, &local))
        return DateTimeToDays(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds) * 1000));
    const QDate date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    const QTime time(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                     static_cast<int>(t.tv_nsec / 1000000));
    // DateTimeToDays reads only the date and the time of day; as UTC they are taken as given.
    return DateTimeToDays(QDateTime(date, time, Qt::UTC));
}

struct TEntry {
    std::string Name;
    double Days;
};

// The media files of one folder, sorted by name so that the list does not depend on the
// file system's order. One readdir pass and one stat per candidate; much faster on large
// folders than building a QFileInfo for every entry.
std::vector<TEntry> ReadFolder(const QString& folder, const std::atomic<bool>* cancel)
{
    std::vector<TEntry> entries;
    const QByteArray encoded = QFile::encodeName(folder);
    DIR* dir = encoded.isEmpty() ? nullptr : ::opendir(encoded.constData());
    if (!dir) return entries;
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (cancel && cancel->load(std::memory_order_relaxed)) break;
        if (e->d_type == DT_DIR || !IsMediaName(e->d_name)) continue;
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        entries.push_back({e->d_name, LocalDays(st.st_mtim)});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const TEntry& a, const TEntry& b) { return a.Name < b.Name; });
    return entries;
}
}  // namespace

TMediaFiles LoadMediaFiles(const QStringList& folders, const std::atomic<bool>* cancel)
{
    TMediaFiles files;
    QSet<QString> seen;
    QSet<QString> read;  // a folder named again (cameras sharing it) adds nothing: not read twice
    for (const QString& folder : folders) {
        if (cancel && cancel->load(std::memory_order_relaxed)) break;
        const QString prefix = PathPrefix(folder) + QLatin1Char('/');
        if (read.contains(prefix)) continue;
        read.insert(prefix);
        for (TEntry& e : ReadFolder(folder, cancel)) {
            QString path = prefix + QFile::decodeName(e.Name.c_str());
            if (seen.contains(path)) continue;
            seen.insert(path);
            files.push_back({std::move(path), e.Days});
        }
    }
    return files;
}

TMediaFiles FilterMediaFiles(const TMediaFiles& loaded, const TMediaFilter& filter)
{
    QStringList titles;
    titles.reserve(filter.Cameras.size());
    for (const QString& title : filter.Cameras) titles << title + QLatin1Char('_');
    const QString jpg = QStringLiteral(".jpg");
    const QString avi = QStringLiteral(".avi");
    const QString rec = QStringLiteral("_rec_");
    const QString alert = QStringLiteral("_alert_");

    TMediaFiles shown;
    for (const TMediaFile& f : loaded) {
        const QString& p = f.FileName;
        if (!filter.Snapshots && p.endsWith(jpg, Qt::CaseInsensitive)) continue;
        if (!filter.VideoFiles && p.endsWith(avi, Qt::CaseInsensitive)) continue;
        if (!filter.Common && p.contains(rec)) continue;
        if (!filter.Alerts && p.contains(alert)) continue;
        if (f.DateTimeOfCreation < filter.DateTimeStart || f.DateTimeOfCreation > filter.DateTimeEnd)
            continue;
        if (std::none_of(titles.begin(), titles.end(), [&p](const QString& t) { return p.contains(t); }))
            continue;
        shown.push_back(f);
    }
    std::stable_sort(shown.begin(), shown.end(), [](const TMediaFile& a, const TMediaFile& b) {
        return a.DateTimeOfCreation < b.DateTimeOfCreation;
    });
    return shown;
}

void MediaDateRange(TMediaDateRange choice, double today, double from, double to, double& start, double& end)
{
    end = today + 1;
    switch (choice) {
        case mdrAllTime:
            start = today - 20000;
            break;
        case mdrToday:
            start = today;
            break;
        case mdrYesterday:
            start = today - 1;
            end = today;
            break;
        case mdrLastWeek:
            start = today - 7;
            break;
        case mdrLastMonth:
            start = today - 30;
            break;
        case mdrLastYear:
            start = today - 365;
            break;
        case mdrCustom:
            start = std::floor(from);
            end = std::floor(to) + 1;
            break;
    }
}

namespace {
int64_t MediaStep(int64_t duration)
{
    return std::llround(static_cast<double>(duration) / 20.0);
}
}  // namespace

int64_t MediaStepForward(int64_t position, int64_t duration)
{
    const int64_t next = position + MediaStep(duration);
    if (next < duration) return next;
    return std::max<int64_t>(duration - 100, 0);
}

int64_t MediaStepBack(int64_t position, int64_t duration)
{
    const int64_t next = position - MediaStep(duration);
    return next > 0 ? next : 0;
}
