// The AVX2 line kernels, compiled with -mavx2 and called only after a run-time check.
#include <immintrin.h>

#include "motion/MotionScan.h"

namespace orvanta::motion::detail {
namespace {

// 8 pixels as 8 x 4 bytes. A 3-byte line is widened in the register: the 12 bytes of
// pixels 0..3 from a load at the first pixel and those of pixels 4..7 from a load 8 bytes
// further, a shuffle per 128-bit half; exactly the 24 bytes of the 8 pixels are read.
template <int B>
inline __m256i Load8(const std::uint8_t* p)
{
    if constexpr (B == 4) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    } else {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        const __m256i m = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                           4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
        return _mm256_shuffle_epi8(v, m);
    }
}

// The 96 bytes of 32 3-byte pixels, in three vectors, as four vectors of 8 x 4 bytes
// (the fourth byte 0).
inline void Spread96(__m256i a, __m256i b, __m256i c, __m256i out[4])
{
    const __m256i lo = _mm256_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5);  // bytes 0..23 of a vector
    const __m256i hi = _mm256_setr_epi32(2, 3, 4, 4, 5, 6, 7, 7);  // bytes 8..31
    const __m256i m = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                       0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    out[0] = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(a, lo), m);
    out[1] = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(_mm256_permute2x128_si256(a, b, 0x21), hi), m);
    out[2] = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(_mm256_permute2x128_si256(b, c, 0x21), lo), m);
    out[3] = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(c, hi), m);
}

inline __m256i AbsDiff(__m256i a, __m256i b)
{
    return _mm256_sub_epi8(_mm256_max_epu8(a, b), _mm256_min_epu8(a, b));
}

// 32 pixels from x: -1 in the byte of each pixel that did not change, 0 for the others.
template <int OB, int NB>
inline __m256i Same32(const std::uint8_t* o, const std::uint8_t* n, const std::uint8_t* thr4)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i same[4];
    if constexpr (OB == 3 && NB == 3) {
        // Both 3-byte: the differences are taken on the bytes as they lie, and only they
        // are spread to 4 bytes per pixel.
        auto load = [](const std::uint8_t* p) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        };
        __m256i d[4];
        Spread96(AbsDiff(load(o), load(n)), AbsDiff(load(o + 32), load(n + 32)),
                 AbsDiff(load(o + 64), load(n + 64)), d);
        for (std::ptrdiff_t i = 0; i < 4; ++i) {
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(thr4 + 32 * i));
            same[i] = _mm256_cmpeq_epi32(_mm256_subs_epu8(d[i], t), zero);
        }
    } else
        for (std::ptrdiff_t i = 0; i < 4; ++i) {
            const __m256i a = Load8<OB>(o + OB * (8 * i));
            const __m256i b = Load8<NB>(n + NB * (8 * i));
            const __m256i d = AbsDiff(a, b);
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(thr4 + 32 * i));
            // A byte above its threshold leaves a non-zero byte; a pixel is unchanged when all are 0.
            same[i] = _mm256_cmpeq_epi32(_mm256_subs_epu8(d, t), zero);
        }
    const __m256i p =
        _mm256_packs_epi16(_mm256_packs_epi32(same[0], same[1]), _mm256_packs_epi32(same[2], same[3]));
    return _mm256_permutevar8x32_epi32(p, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

template <int OB, int NB>
void Line(const std::uint8_t* o, const std::uint8_t* n, const std::uint8_t* thr4, std::uint8_t* acc,
          const TSpan* spans, int spanCount, int width, std::ptrdiff_t oldAhead, std::ptrdiff_t newAhead,
          std::uint8_t*, std::uint8_t*)
{
    if (width < 32) {
        for (int s = 0; s < spanCount; ++s)
            ScanLineScalar<OB, NB>(o, n, thr4, acc, spans[s].From, spans[s].To);
        return;
    }
    const __m256i ones = _mm256_set1_epi8(-1);
    const __m256i iota = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                          19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    for (int s = 0; s < spanCount; ++s) {
        ForEachBlock<32>(spans[s].From, spans[s].To, width, [&](std::ptrdiff_t x, int skip, int keep) {
            // Only the pixels [skip, keep) of the block count; the whole ones take them all.
            const __m256i take =
                (skip == 0 && keep == 32)
                    ? ones
                    : _mm256_andnot_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(skip)), iota),
                                          _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(keep)), iota));
            if (oldAhead != 0) {
                // The bytes of these pixels some lines below, so that they are on their way when needed.
                for (int i = 0; i < 32 * OB; i += 64)
                    _mm_prefetch(reinterpret_cast<const char*>(o + oldAhead + OB * x + i), _MM_HINT_T0);
                for (int i = 0; i < 32 * NB; i += 64)
                    _mm_prefetch(reinterpret_cast<const char*>(n + newAhead + NB * x + i), _MM_HINT_T0);
            }
            const __m256i same = Same32<OB, NB>(o + OB * x, n + NB * x, thr4 + 4 * x);
            __m256i* accp = reinterpret_cast<__m256i*>(acc + x);
            // -1 where a counted pixel changed: subtracting it adds 1.
            _mm256_storeu_si256(accp,
                                _mm256_sub_epi8(_mm256_loadu_si256(accp), _mm256_andnot_si256(same, take)));
        });
    }
}

}  // namespace

