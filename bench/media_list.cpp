// The media player window on 100,000 files over 16 camera folders (a temporary folder of
// empty files named as the cameras name them, time stamps over a year): from opening the
// window to the grid filled with every file, the part of it spent filtering and filling the
// grid once the listing is done, and the longest pause of the window's event loop while the
// folders are read. Side by side with `find -printf` listing the same folders with their
// time stamps (the listing alone, the floor), in interleaved rounds.
// Target: the grid is filled within one second of the listing finishing.

#include "BenchSupport.h"
#include "core/AppContext.h"
#include "ui/PlayerForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kCameras = 16;

// Empty files: per camera, alert and common recordings and alert snapshots in turn.
bool MakeFiles(const QString& root, int total, QStringList& folders)
{
    const time_t now = time(nullptr);
    for (int c = 0; c < kCameras; ++c) {
        const QString folder = QStringLiteral("%1/Camera %2").arg(root).arg(c + 1);
        if (!QDir().mkpath(folder)) return false;
        folders << folder;
    }
    for (int i = 0; i < total; ++i) {
        const int c = i % kCameras;
        static const char* const kinds[] = {"_alert_%1.avi", "_rec_%1.avi", "_alert_%1.jpg"};
        const QString name = QStringLiteral("Camera %1").arg(c + 1) +
                             QString::fromLatin1(kinds[(i / kCameras) % 3]).arg(i, 6, 10, QLatin1Char('0'));
        const QByteArray path = QFile::encodeName(folders[c] + QLatin1Char('/') + name);
        const int fd = open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0) return false;
        // Spread over the last year, so that the date ranges have something to choose.
        const timespec stamp{now - time_t(i) * 311, 0};
        const timespec times[2] = {stamp, stamp};
        futimens(fd, times);
        close(fd);
    }
    return true;
}

struct TRound {
    double OpenToFilledMs = 0;  // opening the window to every file in the grid
    double FilterMs = 0;        // filtering and filling the grid once the list is there
    double LongestPauseMs = 0;  // the event loop's longest pause while the folders are read
};

TRound OpenWindow(TPlayerForm& player, int total)
{
    TRound r;
    QElapsedTimer clock;
    clock.start();
    // The event loop's pulse: a timer every 5 ms; its longest gap is the window's worst freeze.
    QElapsedTimer pulse;
    pulse.start();
    QTimer beat;
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        r.LongestPauseMs = std::max(r.LongestPauseMs, double(pulse.nsecsElapsed()) / 1e6);
        pulse.restart();
    });
    beat.start();
    if (!player.PrepareToShow(QString())) return r;
    player.show();
    bench::PumpUntil([&] { return !player.Loading() && player.StringGrid1->model()->rowCount() == total; },
                     120000, 1);
    r.OpenToFilledMs = double(clock.nsecsElapsed()) / 1e6;
    beat.stop();

    // The same filtering and grid filling on its own, with the repaint it causes.
    QElapsedTimer filter;
    filter.start();
    player.FilterMediaFilesAndShowOnStringGrid();
    QCoreApplication::processEvents();
    r.FilterMs = double(filter.nsecsElapsed()) / 1e6;
    player.hide();
    return r;
}

double FindMs(const QString& root)
{
    QElapsedTimer t;
    t.start();
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    find.start(QStringLiteral("find"),
               {root, QStringLiteral("-maxdepth"), QStringLiteral("2"), QStringLiteral("-type"),
                QStringLiteral("f"), QStringLiteral("-name"), QStringLiteral("*_*.*"),
                QStringLiteral("-printf"), QStringLiteral("%T@ %p\\n")});
    find.waitForFinished(120000);
    return double(t.nsecsElapsed()) / 1e6;
}

void Print(const char* name, std::vector<double> v)
{
    const bench::TSpread s = bench::Spread(v);
    std::printf("  %-44s min %8.1f ms  median %8.1f ms  max %8.1f ms\n", name, s.Min, s.Median, s.Max);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList a = app.arguments();
    const int rounds = std::max(1, bench::OptionValue(a, "--rounds", "5").toInt());
    const int total = std::max(kCameras, bench::OptionValue(a, "--files", "100000").toInt());

    QTemporaryDir root;
    QStringList folders;
    if (!root.isValid() || !MakeFiles(root.path(), total, folders)) {
        std::fprintf(stderr, "media_list: cannot make the files\n");
        return 1;
    }
    TAppContext context;
    for (int c = 0; c < kCameras; ++c) {
        TCamera* camera = context.CameraList.AddNew();
        camera->CustomTitle = QStringLiteral("Camera %1").arg(c + 1);
        camera->recording_OutputFolderForVideosAndSnapshots = folders[c];
    }
    TPlayerForm player(context);
    player.resize(1000, 700);

    std::vector<double> open, filter, pause, find;
    for (int r = 0; r < rounds; ++r) {
        const TRound round = OpenWindow(player, total);
        if (round.OpenToFilledMs <= 0 || player.StringGrid1->model()->rowCount() != total) {
            std::fprintf(stderr, "media_list: the grid did not fill (%d rows)\n",
                         player.StringGrid1->model()->rowCount());
            return 1;
        }
        open.push_back(round.OpenToFilledMs);
        filter.push_back(round.FilterMs);
        pause.push_back(round.LongestPauseMs);
        find.push_back(FindMs(root.path()));
    }
    std::printf("media player on %d files in %d camera folders, %d rounds\n", total, kCameras, rounds);
    Print("opening to the grid filled (ours)", open);
    Print("  of it: filtering and filling the grid", filter);
    Print("  longest event-loop pause meanwhile", pause);
    Print("find -printf of the same folders (the floor)", find);
    return 0;
}
