/*
 * Keeps one process-wide pointer to the clock in use and converts between date-times and day
 * counts. Install stores with release order and Current loads with acquire, so other threads see a
 * fully built clock.
 */
#include "platform/Clock.h"

#include <atomic>
#include <cmath>

namespace {
const TClock kSystemClock;
std::atomic<const TClock*> gClock{&kSystemClock};
const QDate kEpoch(1899, 12, 30);
}  // namespace

const TClock& TClock::Current()
{
    return *gClock.load(std::memory_order_acquire);
}

void TClock::Install(const TClock* clock)
{
    gClock.store(clock ? clock : &kSystemClock, std::memory_order_release);
}

double DateTimeToDays(const QDateTime& value)
{
    const double days = static_cast<double>(kEpoch.daysTo(value.date()));
    const double fraction = value.time().msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch the fraction still counts forward from midnight, as the stored format expects.
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime DaysToDateTime(double days)
{
    // The sign belongs to the whole days only: -1.25 splits into -1 and 0.25, which is 29 December
    // 1899, 06:00.
    const double whole = std::trunc(days);
    const double fraction = std::fabs(days - whole);
    const auto ms = static_cast<int>(std::llround(fraction * 86400000.0));
    QDate date = kEpoch.addDays(static_cast<qint64>(whole));
    // Rounding can reach a full day, which QTime cannot hold.
    if (ms >= 86400000) return QDateTime(date.addDays(1), QTime(0, 0));
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(ms));
}

double NowDays()
{
    return DateTimeToDays(TClock::Current().Now());
}
