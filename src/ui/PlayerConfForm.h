#pragma once
// The media player's speed window: a small tool window over the Configure button with the
// playback speed, 0.5x to 2x in steps of 0.1. It closes as soon as it loses the focus.
// Thread: main thread.

#include <QWidget>

class QSlider;
class TAppContext;
class TCameraEngine;

class TPlayerConfForm : public QWidget {
public:
    TPlayerConfForm(TAppContext& app, TCameraEngine& player, QWidget* parent = nullptr);

    QSlider* TrackBar1 = nullptr;  // 0..15, the speed ratio is position * 0.1 + 0.5
    static double SpeedOfPosition(int position) { return position * 0.1 + 0.5; }

protected:
    void changeEvent(QEvent* event) override;

private:
    TCameraEngine& FPlayer;
};
