#pragma once
// Waiting in tests while the event loop turns: queued results of worker
// threads and timers reach the test only when the loop runs.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

// Runs the event loop until pred() holds or timeoutMs passed; true when it held.
// The loop blocks until an event arrives; a 2 ms timer also wakes it, so that a
// condition set by a worker thread without posting anything is seen as well.
inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 15000)
{
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.setInterval(2);
    wake.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