void YuvLineAvx2(const TYuvSource& o, const TYuvSource& n, int y, const std::uint8_t* thr,
                 const std::uint8_t* maxDelta, std::uint8_t* acc, int count, std::uint8_t* scratchOld,
                 std::uint8_t* scratchNew)
{
    const int cy = o.ChromaHalfHeight ? y / 2 : y;
    const std::uint8_t* oy = o.Y + y * o.YStride;
    const std::uint8_t* ny = n.Y + y * n.YStride;
    const std::uint8_t* ou = o.U + cy * o.UStride;
    const std::uint8_t* nu = n.U + cy * n.UStride;
    const std::uint8_t* ov = o.V + cy * o.VStride;
    const std::uint8_t* nv = n.V + cy * n.VStride;
    auto load32 = [](const std::uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    };
    auto load16 = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    // Blocks where some pixel moved by more than its maxDelta go, as runs, to the finer test.
    int run = -1;
    int x = 0;
    for (; x + 32 <= count; x += 32) {
        const __m256i dy = AbsDiff(load32(oy + x), load32(ny + x));
        const __m128i u0 = load16(ou + x / 2), u1 = load16(nu + x / 2);
        const __m128i v0 = load16(ov + x / 2), v1 = load16(nv + x / 2);
        const __m128i dc = _mm_max_epu8(_mm_sub_epi8(_mm_max_epu8(u0, u1), _mm_min_epu8(u0, u1)),
                                        _mm_sub_epi8(_mm_max_epu8(v0, v1), _mm_min_epu8(v0, v1)));
        // Each chroma difference for both pixels of its pair.
        const __m256i dc16 = _mm256_cvtepu8_epi16(dc);
        const __m256i dc2 = _mm256_or_si256(dc16, _mm256_slli_epi16(dc16, 8));
        const __m256i over = _mm256_subs_epu8(_mm256_max_epu8(dy, dc2), load32(maxDelta + x));
        if (_mm256_testz_si256(over, over)) {
            if (run >= 0) YuvLineSse2(o, n, y, thr, acc, run, x, scratchOld, scratchNew);
            run = -1;
        } else if (run < 0) {
            run = x;
        }
    }
    if (run < 0) run = x;
    if (run < count) YuvLineSse2(o, n, y, thr, acc, run, count, scratchOld, scratchNew);
}

TLineKernel LineKernelAvx2(int oldBpp, int newBpp)
{
    if (oldBpp == 4 && newBpp == 4) return Line<4, 4>;
    if (oldBpp == 3 && newBpp == 3) return Line<3, 3>;
    if (oldBpp == 3) return Line<3, 4>;
    return Line<4, 3>;
}

}  // namespace orvanta::motion::detail
