/*
 * Deletes old recordings and snapshots in two independent ways: by age on a worker thread, and by
 * free space directly in the caller's thread. The age run is planned by DeleteOldRecordings,
 * carried out by RunCleanUp from that plan and the cancel flag, and finished by CleanUpDone, which
 * is queued back to the main thread. FWorker stays joinable from the start until CleanUpDone joins
 * it, and that is what marks a run as under way. Both ways spare the files from GatherOpenFiles,
 * compared by real path.
 */
#include "monitoring/Retention.h"

#include "core/SettingsFile.h"
#include "media/CameraEngine.h"
#include "platform/Clock.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {
const char* const kMinFreeSpaceValue = "recording_MinFreeSpaceGB";

// Folder and name joined as the camera engine names its files: a "/" unless
// the folder ends with one (a stored folder may also end with a backslash,
// which on this system is part of the folder's name).
QString JoinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/'))) return folder + name;
    return folder + QLatin1Char('/') + name;
}

fs::path NativePath(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString FromNative(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// The form open files are compared in: the real path when the file exists.
QString ComparablePath(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool IsOrdinaryFile(const fs::directory_entry& entry)
{
    // The status of the entry itself, not of a link's target, so symbolic links are not taken for
    // files to delete.
    std::error_code ec;
    return entry.symlink_status(ec).type() == fs::file_type::regular && !ec;
}

// The names this program gives a camera's recordings and snapshots.
QRegularExpression OwnNames(const QString& title)
{
    // For the title "Door" this takes "Door_alert_000012.jpg" but not "Door_rec_12.avi", which has
    // too few digits, nor "Door_2_rec_000001.avi", which fits a camera titled "Door_2". The title
    // is escaped, so brackets or dots in it match only themselves.
    return QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(title) +
                              QStringLiteral("_(?:alert|rec)_[0-9]{6,}(?:_[0-9]{6}_[0-9]{6}_[0-9]{3})?"
                                             "\\.(?:avi|jpg)$"));
}
}  // namespace

// What a clean-up run works from, taken on the main thread, and what it deleted.
struct TRetention::TCleanUpRun {
    QStringList Folders;
    qint64 CutOffMs = 0;  // files modified before this moment go
    QSet<QString> Open;   // comparable paths of the open files
    // A copy of the callback, so the worker does not read the member while the main thread may set
    // it.
    std::function<void()> Started;
    QStringList Deleted;
};

namespace {
struct TFolderFile {
    fs::path Path;
    QString Name;
};
}  // namespace

TRetention::TRetention(TAppContext& app) : FApp(app), FContext(std::make_unique<QObject>())
{
    // 2 GB become 2147483648 bytes, more than a 32-bit int holds; kBytesPerGB makes the product 64
    // bits wide.
    SetMinFreeBytes(ReadMinFreeSpaceGB() * kBytesPerGB);
}

TRetention::~TRetention()
{
    FCancel.store(true);
    // A std::thread destroyed while joinable ends the program. A CleanUpDone still queued after
    // the join is dropped with FContext.
    if (FWorker.joinable()) FWorker.join();
}

QString TRetention::Tr(const char* text) const
{
    return FApp.Translate(QString::fromUtf8(text));
}

QSet<QString> TRetention::GatherOpenFiles() const
{
    QSet<QString> open;
    const auto add = [&open](const QString& file) {
        if (!file.isEmpty()) open.insert(ComparablePath(file));
    };
    for (const auto& camera : FApp.CameraList)
        if (camera->Grabber && camera->Grabber->CurrentState() == cs_Recording)
            add(camera->Grabber->RecordingFileName());
    if (OpenFiles)
        for (const QString& file : OpenFiles()) add(file);
    return open;
}

// ---- clean-up by age ----

bool TRetention::DeleteOldRecordings()
{
    if (!FApp.Settings.AutoDeleteOldRecordings) return false;
    // A finished worker still counts until CleanUpDone has joined it. Several calls during one run
    // lead to a single further run.
    if (FWorker.joinable()) {
        FRunAgain = true;
        return true;
    }
    auto run = std::make_unique<TCleanUpRun>();
    for (const auto& camera : FApp.CameraList) {
        const QString& folder = camera->recording_OutputFolderForVideosAndSnapshots;
        if (!folder.isEmpty() && !run->Folders.contains(folder)) run->Folders << folder;
    }
    run->CutOffMs =
        TClock::Current().Now().addDays(-FApp.Settings.AutoDeleteOlderThen_Days).toMSecsSinceEpoch();
    run->Open = GatherOpenFiles();
    run->Started = OnCleanUpStarted;
    FRun = std::move(run);
    FCancel.store(false);
    // The worker gets plain pointers, so FRun must stay in place and FContext alive until the
    // join.
    FWorker = std::thread([this, plan = FRun.get(), context = FContext.get()] {
        RunCleanUp(*plan, FCancel);
        QMetaObject::invokeMethod(
            context, [this] { CleanUpDone(); }, Qt::QueuedConnection);
    });
    return true;
}

void TRetention::CleanUpDone()
{
    // The join orders everything the worker wrote before what is read here.
    if (FWorker.joinable()) FWorker.join();
    const QStringList deleted = FRun ? std::move(FRun->Deleted) : QStringList();
    // The run is cleared away before the callback, so a callback that asks for another clean-up
    // can start it at once.
    FRun.reset();
    if (OnOldRecordingsDeleted) OnOldRecordingsDeleted(deleted);
    if (FRunAgain) {
        FRunAgain = false;
        DeleteOldRecordings();
    }
}

void TRetention::RunCleanUp(TCleanUpRun& run, const std::atomic<bool>& cancel)
{
    if (run.Started) run.Started();
    using namespace std::chrono;
    const fs::file_time_type cutOff =
        file_clock::from_sys(sys_time<milliseconds>(milliseconds(run.CutOffMs)));
    for (const QString& folder : run.Folders) {
        if (cancel.load()) return;
        std::error_code ec;
        fs::directory_iterator it(NativePath(folder), ec);
        if (ec) {
            if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) continue;
            return;
        }
        // One listing of the folder; the videos go first, then the pictures.
        std::vector<TFolderFile> videos, pictures;
        // The listing is completed before anything in the folder is deleted, so the deletions
        // cannot disturb it; an error on the way ends the run with this folder untouched.
        for (const fs::directory_iterator end; it != end;) {
            if (IsOrdinaryFile(*it)) {
                const QString name = FromNative(it->path().filename());
                if (name.endsWith(QLatin1String(".avi"), Qt::CaseInsensitive))
                    videos.push_back({it->path(), name});
                else if (name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive))
                    pictures.push_back({it->path(), name});
            }
            it.increment(ec);
            if (ec) return;
        }
        const QString realFolder = QFileInfo(folder).canonicalFilePath();
        for (const auto* files : {&videos, &pictures}) {
            for (const TFolderFile& file : *files) {
                if (cancel.load()) return;
                const fs::file_time_type modified = fs::last_write_time(file.Path, ec);
                // A file exactly at the cut-off stays, and so does one whose time cannot be read.
                if (ec || modified >= cutOff) continue;
                // Links were left out above, so the real folder plus the name is the file's real
                // path, the form the open set holds for existing files.
                if (run.Open.contains(JoinPath(realFolder, file.Name))) continue;
                if (!fs::remove(file.Path, ec) || ec) continue;  // a file that cannot be deleted stays
                run.Deleted << JoinPath(folder, file.Name);
            }
        }
    }
}

