/*
 * Builds the camera list by opening the /dev/video* nodes in number order and asking the driver
 * behind each what it offers. A node that cannot be opened, does not answer or has no video
 * capture is skipped, so one such node does not fail the listing. ListCaptureDevices keeps the
 * descriptor in a TFd, which closes it on the continue paths too.
 */
#include "media/V4L2Devices.h"

#include <QDir>
#include <algorithm>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

struct TFd {
    int Fd;
    explicit TFd(int fd) : Fd(fd) {}
    ~TFd()
    {
        if (Fd >= 0) ::close(Fd);
    }
};

int Ioctl(int fd, unsigned long request, void* arg)
{
    int r;
    // A signal can interrupt the call before it has done its work, so EINTR means try again.
    do r = ::ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

}  // namespace

QList<TCaptureDevice> ListCaptureDevices()
{
    QList<TCaptureDevice> result;
    QDir dev(QStringLiteral("/dev"));
    QStringList nodes = dev.entryList({QStringLiteral("video*")}, QDir::System);
    // Sorted by number: text order would put video10 before video2.
    std::sort(nodes.begin(), nodes.end(),
              [](const QString& a, const QString& b) { return a.mid(5).toInt() < b.mid(5).toInt(); });
    for (const QString& node : nodes) {
        const QString path = dev.filePath(node);
        TFd fd(::open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK));
        if (fd.Fd < 0) continue;
        v4l2_capability cap{};
        if (Ioctl(fd.Fd, VIDIOC_QUERYCAP, &cap) < 0) continue;
        // With V4L2_CAP_DEVICE_CAPS set, capabilities covers the whole device and device_caps just
        // this node.
        const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) continue;  // metadata nodes of the same camera
        TCaptureDevice d;
        d.Name = QString::fromUtf8(reinterpret_cast<const char*>(cap.card)).trimmed();
        d.Path = path;
        v4l2_fmtdesc fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        for (fmt.index = 0; Ioctl(fd.Fd, VIDIOC_ENUM_FMT, &fmt) == 0; ++fmt.index) {
            v4l2_frmsizeenum size{};
            size.pixel_format = fmt.pixelformat;
            for (size.index = 0; Ioctl(fd.Fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
                QSize s;
                if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE)
                    s = QSize(int(size.discrete.width), int(size.discrete.height));
                else
                    s = QSize(int(size.stepwise.max_width), int(size.stepwise.max_height));
                if (!d.Sizes.contains(s)) d.Sizes.append(s);
                // A stepwise or continuous range gives one entry, its maximum.
                if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
            }
        }
        std::sort(d.Sizes.begin(), d.Sizes.end(),
                  [](QSize a, QSize b) { return a.width() * a.height() > b.width() * b.height(); });
        // With "Cam" and "Cam #2" listed, a third "Cam" counts to 3 and becomes "Cam #3".
        int same = 1;
        for (const auto& other : result)
            if (other.Name == d.Name || other.Name.startsWith(d.Name + QStringLiteral(" #"))) ++same;
        if (same > 1) d.Name += QStringLiteral(" #%1").arg(same);
        result.append(d);
    }
    return result;
}
