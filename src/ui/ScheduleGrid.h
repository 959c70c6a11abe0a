#pragma once
// The cell texts of the camera window's schedule grids and how a row is read
// back into a task. The grid texts are the only copy of a schedule while the
// window is open, so writing and reading must agree:
//   Frequency  "Every Monday" .. "Every day" (translated), or "One time" and
//              the date as mm/dd/yy, always with "/";
//   Start, End the time of day as hh:mm:ss, always with ":".
// Thread: main thread (the translation); the date and time texts are pure.

#include "core/Camera.h"

#include <QString>

class TProgramServices;

// The English phrase of a frequency, sfEveryMonday .. sfOneTime.
QString ScheduleFrequencyPhrase(TShedFrequency frequency);

// A day count as "mm/dd/yy"; the text read back as a day count (month in
// characters 1-2, day in 4-5, year 2000 + characters 7-8), 0 when it is no date.
QString ScheduleDateText(double days);
double ScheduleDateFromText(const QString& text);
// The time of day of a date-time as "hh:mm:ss"; the text read back as a
// fraction of a day, 0 when it is no time.
QString ScheduleTimeText(double dateTime);
double ScheduleTimeFromText(const QString& text);

// The "Frequency" cell of a task.
QString ScheduleFrequencyText(const TProgramServices& services, const TShedulerTask& task);

struct TScheduleRowTexts {
    QString Frequency;
    QString Start;
    QString End;
    bool operator==(const TScheduleRowTexts&) const = default;
};
TScheduleRowTexts ScheduleTaskToRow(const TProgramServices& services, const TShedulerTask& task);

// One row read back. Each of the seven weekday phrases and "Every day" that the
// frequency cell contains sets the frequency, in that order, so the last of
// them in the list wins; a cell that contains "One time" is a one-time task
// whose date follows the phrase and one blank. A cell with none of them reads
// as Every Monday.
TShedulerTask ScheduleRowToTask(const TProgramServices& services, const QString& frequency,
                                const QString& start, const QString& end);
