#pragma once
// Waiting in tests while the event loop turns: queued results of worker
// threads and timers reach the test only when the loop runs.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

// Runs the event loop until pred() holds or timeoutMs passed; true when it held.
inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}
