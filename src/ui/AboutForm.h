#pragma once
// The About window: the program's title, version and publisher, as wide as the
// caption the desktop gives it, so the title bar does not cut it.
// Thread: main thread.

#include <QDialog>
#include <QIcon>

class QLabel;

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);
    // Resets the texts for an opening.
    void Prepare(const QString& caption, const QString& title, const QString& version,
                 const QString& publisher, const QIcon& icon);

    QLabel* LabelIcon = nullptr;
    QLabel* LabelTitle = nullptr;
    QLabel* LabelVersion = nullptr;
    QLabel* LabelPublisher = nullptr;
};

// The width the window needs for its caption as the desktop shows it (with the
// program's name added) beside the title bar's icon and buttons.
int CaptionWidth(const QString& caption);
