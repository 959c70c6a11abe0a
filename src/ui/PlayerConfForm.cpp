/*
 * Builds a fixed-size slider window that passes each new slider position to the player as a speed
 * ratio and closes itself once another window becomes active.
 */
#include "ui/PlayerConfForm.h"

#include "core/AppContext.h"
#include "media/CameraEngine.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>

TPlayerConfForm::TPlayerConfForm(TAppContext& app, TCameraEngine& player, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), FPlayer(player)
{
    setObjectName(QStringLiteral("PlayerConfForm"));
    setWindowTitle(app.Translate(QStringLiteral("Configuration")));
    auto* layout = new QGridLayout(this);
    auto* caption = new QLabel(app.Translate(QStringLiteral("Playback speed:")), this);
    layout->addWidget(caption, 0, 0, 1, 4);
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setRange(0, 15);
    // Position 5 gives 5 * 0.1 + 0.5 = 1.0, normal speed. It is set before the connect below, so
    // building the window sends nothing to the player.
    TrackBar1->setValue(5);
    TrackBar1->setPageStep(1);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    // Ticks fall at 0, 5, 10 and 15, the ratios 0.5, 1, 1.5 and 2 of the four marks.
    TrackBar1->setTickInterval(5);
    layout->addWidget(TrackBar1, 1, 0, 1, 4);
    const char* const marks[] = {"0.5x", "1x", "1.5x", "2x"};
    for (int i = 0; i < 4; ++i) {
        auto* mark = new QLabel(QString::fromLatin1(marks[i]), this);
        mark->setAlignment(i == 0 ? Qt::AlignLeft : i == 3 ? Qt::AlignRight : Qt::AlignHCenter);
        layout->addWidget(mark, 2, i);
    }
    connect(TrackBar1, &QSlider::valueChanged, this,
            [this](int position) { FPlayer.SetPlayerSpeedRatio(SpeedOfPosition(position)); });
    setFixedSize(220, sizeHint().height());
}

void TPlayerConfForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The visibility test keeps a window that is already hidden from being closed again.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) close();
}