// ---- free space ----

TFreeSpaceResult TRetention::EnsureFreeSpace(TCamera& camera)
{
    const QString& folder = camera.recording_OutputFolderForVideosAndSnapshots;
    // Here -1 also stands for a switched-off guard or an empty folder setting; like a failed query
    // it counts as Enough, so recording is not held up.
    qint64 free = FMinFreeBytes > 0 && !folder.isEmpty() ? FreeBytes(folder) : -1;
    if (free < 0 || free >= FMinFreeBytes) {
        FFullCameras.remove(&camera);
        return TFreeSpaceResult::Enough;
    }

    // One listing: the camera's own files, oldest first.
    struct TCandidate {
        fs::file_time_type Modified;
        QString Name;
    };
    std::vector<TCandidate> candidates;
    const QRegularExpression own = OwnNames(camera.CustomTitle);
    std::error_code ec;
    fs::directory_iterator it(NativePath(folder), ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const QString name = FromNative(it->path().filename());
        if (!own.match(name).hasMatch() || !IsOrdinaryFile(*it)) continue;
        std::error_code timeError;
        const fs::file_time_type modified = it->last_write_time(timeError);
        if (!timeError) candidates.push_back({modified, name});
    }
    // Equal times are ordered by name, which makes the order definite: "Door_rec_000001.avi" goes
    // before "Door_rec_000002.avi".
    std::sort(candidates.begin(), candidates.end(), [](const TCandidate& a, const TCandidate& b) {
        return a.Modified != b.Modified ? a.Modified < b.Modified : a.Name < b.Name;
    });

    const QSet<QString> open = GatherOpenFiles();
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    for (const TCandidate& candidate : candidates) {
        if (open.contains(JoinPath(realFolder, candidate.Name))) continue;
        const QString path = JoinPath(folder, candidate.Name);
        if (!fs::remove(NativePath(path), ec) || ec) continue;
        FApp.AddMessage(Tr("Low disk space: deleted old recording %s")
                            .replace(QStringLiteral("%s"), QDir::toNativeSeparators(path)));
        // Read again after each deletion so that no more goes than needed: with 2 GB to keep, 1.5
        // GB free and files of 0.3 GB, two deletions give 2.1 GB and the loop ends.
        free = FreeBytes(folder);
        if (free < 0 || free >= FMinFreeBytes) {
            FFullCameras.remove(&camera);
            return TFreeSpaceResult::Freed;
        }
    }
    // Logged once per shortage; a later call that finds room takes the camera out of the set.
    if (!FFullCameras.contains(&camera)) {
        FFullCameras.insert(&camera);
        FApp.AddMessage(Tr("Disk is full: recording on camera %s is paused until space is freed.")
                            .replace(QStringLiteral("%s"), camera.CustomTitle));
    }
    return TFreeSpaceResult::Full;
}

