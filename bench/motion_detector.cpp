// Motion detector benchmark: time per comparison against the floor, one vectorised pass
// that reads both frames and sums their absolute byte differences, measured in the same run.
//
//   cmake -S . -B build-motion-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANTA_BUILD_BENCH=ON
//   -DORVANTA_BUILD_TESTS=OFF ninja -C build-motion-bench motion_detector taskset -c 2
//   build-motion-bench/bin/motion_detector
//
// Frames cycle through a pool of about 256 MB so that, as in the running program, both
// frames of a pair come from memory and not from the cache. After the table one line per
// case says "ratio" with detector time / floor time (grep "^ratio": the table header has "Iterations").
// Options: --pool_mb=N (default 256), and the usual --benchmark_* flags.
#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "motion/MotionDetector.h"

using namespace orvanta::motion;

namespace {

std::size_t gPoolBytes = 256u << 20;

struct TConfig {
    int W, H, Bpp;
    std::string Mask;   // "all5": every cell at level 5; "half": every other cell masked (level 0)
    std::string Scene;  // "scene": noise and a moving block; "dense": every byte random
    std::string Name() const
    {
        return std::to_string(W) + "x" + std::to_string(H) + "x" + std::to_string(Bpp) + "/" + Mask + "/" +
               Scene;
    }
};

// A pool of frames; pair i is (2i, 2i + 1), so each frame is read once per trip round the pool.
struct TPool {
    int W = 0, H = 0, Bpp = 0;
    std::size_t FrameBytes = 0;
    int Count = 0;
    std::vector<std::uint8_t> Data;
    TFrameView View(int i) const
    {
        TFrameView v;
        v.Data = Data.data() + FrameBytes * static_cast<std::size_t>(i);
        v.Width = W;
        v.Height = H;
        v.BytesPerPixel = Bpp;
        v.Stride = static_cast<std::ptrdiff_t>(W) * Bpp;
        return v;
    }
};

std::map<std::string, std::shared_ptr<TPool>> gPools;

std::shared_ptr<TPool> PoolFor(const TConfig& c)
{
    const std::string key = c.Name();
    auto it = gPools.find(key);
    if (it != gPools.end()) return it->second;
    auto p = std::make_shared<TPool>();
    p->W = c.W;
    p->H = c.H;
    p->Bpp = c.Bpp;
    p->FrameBytes = static_cast<std::size_t>(c.W) * c.H * c.Bpp;
    p->Count = static_cast<int>(std::max<std::size_t>(4, gPoolBytes / p->FrameBytes)) & ~1;
    p->Data.resize(p->FrameBytes * p->Count);
    std::mt19937_64 rng(42);
    std::vector<std::uint8_t> base(p->FrameBytes);
    for (std::size_t i = 0; i < base.size(); ++i)
        base[i] =
            static_cast<std::uint8_t>((i / c.Bpp % c.W) * 255 / c.W / 2 + (i / c.Bpp / c.W) * 127 / c.H);
    for (int f = 0; f < p->Count; ++f) {
        std::uint8_t* d = p->Data.data() + p->FrameBytes * f;
        if (c.Scene == "dense") {
            for (std::size_t i = 0; i < p->FrameBytes; i += 8) {
                const std::uint64_t r = rng();
                std::memcpy(d + i, &r, std::min<std::size_t>(8, p->FrameBytes - i));
            }
            continue;
        }
        // Sensor noise of a few levels everywhere, and a bright block that moves frame by frame.
        std::uint64_t r = 0;
        for (std::size_t i = 0; i < p->FrameBytes; ++i) {
            if ((i & 15) == 0) r = rng();
            d[i] = static_cast<std::uint8_t>(base[i] + ((r >> (4 * (i & 15))) & 7));
        }
        const int bw = c.W / 8, bh = c.H / 8;
        const int bx = (f * 37) % (c.W - bw), by = (f * 23) % (c.H - bh);
        for (int y = by; y < by + bh; ++y)
            std::memset(d + (static_cast<std::size_t>(y) * c.W + bx) * c.Bpp, 250, bw * c.Bpp);
    }
    gPools[key] = p;
    return p;
}

std::string MaskGrid(const std::string& mask)
{
    std::string g;
    for (int y = 0; y < 240; ++y) {
        if (y) g += ' ';
        for (int x = 0; x < 320; ++x) g += (mask == "half" && ((x + y) & 1)) ? '0' : '5';
    }
    return g;
}

void BM_Detector(benchmark::State& state, TConfig c)
{
    auto pool = PoolFor(c);
    TImplMotionDetector d;
    d.MotionDetector_SetGridSize(320, 240);
    d.MotionDetector_Grid(MaskGrid(c.Mask));
    d.SetEnabled(true);
    TFrameView first = pool->View(0);
    d.Compare(nullptr, first, 0);  // primes
    int pair = 0;
    std::int64_t motions = 0;
    const int pairs = pool->Count / 2;
    for (auto _ : state) {
        const TFrameView a = pool->View(2 * pair), b = pool->View(2 * pair + 1);
        motions += d.Compare(&a, b, pair);
        benchmark::DoNotOptimize(d.InternalGrid().FMotionRatio);
        if (++pair == pairs) pair = 0;
    }
    state.counters["motion"] = static_cast<double>(motions) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * pool->FrameBytes);
}

