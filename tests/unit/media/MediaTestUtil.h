#pragma once
// Helpers of the video component's tests: waiting while the event loop turns, and
// frames of known content.

#include "Wait.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <functional>

#include "media/StreamSource.h"

// Counts turns of the UI thread's event loop through a 10 ms timer.
class TLoopTurns {
public:
    TLoopTurns()
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { ++FTurns; });
        FTimer.start();
    }
    int Turns() const { return FTurns; }

private:
    QTimer FTimer;
    int FTurns = 0;
};

inline void SetPixel(TVideoFrame& f, int x, int y, uint8_t b, uint8_t g, uint8_t r)
{
    uint8_t* p = f.Line(y) + 4 * x;
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = 255;
}

struct TBgr {
    int B, G, R;
};

inline TBgr PixelOf(const TVideoFrame& f, int x, int y)
{
    const uint8_t* p = f.Line(y) + 4 * x;
    return {p[0], p[1], p[2]};
}