qint64 TRetention::FreeBytes(const QString& folder)
{
    std::error_code ec;
    const fs::space_info space = fs::space(NativePath(folder), ec);
    if (ec) return -1;
    constexpr auto kMax = static_cast<std::uintmax_t>(std::numeric_limits<qint64>::max());
    // Capped, because a larger value would turn negative and read as a failed query.
    return static_cast<qint64>(std::min(space.available, kMax));
}

int TRetention::ReadMinFreeSpaceGB()
{
    TRegistry registry;
    const QString key = QString::fromLatin1(kProgramRegistryKey);
    const QString name = QString::fromLatin1(kMinFreeSpaceValue);
    if (!registry.KeyExists(key) || !registry.OpenKey(key, false) || !registry.ValueExists(name))
        return kDefaultMinFreeSpaceGB;
    bool ok = false;
    const int value = registry.ReadString(name).trimmed().toInt(&ok);
    // Text that is not a number gives the default, while a negative number is raised to 0 and
    // switches the guard off: "abc" gives 2, "-5" gives 0.
    if (!ok) return kDefaultMinFreeSpaceGB;
    return std::max(0, value);
}

void TRetention::WriteMinFreeSpaceGB(int gigabytes)
{
    TRegistry registry;
    if (!registry.OpenKey(QString::fromLatin1(kProgramRegistryKey), true)) return;
    // Only the stored value changes; an existing TRetention keeps its threshold until
    // SetMinFreeBytes is called.
    registry.WriteInteger(QString::fromLatin1(kMinFreeSpaceValue), std::max(0, gigabytes));
}
