// The schedule task window: its translated texts and defaults, the date
// picker that only a one-time task shows, the result in Tag, and a task put
// into the controls and read back.

#include "ui/AddTaskForm.h"

#include "core/AppContext.h"
#include "platform/Clock.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace {
// Marks every text that went through the translation.
struct TMarkingServices : TProgramServices {
    QString Translate(const QString& text) const override { return QStringLiteral("~") + text; }
    void AddMessage(const QString&) override {}
    void ShowError(const QString&, bool) override {}
};

// The clock the window reads while a test runs, removed also when an assertion ends it early.
struct TInstalledClock {
    TManualClock Clock;
    explicit TInstalledClock(const QDateTime& now) : Clock(now) { TClock::Install(&Clock); }
    ~TInstalledClock() { TClock::Install(nullptr); }
};
}  // namespace

TEST(AddTaskForm, DefaultsTagAndRoundTrip)
{
    TInstalledClock clock(QDateTime(QDate(2026, 3, 4), QTime(12, 0)));
    TMarkingServices services;
    TAddTaskForm form(services);

    EXPECT_EQ(form.windowTitle(), QStringLiteral("~Add Task"));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("~Select when to perform scheduled action:"));
    EXPECT_EQ(
        form.LabelWarning->text(),
        QStringLiteral("~Warning! It is NOT recommended to overlap schedules of Monitoring and Recording!"));
    EXPECT_EQ(form.LabelWarning->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(form.ButtonCancel->text(), QStringLiteral("~Cancel"));
    ASSERT_EQ(form.ComboBox1->count(), 9);
    EXPECT_EQ(form.ComboBox1->itemText(sfEveryMonday), QStringLiteral("~Every Monday"));
    EXPECT_EQ(form.ComboBox1->itemText(sfEverySunday), QStringLiteral("~Every Sunday"));
    EXPECT_EQ(form.ComboBox1->itemText(sfOneTime), QStringLiteral("~One time"));
    EXPECT_EQ(form.ComboBox1->currentIndex(), sfEveryMonday);
    EXPECT_EQ(form.DateTimePicker1->date(), QDate(2026, 3, 4));
    EXPECT_EQ(form.DateTimePicker2->time(), QTime(0, 0, 0));
    EXPECT_EQ(form.DateTimePicker3->time(), QTime(23, 59, 30));
    EXPECT_TRUE(form.DateTimePicker1->isHidden());
    const TShedulerTask defaults = form.Task();
    EXPECT_EQ(defaults.Frequency, sfEveryMonday);
    EXPECT_EQ(defaults.Start, 0.0);
    EXPECT_EQ(defaults.Finish, (23 * 3600 + 59 * 60 + 30) / 86400.0);

    // The date picker goes with "One time" only.
    form.ComboBox1->setCurrentIndex(sfOneTime);
    EXPECT_FALSE(form.DateTimePicker1->isHidden());
    form.ComboBox1->setCurrentIndex(sfEveryDay);
    EXPECT_TRUE(form.DateTimePicker1->isHidden());

    // Showing sets Tag to 0, OK to 1; the values stay for the next opening.
    form.Tag = 5;
    form.show();
    EXPECT_EQ(form.Tag, 0);
    form.DateTimePicker2->setTime(QTime(6, 30, 15));
    form.ButtonOK->click();
    EXPECT_EQ(form.Tag, 1);
    EXPECT_FALSE(form.isVisible());
    form.show();
    EXPECT_EQ(form.Tag, 0);
    EXPECT_EQ(form.ComboBox1->currentIndex(), sfEveryDay);
    EXPECT_EQ(form.DateTimePicker2->time(), QTime(6, 30, 15));
    form.ButtonCancel->click();
    EXPECT_EQ(form.Tag, 0);
    EXPECT_FALSE(form.isVisible());

    // A loaded task reads back unchanged; a weekly one leaves the date picker alone.
    const TShedulerTask oneNight{sfOneTime, DateTimeToDays(QDateTime(QDate(2026, 5, 17), QTime(0, 0))),
                                 22 / 24.0, 2 / 24.0};
    form.LoadTask(oneNight);
    EXPECT_FALSE(form.DateTimePicker1->isHidden());
    EXPECT_EQ(form.DateTimePicker1->date(), QDate(2026, 5, 17));
    EXPECT_EQ(form.Task(), oneNight);
    const TShedulerTask friday{sfEveryFriday, 0, (8 * 3600 + 15 * 60 + 1) / 86400.0, 17 / 24.0};
    form.LoadTask(friday);
    EXPECT_TRUE(form.DateTimePicker1->isHidden());
    EXPECT_EQ(form.DateTimePicker1->date(), QDate(2026, 5, 17));
    const TShedulerTask back = form.Task();
    EXPECT_EQ(back.Frequency, sfEveryFriday);
    EXPECT_EQ(back.Start, friday.Start);
    EXPECT_EQ(back.Finish, friday.Finish);
}
