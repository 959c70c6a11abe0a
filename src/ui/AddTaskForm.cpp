/*
 * Lets the user edit one schedule task through a frequency list, a date picker and two time
 * pickers. LoadTask turns a task into control values and Task() turns the controls back into a
 * task, both using day counts for dates and fractions of a day for times. The list index doubles
 * as the TShedFrequency value, so the two must keep the same order. The result of a showing is
 * left in Tag, which showEvent clears and the OK button sets.
 */
#include "ui/AddTaskForm.h"

#include "core/AppContext.h"
#include "monitoring/Schedule.h"
#include "platform/Clock.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

namespace {
// The frequency list, in the order of TShedFrequency.
const char* const kFrequencies[] = {"Every Monday",   "Every Tuesday", "Every Wednesday",
                                    "Every Thursday", "Every Friday",  "Every Saturday",
                                    "Every Sunday",   "Every day",     "One time"};
const QString kTimeFormat = QStringLiteral("HH:mm:ss");
}  // namespace

TAddTaskForm::TAddTaskForm(const TProgramServices& services, QWidget* parent)
    : QDialog(parent), FServices(services)
{
    setObjectName(QStringLiteral("AddTaskForm"));
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    layout->addWidget(Label1);

    auto* grid = new QGridLayout;
    Label2 = new QLabel(this);
    ComboBox1 = new QComboBox(this);
    // The items start empty and get their texts from TranslateCaptions, which walks the existing
    // items. They must therefore exist before it runs, one for each entry of kFrequencies.
    for (int i = 0; i < static_cast<int>(std::size(kFrequencies)); ++i) ComboBox1->addItem(QString());
    DateTimePicker1 = new QDateEdit(TClock::Current().Now().date(), this);
    DateTimePicker1->setCalendarPopup(true);
    Label3 = new QLabel(this);
    DateTimePicker2 = new QTimeEdit(QTime(0, 0, 0), this);
    Label4 = new QLabel(this);
    // With Begin at 00:00:00, this default covers the day up to its last half minute.
    DateTimePicker3 = new QTimeEdit(QTime(23, 59, 30), this);
    for (QTimeEdit* picker : {DateTimePicker2, DateTimePicker3}) picker->setDisplayFormat(kTimeFormat);
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(ComboBox1, 0, 1);
    grid->addWidget(DateTimePicker1, 0, 2);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(DateTimePicker2, 1, 1);
    grid->addWidget(Label4, 2, 0);
    grid->addWidget(DateTimePicker3, 2, 1);
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);

    LabelWarning = new QLabel(this);
    LabelWarning->setWordWrap(true);
    QPalette red = LabelWarning->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    LabelWarning->setPalette(red);
    layout->addWidget(LabelWarning);

    auto* buttons = new QHBoxLayout;
    ButtonOK = new QPushButton(this);
    ButtonCancel = new QPushButton(this);
    ButtonOK->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);

    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TAddTaskForm::ComboBox1Change);
    connect(ButtonOK, &QPushButton::clicked, this, &TAddTaskForm::ButtonOKClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    TranslateCaptions();
    ComboBox1->setCurrentIndex(sfEveryMonday);
    // Called directly because setCurrentIndex emits no signal when the index does not change, and
    // the first item added has already become current. Without this call the date picker would
    // stay visible for a weekly task.
    ComboBox1Change();
}

void TAddTaskForm::TranslateCaptions()
{
    auto tr = [this](const char* text) { return FServices.Translate(QString::fromUtf8(text)); };
    setWindowTitle(tr("Add Task"));
    Label1->setText(tr("Select when to perform scheduled action:"));
    Label2->setText(tr("Frequency:"));
    Label3->setText(tr("Begin:"));
    Label4->setText(tr("End:"));
    LabelWarning->setText(
        tr("Warning! It is NOT recommended to overlap schedules of Monitoring and Recording!"));
    ButtonOK->setText(tr("OK"));
    ButtonCancel->setText(tr("Cancel"));
    for (int i = 0; i < ComboBox1->count(); ++i) ComboBox1->setItemText(i, tr(kFrequencies[i]));
}

void TAddTaskForm::ComboBox1Change()
{
    // Hiding the picker does not reset it, so a date chosen earlier is back when "One time" is
    // selected again.
    DateTimePicker1->setVisible(ComboBox1->currentIndex() == sfOneTime);
}

void TAddTaskForm::ButtonOKClick()
{
    // Set before accept(), so code that reacts to the dialog finishing already sees 1.
    Tag = 1;
    accept();
}

void TAddTaskForm::showEvent(QShowEvent* event)
{
    // Clearing the result at each showing keeps an earlier OK from being taken for the answer when
    // this reused dialog is then cancelled or closed.
    Tag = 0;
    QDialog::showEvent(event);
}

void TAddTaskForm::LoadTask(const TShedulerTask& task)
{
    // A value beyond the last list entry falls back to index 0, as it would match no item.
    const int frequency = task.Frequency <= sfOneTime ? static_cast<int>(task.Frequency) : 0;
    ComboBox1->setCurrentIndex(frequency);
    ComboBox1Change();
    // Truncation drops any time of day from the stored day count. For other frequencies the picker
    // keeps the date it had.
    if (task.Frequency == sfOneTime) DateTimePicker1->setDate(DaysToDateTime(std::trunc(task.Date)).date());
    DateTimePicker2->setTime(QTime::fromMSecsSinceStartOfDay(TimeOfDayMs(task.Start)));
    DateTimePicker3->setTime(QTime::fromMSecsSinceStartOfDay(TimeOfDayMs(task.Finish)));
}

TShedulerTask TAddTaskForm::Task() const
{
    TShedulerTask task;
    const int frequency = ComboBox1->currentIndex();
    // A combo box with no current item reports -1, which must not be cast to a frequency.
    task.Frequency = frequency >= 0 ? static_cast<TShedFrequency>(frequency) : sfEveryMonday;
    // The date is taken at midnight and truncated, so Date is a whole number of days and the times
    // stay in Start and Finish.
    task.Date = std::trunc(DateTimeToDays(QDateTime(DateTimePicker1->date(), QTime(0, 0))));
    // Milliseconds since midnight divided by the 86400000 of a day: 06:00:00 is 21600000 /
    // 86400000 = 0.25, and 23:59:30 is about 0.99965. LoadTask makes the reverse trip through
    // TimeOfDayMs.
    task.Start = DateTimePicker2->time().msecsSinceStartOfDay() / 86400000.0;
    task.Finish = DateTimePicker3->time().msecsSinceStartOfDay() / 86400000.0;
    return task;
}
