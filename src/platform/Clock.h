#pragma once
// The current date-time as the program sees it. Tests install a clock they can
// set and advance, so that timer-driven behaviour runs without sleeping.
// Thread: main thread (installation); Now() may be called from any thread.

#include <QDateTime>

class TClock {
public:
    virtual ~TClock() = default;
    virtual QDateTime Now() const { return QDateTime::currentDateTime(); }

    // The clock every part of the program reads.
    static const TClock& Current();
    // Installs another clock (nullptr restores the system clock). The caller keeps ownership.
    static void Install(const TClock* clock);
};

// A clock that stands still until told otherwise.
class TManualClock : public TClock {
public:
    explicit TManualClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(12, 0)))
        : FNow(std::move(start))
    {
    }
    QDateTime Now() const override { return FNow; }
    void Set(const QDateTime& value) { FNow = value; }
    void AdvanceMs(qint64 ms) { FNow = FNow.addMSecs(ms); }

private:
    QDateTime FNow;
};

// Date-times are stored and compared as day counts: whole days since
// 30 December 1899, the fraction being the time of day.
double DateTimeToDays(const QDateTime& value);
QDateTime DaysToDateTime(double days);
// Now() of the current clock as a day count.
double NowDays();
