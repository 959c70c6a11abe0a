#pragma once
// The pooled pixel buffers of the source thread's frames.

#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "media/VideoFrame.h"
#include "media/YuvToBgra.h"

namespace orvanta::media {

// Pixel buffers are recycled: a 1080p frame is 8 MB, and zero-filling a fresh one
// for every picture costs more than the conversion into it.
class TPixelPool : public std::enable_shared_from_this<TPixelPool> {
public:
    // Without pixels, the frame gets them later (an unconverted frame).
    std::shared_ptr<TVideoFrame> Make(int width, int height, bool withPixels = true)
    {
        std::weak_ptr<TPixelPool> weak = weak_from_this();
        auto* frame = new TVideoFrame;
        frame->Width = width;
        frame->Height = height;
        frame->Stride = width * 4;
        if (withPixels) frame->Pixels = Take(static_cast<size_t>(frame->Stride) * height);
        return std::shared_ptr<TVideoFrame>(frame, [weak](TVideoFrame* f) {
            if (auto pool = weak.lock(); pool && !f->Pixels.empty()) pool->Give(std::move(f->Pixels));
            delete f;
        });
    }

    // A frame whose pixels are made from the decoder's planes when first asked for.
    std::shared_ptr<TVideoFrame> MakeLazy(const AVFrame* in, bool fullRange, bool halfHeight)
    {
        auto frame = Make(in->width, in->height, false);
        AVFrame* ref = av_frame_clone(in);
        if (!ref) return nullptr;
        auto lazy = std::make_shared<TLazyPixels>();
        lazy->Planes = std::shared_ptr<const AVFrame>(ref, [](const AVFrame* f) {
            AVFrame* m = const_cast<AVFrame*>(f);
            av_frame_free(&m);
        });
        const TYuvConversion& conversion = YuvConversionFor(fullRange);
        const TYuvPlanes planes{ref->data[0],     ref->data[1],     ref->data[2], ref->linesize[0],
                                ref->linesize[1], ref->linesize[2], halfHeight};
        orvanta::motion::TYuvSource& y = lazy->Yuv;
        y = YuvSourceFor(planes, conversion);
        y.Owner = frame.get();
        y.Bgra = [](const orvanta::motion::TYuvSource& self) -> const uint8_t* {
            const auto* f = static_cast<const TVideoFrame*>(self.Owner);
            f->EnsurePixels();
            return f->Pixels.data();
        };
        std::weak_ptr<TPixelPool> weak = weak_from_this();
        const int w = in->width, h = in->height;
        lazy->Make = [weak, planes, w, h, &conversion](std::vector<uint8_t>& pixels) {
            const size_t bytes = static_cast<size_t>(w) * 4 * h;
            auto pool = weak.lock();
            pixels = pool ? pool->Take(bytes) : std::vector<uint8_t>(bytes);
            YuvToBgra(planes, w, 0, h, pixels.data(), w * 4, conversion.Matrix);
        };
        frame->Lazy = std::move(lazy);
        return frame;
    }

    std::vector<uint8_t> Take(size_t bytes)
    {
        std::vector<uint8_t> pixels;
        {
            std::lock_guard lock(FMutex);
            while (!FFree.empty()) {
                pixels = std::move(FFree.back());
                FFree.pop_back();
                if (pixels.size() == bytes) return pixels;
                pixels.clear();
            }
        }
        return Allocate(bytes);
    }

private:
    // A frame is read whole by the conversion and the motion scan, 25 times a second per
    // camera: on 4 KB pages that is thousands of page walks per frame. The buffer asks for
    // huge pages before its first touch; the kernel may decline, which costs nothing.
    static std::vector<uint8_t> Allocate(size_t bytes)
    {
        constexpr size_t huge = size_t(2) << 20;
        std::vector<uint8_t> pixels;
        pixels.reserve(bytes >= huge ? bytes + huge : bytes);
        if (bytes >= huge) {
            const auto begin = reinterpret_cast<uintptr_t>(pixels.data());
            const uintptr_t from = (begin + huge - 1) & ~(huge - 1);
            const uintptr_t to = (begin + pixels.capacity()) & ~(huge - 1);
            // The aligned start is address arithmetic on the buffer's own pages.
            // NOLINTNEXTLINE(performance-no-int-to-ptr)
            if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
        }
        pixels.resize(bytes);
        return pixels;
    }

    void Give(std::vector<uint8_t>&& pixels)
    {
        std::lock_guard lock(FMutex);
        if (FFree.size() < 4) FFree.push_back(std::move(pixels));
    }
    std::mutex FMutex;
    std::vector<std::vector<uint8_t>> FFree;
};

}  // namespace orvanta::media
