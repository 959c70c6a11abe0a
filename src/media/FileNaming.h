#pragma once
// Automatic names of recordings and snapshots: folder, prefix, a sequence
// number of at least six digits and the extension. The counter runs per
// folder, prefix and extension; its first use in a run is seeded from the
// files that already sit in the folder.
// Thread: any; one mutex guards the counters (no other lock is taken under it).

#include <QString>
#include <map>
#include <mutex>
#include <tuple>

class TFileNamer {
public:
    // The counters shared by every video component of the program.
    static TFileNamer& Shared();

    // The next free name for prefix and extension (without dot) in folder:
    // folder + "/" (unless it ends with one) + prefix + number + "." + ext.
    // A taken name moves on to the next number; after 499 taken names the
    // 500th candidate carries "_yymmdd_hhmmss_zzz" of TClock's current time.
    QString NextFileName(const QString& folder, const QString& prefix, const QString& ext);

    // Forgets every counter, as a restart of the program would.
    void Reset();

    // The largest sequence number among the folder's files of this prefix and
    // extension, by the first-dot rule; 0 when there is none.
    static qint64 HighestExistingNumber(const QString& folder, const QString& prefix, const QString& ext);

private:
    using TKey = std::tuple<QString, QString, QString>;
    std::mutex FLock;
    std::map<TKey, qint64> FCounters;  // last number handed out
};

// The number a file name carries by the first-dot rule, or -1: the part after
// the first dot must equal ext (case-insensitive), and the six characters just
// before that dot must be digits (further digits before them belong to the
// number too, so counters that grew past 999999 are read back whole).
qint64 SequenceNumberOf(const QString& fileName, const QString& prefix, const QString& ext);