// The floor: read both frames once, sum |a - b| per byte (psadbw), with the best vector unit.
__attribute__((target("avx2"))) std::uint64_t SadAvx2(const std::uint8_t* a, const std::uint8_t* b,
                                                      std::size_t n)
{
    __m256i acc = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 128 <= n; i += 128) {
        for (int k = 0; k < 4; ++k) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 32 * k));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + 32 * k));
            acc = _mm256_add_epi64(acc, _mm256_sad_epu8(x, y));
        }
    }
    std::uint64_t s = static_cast<std::uint64_t>(_mm256_extract_epi64(acc, 0) + _mm256_extract_epi64(acc, 1) +
                                                 _mm256_extract_epi64(acc, 2) + _mm256_extract_epi64(acc, 3));
    for (; i < n; ++i) s += static_cast<std::uint64_t>(std::abs(a[i] - b[i]));
    return s;
}

std::uint64_t SadSse2(const std::uint8_t* a, const std::uint8_t* b, std::size_t n)
{
    __m128i acc = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64)
        for (int k = 0; k < 4; ++k) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 16 * k));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 16 * k));
            acc = _mm_add_epi64(acc, _mm_sad_epu8(x, y));
        }
    std::uint64_t s =
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(acc) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
    for (; i < n; ++i) s += static_cast<std::uint64_t>(std::abs(a[i] - b[i]));
    return s;
}

void BM_Floor(benchmark::State& state, TConfig c)
{
    auto pool = PoolFor(c);
    const bool avx2 = MotionScanHasAvx2();
    int pair = 0;
    const int pairs = pool->Count / 2;
    for (auto _ : state) {
        const std::uint8_t* a = pool->View(2 * pair).Data;
        const std::uint8_t* b = pool->View(2 * pair + 1).Data;
        benchmark::DoNotOptimize(avx2 ? SadAvx2(a, b, pool->FrameBytes) : SadSse2(a, b, pool->FrameBytes));
        if (++pair == pairs) pair = 0;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * pool->FrameBytes);
}

// Keeps the console table and remembers each run's time per iteration for the ratio lines.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that a log file stays greppable.
    TRatioReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With --benchmark_repetitions the median counts; a single run counts as it is.
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const std::string& name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                Medians[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration)
                Times[name] = r.GetAdjustedRealTime();
        }
        for (const auto& [name, t] : Medians) Times[name] = t;
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Times, Medians;
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--pool_mb=", 10) == 0)
            gPoolBytes = static_cast<std::size_t>(std::atol(argv[i] + 10)) << 20;
        else
            args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    std::vector<TConfig> configs;
    for (auto [w, h] : {std::pair{640, 480}, std::pair{1280, 720}, std::pair{1920, 1080}})
        for (int bpp : {4, 3})
            for (const char* mask : {"all5", "half"}) configs.push_back({w, h, bpp, mask, "scene"});
    configs.push_back({1920, 1080, 4, "all5", "dense"});
    configs.push_back({1920, 1080, 3, "all5", "dense"});
    for (const TConfig& c : configs) {
        // The floor depends only on the frames; the mask does not change what it reads.
        if (c.Mask == "all5")
            benchmark::RegisterBenchmark(("floor/" + c.Name()).c_str(), BM_Floor, c)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("detector/" + c.Name()).c_str(), BM_Detector, c)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&n, args.data());
    std::printf("scan kernel: %s; pool %zu MB per case\n", MotionScanHasAvx2() ? "AVX2" : "SSE2",
                gPoolBytes >> 20);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const TConfig& c : configs) {
        TConfig f = c;
        f.Mask = "all5";
        auto d = reporter.Times.find("detector/" + c.Name());
        auto fl = reporter.Times.find("floor/" + f.Name());
        if (d == reporter.Times.end() || fl == reporter.Times.end()) continue;
        std::printf("ratio %-28s detector %.3f ms / floor %.3f ms = %.2f\n", c.Name().c_str(), d->second,
                    fl->second, d->second / fl->second);
    }
    benchmark::Shutdown();
    return 0;
}
