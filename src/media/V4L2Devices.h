#pragma once
// Capture devices of the system (V4L2): names, paths and the picture sizes each offers.
// UI thread (it opens the device nodes briefly).

#include <QSize>
#include <QString>
#include <QList>

struct TCaptureDevice {
    QString Name;        // the driver's card name; a second device of the same name gets " #2"
    QString Path;        // /dev/videoN
    QList<QSize> Sizes;  // discrete sizes of its formats, largest first, no repeats
};

QList<TCaptureDevice> ListCaptureDevices();
