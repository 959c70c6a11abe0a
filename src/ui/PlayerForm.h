#pragma once
// The media player window: the recordings and snapshots of the cameras' output folders,
// filtered by date range, kind and camera, in a grid; the chosen file plays in the window's
// own player with a seek bar and the playback buttons. Made once per run and reused; the
// folders are read on a worker thread each time it opens, the filters then work on the
// list read.
// Thread: main thread.

#include "monitoring/MediaFiles.h"

#include <QDialog>
#include <QPixmap>
#include <QToolButton>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSlider;
class QSplitter;
class QTableView;
class TAppContext;
class TBusyIndicator;
class TCameraEngine;
class TMediaFilesModel;
class TPlayerConfForm;
class TVideoGrabber;

// A playback button: its picture, and a twin one pixel lower that shows behind it as a
// highlight while the mouse is over it; pressed, the picture moves down onto the twin.
// Disabled, it shows only its greyed picture.
class TPlayerButton : public QToolButton {
public:
    explicit TPlayerButton(QWidget* parent = nullptr);
    void SetPictures(const QPixmap& normal, const QPixmap& disabled);
    bool HighlightShown() const { return FHighlight; }
    // How far down the picture is drawn: 1 while pressed, else 0.
    int PictureOffset() const { return isDown() ? 1 : 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPixmap FNormal, FTwin, FDisabled;
    bool FHighlight = false;
};

class TPlayerForm : public QDialog {
    Q_OBJECT
public:
    explicit TPlayerForm(TAppContext& app, QWidget* parent = nullptr);
    ~TPlayerForm() override;

    // Opens the window modally on every file of the cameras' folders; with a file name,
    // that file is selected and plays. A name that does not exist is an error and the
    // window stays closed.
    void ShowPlayer(const QString& fileName);
    // All of ShowPlayer but the modal loop; false when the window must not open.
    bool PrepareToShow(const QString& fileName);

    // Reads the cameras' output folders on a worker thread; the list is filtered and shown
    // when it arrives. A load under way is cancelled.
    void LoadAllMediaFiles();
    bool Loading() const { return FLoading; }
    const TMediaFiles& LoadedFiles() const { return FLoaded; }
    // The loaded list through the controls' filters into the grid.
    void FilterMediaFilesAndShowOnStringGrid();
    TMediaFilter FilterFromControls() const;
    // The path of the row (-1: none) on the label; a file playing or paused is closed.
    void UpdatePathToFileOnLabel(int row);
    int SelectedRow() const;
    void SelectRow(int row);
    QString PathOfRow(int row) const;
    // The playback buttons centred in their panel.
    void CenterButtons();

    // ---- Controls ----
    QComboBox* ComboBox1 = nullptr;  // date range
    QWidget* DatePanel = nullptr;    // the range list and the pickers
    QDateEdit* DateTimePicker1 = nullptr;
    QDateEdit* DateTimePicker2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;  // "Video files"
    QCheckBox* CheckBox2 = nullptr;  // "Snapshots"
    QCheckBox* CheckBox3 = nullptr;  // "Common"
    QCheckBox* CheckBox4 = nullptr;  // "Alerts"
    QListWidget* CheckListBox1 = nullptr;
    QTableView* StringGrid1 = nullptr;
    TMediaFilesModel* Model = nullptr;
    TBusyIndicator* Busy = nullptr;
    QSplitter* Splitter1 = nullptr;
    QLabel* Label5 = nullptr;
    TPlayerButton* btnOpenFolder = nullptr;
    TVideoGrabber* VideoGrabber1 = nullptr;
    QSlider* TrackBar1 = nullptr;
    QWidget* ButtonsPanel = nullptr;  // the panel the row is centred in
    QWidget* ButtonsRow = nullptr;
    TPlayerButton* btnStop = nullptr;
    TPlayerButton* btnPrevious = nullptr;
    TPlayerButton* btnStepBack = nullptr;
    TPlayerButton* btnPlay = nullptr;
    TPlayerButton* btnStepForward = nullptr;
    TPlayerButton* btnNext = nullptr;
    TPlayerButton* btnConfigure = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* btnClose = nullptr;
    TPlayerConfForm* ConfForm = nullptr;

    TCameraEngine& Player() const { return *FPlayer; }

    // ---- Actions ----
    void PlayPauseClick();
    void StopClick();
    void NextClick();
    void PreviousClick();
    void StepForwardClick();
    void StepBackClick();
    void ConfigureClick();
    void OpenFolderClick();
    void HelpClick();
    void DateRangeChange();

    // ---- State ----
    double DateTimeStart = 0;
    double DateTimeEnd = 0;
    int Tag = 0;  // 1: the file asked for was found and plays when the window shows
    // Whether the playback buttons work (the shown list is not empty).
    bool ButtonsActive() const { return FButtonsActive; }

    // ---- What other parts plug in ----
    std::function<void(const QString&)> OpenInBrowser;  // ShellOpen by default
    std::function<void(const QString&)> ShowInFolder;   // ShellShowInFolder by default

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    QWidget* BuildLeftPanel();
    QWidget* BuildRightPanel();
    void LoadFinished(unsigned generation, TMediaFiles files);
    void SelectAskedFile();
    void SetButtonsActive(bool active);
    void PlayerStateChanged(int newState);
    void PlaySelected();
    void CameraTicked(QListWidgetItem* item);
    void CancelLoad();
    QString Tr(const char* text) const;

    TAppContext& FApp;
    std::unique_ptr<TCameraEngine> FPlayer;
    TMediaFiles FLoaded;
    QString FAskedFile;
    bool FLoading = false;
    bool FButtonsActive = true;
    bool FFilling = false;  // controls being set: no filtering meanwhile
    unsigned FGeneration = 0;
    std::thread FLoader;
    std::shared_ptr<std::atomic<bool>> FCancel;
    QPixmap FPlayPicture, FPlayDisabled, FPausePicture, FPauseDisabled;
};
