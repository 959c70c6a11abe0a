#include "ui/WaitOffUiThread.h"

#include <QEventLoop>

#include <thread>

void RunOffTheUiThread(QObject* loopParent, const std::function<void()>& work)
{
    QEventLoop loop(loopParent);
    std::thread worker([&] {
        work();
        // Posted: it runs once exec() below is turning, even when the worker is quicker.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
}
