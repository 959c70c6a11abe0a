#pragma once
// The About window: the program's title, version and publisher, the libraries it is
// built on with their licences, and the data and configuration folders with buttons that
// open them; as wide as the caption the desktop gives it, so the title bar does not cut it.
// Thread: main thread.

#include <QDialog>
#include <QIcon>
#include <QStringList>
#include <functional>

class QLabel;
class QPushButton;
class QTextBrowser;

// The libraries the program is built on, one "name version — licence" line each, with the
// versions this build was made against.
QStringList UsedLibraries();

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);
    // Resets the texts for an opening.
    void Prepare(const QString& caption, const QString& title, const QString& version,
                 const QString& publisher, const QIcon& icon);
    // The two folders shown after their captions, each with an open button.
    void SetFolders(const QString& dataCaption, const QString& dataFolder, const QString& configCaption,
                    const QString& configFolder, const QString& openCaption);

    QLabel* LabelIcon = nullptr;
    QLabel* LabelTitle = nullptr;
    QLabel* LabelVersion = nullptr;
    QLabel* LabelPublisher = nullptr;
    QTextBrowser* Libraries = nullptr;
    QLabel* LabelDataFolder = nullptr;
    QLabel* LabelConfigFolder = nullptr;
    QPushButton* btnOpenDataFolder = nullptr;
    QPushButton* btnOpenConfigFolder = nullptr;
    // Opens a folder in the file manager (ShellOpen by default).
    std::function<void(const QString&)> OpenFolder;

private:
    QString FDataFolder, FConfigFolder;
};

// The width the window needs for its caption as the desktop shows it (with the
// program's name added) beside the title bar's icon and buttons.
int CaptionWidth(const QString& caption);
