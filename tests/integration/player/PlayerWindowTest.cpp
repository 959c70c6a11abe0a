// The media player as a user meets it: two cameras record and take a snapshot through
// the program's own recording code, then the tool bar's media player button opens the
// window on their files, and a click on an "Output file:" line of the message list opens
// it playing that file. Filters, playback, steps, next / previous and a still picture are
// worked through the window's own controls.
//
// With ORVANTA_SCREENSHOT_DIR set (run under Xvfb with QT_QPA_PLATFORM=xcb to see the real
// look), the window is saved there as PNGs.

#include "core/Camera.h"
#include "media/CameraEngine.h"
#include "monitoring/Recording.h"
#include "platform/Clock.h"
#include "ui/AdvancedGridPanel.h"
#include "ui/GridController.h"
#include "ui/MainForm.h"
#include "ui/MessageList.h"
#include "ui/PlayerForm.h"
#include "ui/widget/VideoGrabber.h"

#include "ProgramParts.h"
#include "Wait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace {
void Shot(QWidget& w, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

// The file's time stamp moved back by the given number of days.
void Age(const QString& path, double days)
{
    const QFileInfo info(path);
    const qint64 when = info.lastModified().toSecsSinceEpoch() - qint64(days * 86400);
    utimbuf times{static_cast<time_t>(when), static_cast<time_t>(when)};
    ASSERT_EQ(utime(QFile::encodeName(path).constData(), &times), 0) << path.toStdString();
}

// A choice made in a drop-down list as the user makes it (activated follows).
void Choose(QComboBox& box, int index)
{
    box.setCurrentIndex(index);
    emit box.activated(index);
}

QStringList GridNames(const TPlayerForm& p)
{
    QStringList names;
    for (int r = 0; r < p.StringGrid1->model()->rowCount(); ++r)
        names << QFileInfo(p.PathOfRow(r)).fileName();
    return names;
}

// Runs script inside the modal window's own loop once it shows; the window closes when the
// script ends, whether or not it got through.
void WhenShown(TPlayerForm& player, const std::function<void()>& script)
{
    QTimer::singleShot(0, &player, [&player, script] {
        if (WaitFor([&] { return player.isVisible(); }, 10000)) script();
        player.close();
    });
}

struct TWorld : TProgramParts {
    QTemporaryDir folder;
    std::unique_ptr<TMainForm> form = MakeForm();
    TCamera* garage = nullptr;
    TCamera* gate = nullptr;

    TWorld()
    {
        // As main() joins them: each new component reaches monitoring and recording.
        recording.InstallAlarmHooks(monitoring.Hooks);
        connection.OnGrabberCreated = [this](TCamera& c) {
            monitoring.AttachCamera(c);
            recording.AttachCamera(c);
        };
    }

    TCamera* AddCamera(const char* title)
    {
        TCamera* c = app.CameraList.AddNew();
        ApplyNewCameraDefaults(*c, folder.path(), NowDays());
        c->CustomTitle = QString::fromLatin1(title);
        c->ipcam_prefix = QStringLiteral("test://");
        c->ipcam_IP = QStringLiteral("gen?w=320&h=240&fps=15");
        c->ipcam_Port.clear();
        c->recording_OutputFolderForVideosAndSnapshots = folder.path();  // one folder for both
        form->Grid()->CameraGrid->RealignGrid(0, 0);
        connection.GrabberCreate(*c, -1, -1);
        return c;
    }
    uint32_t Frames(const TCamera& c) const
    {
        const TVideoFramePtr f = c.Grabber->LatestFrame();
        return f ? f->FrameNumber : 0;
    }
    // A recording of two seconds of pictures through the recording button's code; its file.
    QString Record(TCamera& c)
    {
        recording.ToggleRecording(c);
        const QString file = c.Grabber->RecordingFileName();
        EXPECT_FALSE(file.isEmpty());
        const uint32_t from = Frames(c);
        EXPECT_TRUE(WaitFor([&] { return Frames(c) >= from + 30; }, 30000)) << file.toStdString();
        recording.ToggleRecording(c);
        EXPECT_TRUE(WaitFor([&] { return c.Grabber->CurrentState() == cs_Preview; }, 30000));
        return file;
    }
};

TEST(PlayerWindow, RecordingsAndSnapshotsOfTheProgramListFilterAndPlay)
{
    TWorld w;
    ASSERT_TRUE(w.folder.isValid());
    w.garage = w.AddCamera("Garage");
    w.gate = w.AddCamera("Gate");
    w.form->resize(1200, 800);
    w.form->show();
    ASSERT_TRUE(WaitFor(
        [&] {
            return w.garage->Grabber->CurrentState() == cs_Preview &&
                   w.gate->Grabber->CurrentState() == cs_Preview;
        },
        30000));

    const QString gateRec = w.Record(*w.gate);
    const QString garageRec = w.Record(*w.garage);
    const QString garageRec2 = w.Record(*w.garage);
    // A snapshot as an alarm takes it.
    w.garage->recording_TakeSnapshots = true;
    w.garage->Snapshot_Counter = w.garage->recording_TakeSnapshotsInterval_sec;
    w.recording.SnapshotOnTimer(*w.garage, w.garage->Snapshot_Timer.get());
    ASSERT_TRUE(WaitFor([&] { return w.recording.SnapshotsBeingWritten().isEmpty(); }, 30000));
    const QStringList shots = QDir(w.folder.path()).entryList({QStringLiteral("Garage_alert_*.jpg")});
    ASSERT_EQ(shots.size(), 1) << QDir(w.folder.path()).entryList().join(QLatin1Char(' ')).toStdString();
    const QString snapshot = w.folder.filePath(shots[0]);
    // The Gate recording was made yesterday, as far as the player is concerned.
    Age(gateRec, 1.0);
    const QString gateName = QFileInfo(gateRec).fileName();
    const QString recName = QFileInfo(garageRec).fileName();
    const QString rec2Name = QFileInfo(garageRec2).fileName();
    const QString shotName = QFileInfo(snapshot).fileName();

    TPlayerForm& p = w.form->PlayerForm();
    bool scriptDone = false;
    WhenShown(p, [&] {
        ASSERT_TRUE(WaitFor([&] { return !p.Loading(); }, 30000));
        // Oldest first; the first row is selected.
        EXPECT_EQ(GridNames(p), (QStringList{gateName, recName, rec2Name, shotName}));
        EXPECT_EQ(p.SelectedRow(), 0);
        Shot(p, QStringLiteral("player-all"));

        // Filters: a camera, a kind, a type, the dates.
        for (int i = 0; i < p.CheckListBox1->count(); ++i)
            if (p.CheckListBox1->item(i)->text() == QStringLiteral("Gate"))
                p.CheckListBox1->item(i)->setCheckState(Qt::Unchecked);
        EXPECT_EQ(GridNames(p), (QStringList{recName, rec2Name, shotName}));
        for (int i = 0; i < p.CheckListBox1->count(); ++i)
            p.CheckListBox1->item(i)->setCheckState(Qt::Checked);
        p.CheckBox4->click();  // no alerts: the snapshot goes
        EXPECT_EQ(GridNames(p), (QStringList{gateName, recName, rec2Name}));
        p.CheckBox4->click();
        p.CheckBox2->click();  // no snapshots
        EXPECT_EQ(GridNames(p), (QStringList{gateName, recName, rec2Name}));
        p.CheckBox2->click();
        Choose(*p.ComboBox1, 1);  // Today
        EXPECT_EQ(GridNames(p), (QStringList{recName, rec2Name, shotName}));
        Choose(*p.ComboBox1, 2);  // Yesterday
        EXPECT_EQ(GridNames(p), QStringList{gateName});
        Choose(*p.ComboBox1, 0);
        EXPECT_EQ(GridNames(p).size(), 4);

        // A recording plays, the seek bar follows it.
        p.SelectRow(1);
        QTest::mouseClick(p.btnPlay, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return p.Player().PlayerState() == ps_Playing; }, 15000));
        EXPECT_TRUE(WaitFor([&] { return p.btnPlay->toolTip() == QStringLiteral("Pause"); }));
        ASSERT_TRUE(WaitFor([&] { return p.TrackBar1->value() > p.TrackBar1->minimum(); }, 15000));
        Shot(p, QStringLiteral("player-playing"));
        // Pause and resume.
        QTest::mouseClick(p.btnPlay, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return p.Player().PlayerState() == ps_Paused; }, 15000));
        EXPECT_TRUE(WaitFor([&] { return p.btnPlay->toolTip() == QStringLiteral("Play"); }));
        // Steps of a twentieth, forward then back.
        const int64_t duration = p.Player().PlayerDuration();
        ASSERT_GT(duration, 0);
        const int64_t at = p.Player().PlayerTimePosition();
        QTest::mouseClick(p.btnStepForward, Qt::LeftButton);
        EXPECT_NEAR(double(p.Player().PlayerTimePosition()), double(MediaStepForward(at, duration)), 100.0);
        QTest::mouseClick(p.btnStepBack, Qt::LeftButton);
        QTest::mouseClick(p.btnStepBack, Qt::LeftButton);
        EXPECT_NEAR(double(p.Player().PlayerTimePosition()),
                    double(MediaStepBack(MediaStepBack(MediaStepForward(at, duration), duration), duration)),
                    100.0);
        QTest::mouseClick(p.btnPlay, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return p.Player().PlayerState() == ps_Playing; }, 15000));
        QTest::mouseClick(p.btnStop, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return p.Player().PlayerState() == ps_Stopped; }, 15000));
        // Next and previous move the selection and play.
        QTest::mouseClick(p.btnNext, Qt::LeftButton);
        EXPECT_EQ(p.SelectedRow(), 2);
        ASSERT_TRUE(WaitFor([&] { return p.Player().PlayerState() == ps_Playing; }, 15000));
        EXPECT_EQ(p.Player().PlayerFileName(), garageRec2);
        QTest::mouseClick(p.btnPrevious, Qt::LeftButton);
        EXPECT_EQ(p.SelectedRow(), 1);
        ASSERT_TRUE(WaitFor([&] { return p.Player().PlayerState() == ps_Playing; }, 15000));
        EXPECT_EQ(p.Player().PlayerFileName(), garageRec);

        // The snapshot shows as a picture in the same view.
        p.SelectRow(3);
        EXPECT_NE(p.Player().PlayerState(), ps_Playing);  // the recording was closed
        QTest::mouseClick(p.btnPlay, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return p.Player().LastFrame() != nullptr; }, 15000));
        EXPECT_EQ(p.Player().PlayerFileName(), snapshot);
        Shot(p, QStringLiteral("player-snapshot"));
        scriptDone = true;
    });
    QTest::mouseClick(w.form->ToolButton6, Qt::LeftButton);
    EXPECT_TRUE(scriptDone);

    // The message list's line of the first Garage recording, clicked on its file name.
    TMessageList& list = *w.form->sgMessages;
    int row = -1;
    for (int r = 0; r < list.rowCount(); ++r)
        if (list.LinkAt(r) == garageRec) row = r;
    ASSERT_GE(row, 0);
    int from = 0, to = 0;
    ASSERT_TRUE(list.LinkSpan(row, from, to));
    list.scrollTo(list.model()->index(row, 3));
    const QPoint onLink(list.columnViewportPosition(3) + (from + to) / 2, list.rowViewportPosition(row) + 5);
    scriptDone = false;
    WhenShown(p, [&] {
        ASSERT_TRUE(WaitFor([&] { return p.Player().PlayerState() == ps_Playing; }, 30000));
        EXPECT_EQ(p.Player().PlayerFileName(), garageRec);
        EXPECT_EQ(p.SelectedRow(), 1);  // not the newest
        Shot(p, QStringLiteral("player-from-message"));
        scriptDone = true;
    });
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, onLink);
    EXPECT_TRUE(scriptDone);
    w.form->close();
}
}  // namespace
