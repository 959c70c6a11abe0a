#pragma once
// Waiting for slow work of a window's test button: the work runs on a worker thread
// while the caller's event loop turns (timers, painting); user input waits, so the
// test cannot be started a second time underneath itself. The wait cursor shows
// meanwhile.
// Thread: main thread.

#include <QApplication>

#include <functional>

class QObject;

// The wait cursor until Restore or the end of the scope.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { Restore(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
    void Restore()
    {
        if (FOn) QApplication::restoreOverrideCursor();
        FOn = false;
    }

private:
    bool FOn = true;
};

// Runs work on a worker thread and returns when it is done; work must not throw.
void RunOffTheUiThread(QObject* loopParent, const std::function<void()>& work);
