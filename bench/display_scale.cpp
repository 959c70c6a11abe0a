// Showing a 1920 x 1080 4:2:0 camera frame in a grid cell: the cell scaler (planes scaled,
// then converted at the cell's size) against the path it replaces, YuvToBgra at full size
// followed by Qt's smooth scaling (QImage::scaled, and QPainter::drawImage with
// SmoothPixmapTransform as the display paints). Frames cycle through a pool of about 25 MB
// so that, as with many cameras, they come from memory rather than the cache.
// Each case reports min, median and max over its repetitions.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "media/CellScaler.h"

namespace {
constexpr int kWidth = 1920, kHeight = 1080, kPool = 8;

struct TFrame {
    std::vector<std::uint8_t> Y, U, V;
    TYuvPlanes Planes;
};

// Gradients, hard-edged blocks and sensor noise, a little different in every frame.
const std::vector<TFrame>& Frames()
{
    static const std::vector<TFrame> frames = [] {
        std::vector<TFrame> out(kPool);
        std::mt19937 rng(1);
        const int cw = kWidth / 2, ch = kHeight / 2;
        for (int i = 0; i < kPool; ++i) {
            TFrame& f = out[static_cast<std::size_t>(i)];
            f.Y.resize(static_cast<std::size_t>(kWidth) * kHeight);
            f.U.resize(static_cast<std::size_t>(cw) * ch);
            f.V.resize(f.U.size());
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const int block = ((x + 8 * i) / 120 + y / 90) & 1;
                    f.Y[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint8_t>(
                        std::clamp(40 + x / 12 + 60 * block + static_cast<int>(rng() % 9), 16, 235));
                }
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x) {
                    f.U[static_cast<std::size_t>(y) * cw + x] = static_cast<std::uint8_t>(100 + x / 20);
                    f.V[static_cast<std::size_t>(y) * cw + x] = static_cast<std::uint8_t>(160 - y / 10);
                }
            f.Planes = TYuvPlanes{f.Y.data(), f.U.data(), f.V.data(), kWidth, cw, cw, true};
        }
        return out;
    }();
    return frames;
}

const TYuvMatrix& Matrix()
{
    static const TYuvMatrix m = YuvMatrixFor(false);
    return m;
}

void Cell(benchmark::State& state, bool avx2)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    // A camera of less than 1080p is the top left part of the frames.
    const int cw = static_cast<int>(state.range(2)), ch = cw * 9 / 16;
    const auto& frames = Frames();
    QImage cell(w, h, QImage::Format_RGB32);
    std::size_t i = 0;
    for (auto _ : state) {
        const TFrame& f = frames[i++ % frames.size()];
        TScaleSource src;
        src.Yuv = &f.Planes;
        src.Matrix = &Matrix();
        src.Width = cw;
        src.Height = ch;
        ScaleToBgra(src, 0, 0, cw, ch, w, h, cell.bits(), static_cast<int>(cell.bytesPerLine()), avx2);
        benchmark::DoNotOptimize(cell.constBits());
        benchmark::ClobberMemory();
    }
}

void BM_CellScaler(benchmark::State& state)
{
    Cell(state, true);
}
void BM_CellScalerPortable(benchmark::State& state)
{
    Cell(state, false);
}

// YuvToBgra at full size into an image, as a frame is converted for the display today.
void Convert(const TFrame& f, QImage& full)
{
    YuvToBgra(f.Planes, kWidth, 0, kHeight, full.bits(), static_cast<int>(full.bytesPerLine()), Matrix());
}

// The conversion alone, for scale: what the old path pays before any scaling.
void BM_FullSizeConversionOnly(benchmark::State& state)
{
    const auto& frames = Frames();
    QImage full(kWidth, kHeight, QImage::Format_RGB32);
    std::size_t i = 0;
    for (auto _ : state) {
        Convert(frames[i++ % frames.size()], full);
        benchmark::DoNotOptimize(full.constBits());
        benchmark::ClobberMemory();
    }
}

void BM_FullSizeThenQImageScaled(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const auto& frames = Frames();
    QImage full(kWidth, kHeight, QImage::Format_RGB32);
    std::size_t i = 0;
    for (auto _ : state) {
        Convert(frames[i++ % frames.size()], full);
        const QImage cell = full.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(cell.constBits());
    }
}

void BM_FullSizeThenDrawImage(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const auto& frames = Frames();
    QImage full(kWidth, kHeight, QImage::Format_RGB32);
    QImage cell(w, h, QImage::Format_RGB32);
    std::size_t i = 0;
    for (auto _ : state) {
        Convert(frames[i++ % frames.size()], full);
        QPainter p(&cell);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(QRectF(0, 0, w, h), full, QRectF(0, 0, kWidth, kHeight));
        p.end();
        benchmark::DoNotOptimize(cell.constBits());
    }
}

double Min(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}
double Max(const std::vector<double>& v)
{
    return *std::max_element(v.begin(), v.end());
}

void Repeated(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMicrosecond)
        ->MeasureProcessCPUTime()  // Qt scales large images on several threads
        ->UseRealTime()
        ->Repetitions(15)
        ->ComputeStatistics("min", Min)
        ->ComputeStatistics("max", Max)
        ->ReportAggregatesOnly(true);
}

// Cell width, height and camera width (16:9): the cells of 16 and 4 cameras of 1080p on a
// 1080p screen, and one camera filling the window, of 1080p and of 720p (enlarged).
void Cases(benchmark::internal::Benchmark* b)
{
    Repeated(b->Args({480, 270, kWidth})
                 ->Args({960, 540, kWidth})
                 ->Args({1568, 882, kWidth})
                 ->Args({1568, 882, 1280}));
}

void FullSizeCases(benchmark::internal::Benchmark* b)
{
    Repeated(b->Args({480, 270})->Args({960, 540}));
}

}  // namespace

BENCHMARK(BM_CellScaler)->Apply(Cases);
BENCHMARK(BM_CellScalerPortable)->Apply(Cases);
BENCHMARK(BM_FullSizeConversionOnly)->Apply(Repeated);
BENCHMARK(BM_FullSizeThenQImageScaled)->Apply(FullSizeCases);
BENCHMARK(BM_FullSizeThenDrawImage)->Apply(FullSizeCases);

BENCHMARK_MAIN();
