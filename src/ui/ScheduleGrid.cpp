/*
 * Turns schedule tasks into the three texts of a grid row and parses such texts back into tasks.
 * ScheduleTaskToRow and ScheduleRowToTask are built on the same phrase, date and time formats, so
 * a change to one side needs the matching change on the other. Both translate the phrases when
 * called, so a row must be read in the language it was written in.
 */
#include "ui/ScheduleGrid.h"

#include "core/AppContext.h"
#include "monitoring/Schedule.h"
#include "platform/Clock.h"

#include <QDate>
#include <QTime>

#include <cmath>
#include <iterator>

namespace {
// In the order of TShedFrequency.
const char* const kPhrases[] = {"Every Monday",   "Every Tuesday", "Every Wednesday",
                                "Every Thursday", "Every Friday",  "Every Saturday",
                                "Every Sunday",   "Every day",     "One time"};
constexpr double kMsPerDay = 86400000.0;

// Two digits at the position, or -1.
int TwoDigits(const QString& text, qsizetype at)
{
    if (text.size() < at + 2) return -1;
    bool ok = false;
    const int value = text.mid(at, 2).toInt(&ok, 10);
    return ok && value >= 0 ? value : -1;
}
}  // namespace

QString ScheduleFrequencyPhrase(TShedFrequency frequency)
{
    const auto index = static_cast<size_t>(frequency);
    // A value beyond the table falls back to the first phrase, "Every Monday".
    return QString::fromUtf8(kPhrases[index < std::size(kPhrases) ? index : 0]);
}

QString ScheduleDateText(double days)
{
    // The fraction of a day count is its time of day, which is dropped here.
    const QDate date = DaysToDateTime(std::trunc(days)).date();
    return QString::asprintf("%02d/%02d/%02d", date.month(), date.day(), date.year() % 100);
}

double ScheduleDateFromText(const QString& text)
{
    const int month = TwoDigits(text, 0);
    const int day = TwoDigits(text, 3);
    const int year = TwoDigits(text, 6);
    const QDate date(2000 + year, month, day);
    // The parts are tested as well as the date: a missing year is -1, which would make the valid
    // year 1999.
    if (month < 0 || day < 0 || year < 0 || !date.isValid()) return 0;
    return std::trunc(DateTimeToDays(QDateTime(date, QTime(0, 0))));
}

QString ScheduleTimeText(double dateTime)
{
    return QTime::fromMSecsSinceStartOfDay(TimeOfDayMs(dateTime)).toString(QStringLiteral("HH:mm:ss"));
}

double ScheduleTimeFromText(const QString& text)
{
    const QTime time = QTime::fromString(text.trimmed(), QStringLiteral("HH:mm:ss"));
    // Milliseconds become a fraction of a day: "06:00:00" is 21600000 / 86400000 = 0.25.
    return time.isValid() ? time.msecsSinceStartOfDay() / kMsPerDay : 0;
}

QString ScheduleFrequencyText(const TProgramServices& services, const TShedulerTask& task)
{
    QString text = services.Translate(ScheduleFrequencyPhrase(task.Frequency));
    if (task.Frequency == sfOneTime) text += QLatin1Char(' ') + ScheduleDateText(task.Date);
    return text;
}

TScheduleRowTexts ScheduleTaskToRow(const TProgramServices& services, const TShedulerTask& task)
{
    return {ScheduleFrequencyText(services, task), ScheduleTimeText(task.Start),
            ScheduleTimeText(task.Finish)};
}

TShedulerTask ScheduleRowToTask(const TProgramServices& services, const QString& frequency,
                                const QString& start, const QString& end)
{
    TShedulerTask task;
    for (int i = sfEveryMonday; i <= sfEveryDay; ++i)
        if (frequency.contains(services.Translate(ScheduleFrequencyPhrase(static_cast<TShedFrequency>(i)))))
            task.Frequency = static_cast<TShedFrequency>(i);
    const QString oneTime = services.Translate(ScheduleFrequencyPhrase(sfOneTime));
    const qsizetype at = frequency.indexOf(oneTime);
    if (at >= 0) {
        task.Frequency = sfOneTime;
        // For "One time 03/07/25" the phrase is 8 characters at position 0, so the date is read
        // from position 9.
        task.Date = ScheduleDateFromText(frequency.mid(at + oneTime.size() + 1));
    }
    task.Start = ScheduleTimeFromText(start);
    task.Finish = ScheduleTimeFromText(end);
    return task;
}
