// JPEG pictures of MJPEG streams and polled cameras, decoded by libjpeg-turbo
// straight to BGRA or into pooled planes.

#include <turbojpeg.h>

#include "media/PixelPool.h"
#include "media/SourceEmitter.h"

namespace orvanta::media {

void TTurboFreer::operator()(void* h) const
{
    tjDestroy(h);
}

bool TEmitter::EmitJpeg(const uint8_t* data, int size, int64_t ptsUs)
{
    // EffectsDirty is only read here; EmitDecoded clears it when it loads the effects. Until that
    // has happened FEffects may be out of date, so the picture is left to the decoder, which
    // includes the first one after construction.
    if (FWantNative.load() || FShared.EffectsDirty.load() || !FEffects.IsIdentity() || size <= 0)
        return false;
    // The handle is made on first use and kept for later pictures; DecodeJpegPlanes relies on it
    // being there.
    if (!FTurbo) FTurbo.reset(tjInitDecompress());
    if (!FTurbo) return false;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(FTurbo.get(), data, static_cast<unsigned long>(size), &width, &height,
                            &subsampling, &colorspace) != 0 ||
        width <= 0 || height <= 0 || colorspace == TJCS_CMYK || colorspace == TJCS_YCCK)
        return false;
    // A null from the plane decoder is not final: the picture then gets the full BGRA decode
    // below.
    if (subsampling == TJSAMP_420 || subsampling == TJSAMP_422) {
        // Most cameras send 4:2:0 or 4:2:2: keep the planes, as for the video codecs.
        if (auto planar = DecodeJpegPlanes(data, size, width, height, subsampling == TJSAMP_420)) {
            planar->PtsUs = ptsUs;
            EmitReady(planar);
            return true;
        }
    }
    auto out = FPool->Make(width, height);
    if (tjDecompress2(FTurbo.get(), data, static_cast<unsigned long>(size), out->Pixels.data(), width,
                      out->Stride, height, TJPF_BGRA, TJFLAG_FASTUPSAMPLE) != 0)
        return false;
    out->PtsUs = ptsUs;
    EmitReady(out);
    return true;
}

std::shared_ptr<TVideoFrame> TEmitter::DecodeJpegPlanes(const uint8_t* data, int size, int width, int height,
                                                        bool half)
{
    // Odd sizes round up, so 1921x1081 in 4:2:0 has chroma planes of 961x541. Strides round up to
    // multiples of 32, here 1952 and 992 bytes.
    const int chromaW = (width + 1) / 2, chromaH = half ? (height + 1) / 2 : height;
    const int yStride = (width + 31) / 32 * 32, cStride = (chromaW + 31) / 32 * 32;
    const size_t bytes =
        static_cast<size_t>(yStride) * height + 2 * static_cast<size_t>(cStride) * chromaH + 64;
    // A pool hands out buffers of one size, so a new picture size needs a new pool. FFmpeg keeps
    // the old one alive until the buffers still held by frames have come back.
    if (!FPlanePool || FPlanePoolBytes != bytes) {
        FPlanePool.reset(av_buffer_pool_init(bytes, nullptr));
        FPlanePoolBytes = bytes;
    }
    if (!FPlanePool) return nullptr;
    TFramePtr frame(av_frame_alloc());
    if (!frame) return nullptr;
    frame->buf[0] = av_buffer_pool_get(FPlanePool.get());
    if (!frame->buf[0]) return nullptr;
    frame->format = half ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUVJ422P;
    frame->width = width;
    frame->height = height;
    frame->color_range = AVCOL_RANGE_JPEG;
    frame->data[0] = frame->buf[0]->data;
    // The three planes lie one after another in the single buffer that buf[0] owns.
    frame->data[1] = frame->data[0] + static_cast<size_t>(yStride) * height;
    frame->data[2] = frame->data[1] + static_cast<size_t>(cStride) * chromaH;
    frame->linesize[0] = yStride;
    frame->linesize[1] = frame->linesize[2] = cStride;
    unsigned char* planes[3] = {frame->data[0], frame->data[1], frame->data[2]};
    int strides[3] = {yStride, cStride, cStride};
    // The library's plane sizes must match those the buffer was laid out for before it writes, or
    // it could run past a plane. On any failure the frame gives its buffer back to the pool.
    if (tjPlaneWidth(1, width, half ? TJSAMP_420 : TJSAMP_422) != chromaW ||
        tjPlaneHeight(1, height, half ? TJSAMP_420 : TJSAMP_422) != chromaH ||
        tjDecompressToYUVPlanes(FTurbo.get(), data, static_cast<unsigned long>(size), planes, width, strides,
                                height, TJFLAG_FASTUPSAMPLE) != 0)
        return nullptr;
    return FPool->MakeLazy(frame.get(), true, half);
}

}  // namespace orvanta::media
