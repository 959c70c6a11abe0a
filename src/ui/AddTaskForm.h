#pragma once
// The schedule task window: one window of a monitoring or recording schedule
// (frequency, the date of a one-time task, Begin and End). Made once per run;
// the controls keep their values between openings unless a task is loaded.
// Thread: main thread.

#include "core/Camera.h"

#include <QDialog>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;
class TProgramServices;

class TAddTaskForm : public QDialog {
    Q_OBJECT
public:
    explicit TAddTaskForm(const TProgramServices& services, QWidget* parent = nullptr);

    // Puts a task into the controls (the "..." button). The date picker takes
    // the task's date only for a one-time task; other tasks carry no date.
    void LoadTask(const TShedulerTask& task);
    // The task the controls show.
    TShedulerTask Task() const;

    QLabel* Label1 = nullptr;  // "Select when to perform scheduled action:"
    QLabel* Label2 = nullptr;  // "Frequency:"
    QLabel* Label3 = nullptr;  // "Begin:"
    QLabel* Label4 = nullptr;  // "End:"
    QLabel* LabelWarning = nullptr;
    QComboBox* ComboBox1 = nullptr;        // in the order of TShedFrequency
    QDateEdit* DateTimePicker1 = nullptr;  // the date of a one-time task
    QTimeEdit* DateTimePicker2 = nullptr;  // Begin
    QTimeEdit* DateTimePicker3 = nullptr;  // End
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
    int Tag = 0;  // 0 cancelled or closed, 1 OK

    void ComboBox1Change();
    void ButtonOKClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void TranslateCaptions();

    const TProgramServices& FServices;
};
