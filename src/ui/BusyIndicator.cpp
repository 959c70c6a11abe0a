/*
 * Draws eight dots in a ring and moves their shading on by one dot every 100 ms; the show and hide
 * events start and stop the timer.
 */
#include "ui/BusyIndicator.h"

#include <QPainter>

namespace {
constexpr int kDots = 8;
}

TBusyIndicator::TBusyIndicator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    FTimer.setInterval(100);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        FStep = (FStep + 1) % kDots;
        update();
    });
}

void TBusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const double radius = std::min(width(), height()) / 2.0 - 3;
    const QColor base = palette().color(QPalette::WindowText);
    for (int i = 0; i < kDots; ++i) {
        // The dot at the current step is the darkest; the others fade behind it.
        QColor c = base;
        // Adding kDots keeps the remainder from going negative when i is below FStep: dot 0 at
        // step 3 gives 5, so its alpha is 0.15 + 0.85 * 5 / 7, about 0.76.
        c.setAlphaF(0.15 + 0.85 * double((i - FStep + kDots) % kDots) / (kDots - 1));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.save();
        p.rotate(360.0 * i / kDots);
        p.drawEllipse(QPointF(0, -radius), 2.5, 2.5);
        p.restore();
    }
}

void TBusyIndicator::showEvent(QShowEvent*)
{
    FTimer.start();
}

void TBusyIndicator::hideEvent(QHideEvent*)
{
    FTimer.stop();
}
