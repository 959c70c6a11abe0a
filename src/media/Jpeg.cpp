/*
 * Wraps libjpeg-turbo so that callers deal in BGRA frames and byte vectors and see library
 * failures as TRecorderError. Encoding checks the picture's geometry, compresses into a buffer the
 * library allocates, and copies that into a vector. Decoding reads the header first to size the
 * frame, then decompresses into it. Codec handles are made once per thread and reused, since two
 * threads must not use one at the same time.
 */
#include "media/Jpeg.h"

#include <QFile>
#include <algorithm>
#include <memory>
#include <turbojpeg.h>

#include "media/RecorderTypes.h"

namespace {
struct TTjDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TTjHandle = std::unique_ptr<void, TTjDeleter>;

struct TTjBufferDeleter {
    void operator()(unsigned char* p) const { tjFree(p); }
};

tjhandle Compressor()
{
    // Created on the thread's first call and destroyed when the thread ends; stays null if
    // creation failed, which callers check.
    thread_local TTjHandle handle(tjInitCompress());
    return handle.get();
}

tjhandle Decompressor()
{
    thread_local TTjHandle handle(tjInitDecompress());
    return handle.get();
}
}  // namespace

std::vector<uint8_t> EncodeJpeg(const TVideoFrame& frame, int quality)
{
    // Keeps the encoder from reading past the pixels; negative sizes count as 0 here and are
    // refused by the overload below.
    if (frame.Pixels.size() < static_cast<size_t>(std::max(frame.Stride, 0)) * std::max(frame.Height, 0))
        throw TRecorderError("no picture to encode");
    return EncodeJpeg(frame.Pixels.data(), frame.Width, frame.Stride, frame.Height, quality);
}

std::vector<uint8_t> EncodeJpeg(const uint8_t* bgra, int width, int stride, int height, int quality)
{
    if (!bgra || width <= 0 || height <= 0 || stride < 4 * width)
        throw TRecorderError("no picture to encode");
    tjhandle tj = Compressor();
    if (!tj) throw TRecorderError("cannot start the JPEG encoder");
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, bgra, width, stride, height, TJPF_BGRA, &out, &size, TJSAMP_420,
                               std::clamp(quality, 1, 100), TJFLAG_FASTDCT);
    // Takes the buffer before rc is looked at, so it is freed on the throw as well as on the
    // return.
    std::unique_ptr<unsigned char, TTjBufferDeleter> owned(out);
    if (rc != 0) throw TRecorderError(std::string("JPEG encoding failed: ") + tjGetErrorStr2(tj));
    return std::vector<uint8_t>(out, out + size);
}

TVideoFramePtr DecodeJpeg(const uint8_t* data, size_t size)
{
    tjhandle tj = Decompressor();
    if (!tj) throw TRecorderError("cannot start the JPEG decoder");
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj, data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colorspace) != 0)
        throw TRecorderError(std::string("not a JPEG picture: ") + tjGetErrorStr2(tj));
    auto frame = std::make_shared<TVideoFrame>();
    frame->Width = width;
    frame->Height = height;
    frame->Stride = 4 * width;
    // A 1920 x 1080 picture takes 7680 * 1080 = 8294400 bytes.
    frame->Pixels.resize(static_cast<size_t>(frame->Stride) * height);
    if (tjDecompress2(tj, data, static_cast<unsigned long>(size), frame->Pixels.data(), width, frame->Stride,
                      height, TJPF_BGRA, 0) != 0)
        throw TRecorderError(std::string("broken JPEG picture: ") + tjGetErrorStr2(tj));
    return frame;
}

TVideoFramePtr DecodeJpegFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw TRecorderError(("cannot read " + path).toStdString());
    const QByteArray data = file.readAll();
    return DecodeJpeg(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size()));
}
