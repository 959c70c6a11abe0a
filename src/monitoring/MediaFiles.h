#pragma once
// The recordings and snapshots the cameras wrote, as the media player lists them: the
// loaded list (every "*_*.*" file of the cameras' output folders, each path once) and the
// shown list (those that pass the player's filters, oldest first). Loading reads the
// disk and may run on any thread; filtering and the rest are pure.

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <vector>

struct TMediaFile {
    QString FileName;               // the full path
    double DateTimeOfCreation = 0;  // its last-write time, in days (DateTimeToDays)
    bool operator==(const TMediaFile&) const = default;
};
using TMediaFiles = std::vector<TMediaFile>;

// Every file (not folder) matching "*_*.*" in each folder, folders in the given order
// (the cameras' order); a path already listed (a folder shared by several cameras) is
// skipped; a folder that does not exist gives nothing. cancel, when set, ends it early.
TMediaFiles LoadMediaFiles(const QStringList& folders, const std::atomic<bool>* cancel = nullptr);

struct TMediaFilter {
    double DateTimeStart = 0;  // in days; both ends included
    double DateTimeEnd = 0;
    bool VideoFiles = true;  // ".avi"
    bool Snapshots = true;   // ".jpg"
    bool Common = true;      // "_rec_"
    bool Alerts = true;      // "_alert_"
    QStringList Cameras;     // the ticked cameras' titles
};

// The files that pass every rule, sorted by time stamp, oldest first (extensions letter
// case aside, as the folders of other systems write them): not ".jpg" unless
// Snapshots, not ".avi" unless VideoFiles (other extensions pass both), no "_rec_" unless
// Common, no "_alert_" unless Alerts, within the date range, and the path contains a
// ticked camera's title followed by "_".
TMediaFiles FilterMediaFiles(const TMediaFiles& loaded, const TMediaFilter& filter);

// The date range list's choices, in their order.
enum TMediaDateRange {
    mdrAllTime,
    mdrToday,
    mdrYesterday,
    mdrLastWeek,
    mdrLastMonth,
    mdrLastYear,
    mdrCustom
};
// DateTimeStart and DateTimeEnd of a choice; today is today's date at midnight, from and
// to the pickers' dates (used by mdrCustom only), all in days.
void MediaDateRange(TMediaDateRange choice, double today, double from, double to, double& start, double& end);

// The step buttons: a twentieth of the duration (rounded) forward, or to duration - 100
// when that would reach the end; back, or to 0 when that would reach the start.
int64_t MediaStepForward(int64_t position, int64_t duration);
int64_t MediaStepBack(int64_t position, int64_t duration);
