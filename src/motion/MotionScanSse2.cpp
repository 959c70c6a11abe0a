// The SSE2 line kernels: the baseline every x86-64 processor runs.
#include <emmintrin.h>

#include <algorithm>

#include "motion/MotionScan.h"

namespace orvanta::motion::detail {
namespace {

// Pixels [from, to) of a 3-byte line as 4-byte pixels at the same places of dst.
void Widen(const std::uint8_t* src, std::uint8_t* dst, int from, int to)
{
    for (std::ptrdiff_t x = from; x < to; ++x) {
        dst[4 * x] = src[3 * x];
        dst[4 * x + 1] = src[3 * x + 1];
        dst[4 * x + 2] = src[3 * x + 2];
        dst[4 * x + 3] = 0;
    }
}

inline __m128i Pack16(const __m128i same[4])
{
    return _mm_packs_epi16(_mm_packs_epi32(same[0], same[1]), _mm_packs_epi32(same[2], same[3]));
}

// 16 pixels of 4 bytes from each frame against thr4 (see MotionScan.h): -1 in the byte of
// each pixel that did not change, 0 for the others.
inline __m128i Same16(const std::uint8_t* o, const std::uint8_t* n, const std::uint8_t* thr4)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i same[4];
    for (std::ptrdiff_t i = 0; i < 4; ++i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o + 16 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + 16 * i));
        const __m128i d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(thr4 + 16 * i));
        // A byte above its threshold leaves a non-zero byte; a pixel is unchanged when all are 0.
        same[i] = _mm_cmpeq_epi32(_mm_subs_epu8(d, t), zero);
    }
    return Pack16(same);
}

// The same with one threshold byte per pixel, widened here to the three colour bytes; the
// fourth byte gets threshold 255 so that it never counts.
inline __m128i Same16Thr1(const std::uint8_t* o, const std::uint8_t* n, const std::uint8_t* thr)
{
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(thr));
    const __m128i tl = _mm_unpacklo_epi8(t, t);
    const __m128i th = _mm_unpackhi_epi8(t, t);
    alignas(16) std::uint8_t thr4[64];
    _mm_store_si128(reinterpret_cast<__m128i*>(thr4), _mm_or_si128(_mm_unpacklo_epi16(tl, tl), alpha));
    _mm_store_si128(reinterpret_cast<__m128i*>(thr4 + 16), _mm_or_si128(_mm_unpackhi_epi16(tl, tl), alpha));
    _mm_store_si128(reinterpret_cast<__m128i*>(thr4 + 32), _mm_or_si128(_mm_unpacklo_epi16(th, th), alpha));
    _mm_store_si128(reinterpret_cast<__m128i*>(thr4 + 48), _mm_or_si128(_mm_unpackhi_epi16(th, th), alpha));
    return Same16(o, n, thr4);
}

// Adds 1 to acc[i] for each pixel i of the 16 whose byte of `same` is 0 and i is in take.
inline void CountChanged(std::uint8_t* acc, __m128i same, __m128i take)
{
    __m128i* accp = reinterpret_cast<__m128i*>(acc);
    _mm_storeu_si128(accp, _mm_sub_epi8(_mm_loadu_si128(accp), _mm_andnot_si128(same, take)));
}

template <int OB, int NB>
void Line(const std::uint8_t* o, const std::uint8_t* n, const std::uint8_t* thr4, std::uint8_t* acc,
          const TSpan* spans, int spanCount, int width, std::ptrdiff_t oldAhead, std::ptrdiff_t newAhead,
          std::uint8_t* so, std::uint8_t* sn)
{
    if (width < 16) {
        for (int s = 0; s < spanCount; ++s)
            ScanLineScalar<OB, NB>(o, n, thr4, acc, spans[s].From, spans[s].To);
        return;
    }
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i iota = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int s = 0; s < spanCount; ++s) {
        const int from = spans[s].From, to = spans[s].To;
        const std::uint8_t* a = o;
        const std::uint8_t* b = n;
        if constexpr (OB == 3 || NB == 3) {
            // Without SSSE3 shuffles a 3-byte line is widened into the scratch buffer first,
            // over the pixels the blocks below read.
            const int lo = std::min(from, width - 16);
            const int hi = std::min(width, from + (to - from + 15) / 16 * 16);
            if constexpr (OB == 3) {
                Widen(o, so, lo, hi);
                a = so;
            }
            if constexpr (NB == 3) {
                Widen(n, sn, lo, hi);
                b = sn;
            }
        }
        ForEachBlock<16>(from, to, width, [&](std::ptrdiff_t x, int skip, int keep) {
            const __m128i take =
                (skip == 0 && keep == 16)
                    ? ones
                    : _mm_andnot_si128(_mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(skip)), iota),
                                       _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(keep)), iota));
            if (oldAhead != 0) {
                _mm_prefetch(reinterpret_cast<const char*>(o + oldAhead + OB * x), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(n + newAhead + NB * x), _MM_HINT_T0);
            }
            CountChanged(acc + x, Same16(a + 4 * x, b + 4 * x, thr4 + 4 * x), take);
        });
    }
}

inline __m128i AbsDiff(__m128i a, __m128i b)
{
    return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

// An upper bound, per pixel, of how far any colour byte moved: (BoundY dY + BoundU dU +
// BoundV dV) / 8 + Slack, eight pixels in 16-bit lanes.
inline __m128i Bound8(__m128i dy, __m128i du, __m128i dv, __m128i by, __m128i bu, __m128i bv, __m128i slack)
{
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(dy, by), _mm_mullo_epi16(du, bu)),
                                      _mm_mullo_epi16(dv, bv));
    return _mm_add_epi16(_mm_srli_epi16(sum, 3), slack);
}

}  // namespace

void YuvLineSse2(const TYuvSource& o, const TYuvSource& n, int y, const std::uint8_t* thr, std::uint8_t* acc,
                 int from, int count, std::uint8_t* scratchOld, std::uint8_t* scratchNew)
{
    const int cy = o.ChromaHalfHeight ? y / 2 : y;
    const std::uint8_t* oy = o.Y + y * o.YStride;
    const std::uint8_t* ny = n.Y + y * n.YStride;
    const std::uint8_t* ou = o.U + cy * o.UStride;
    const std::uint8_t* nu = n.U + cy * n.UStride;
    const std::uint8_t* ov = o.V + cy * o.VStride;
    const std::uint8_t* nv = n.V + cy * n.VStride;
    const __m128i zero = _mm_setzero_si128();
    const __m128i by = _mm_set1_epi16(o.BoundY), bu = _mm_set1_epi16(o.BoundU), bv = _mm_set1_epi16(o.BoundV);
    const __m128i slack = _mm_set1_epi16(o.Slack);
    // -1 in the bytes of the 16 pixels from x that cannot have changed.
    auto surelySame = [&](int x) {
        const __m128i dy = AbsDiff(_mm_loadu_si128(reinterpret_cast<const __m128i*>(oy + x)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(ny + x)));
        const __m128i du8 = AbsDiff(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ou + x / 2)),
                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(nu + x / 2)));
        const __m128i dv8 = AbsDiff(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ov + x / 2)),
                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(nv + x / 2)));
        const __m128i du = _mm_unpacklo_epi8(du8, du8), dv = _mm_unpacklo_epi8(dv8, dv8);
        const __m128i lo = Bound8(_mm_unpacklo_epi8(dy, zero), _mm_unpacklo_epi8(du, zero),
                                  _mm_unpacklo_epi8(dv, zero), by, bu, bv, slack);
        const __m128i hi = Bound8(_mm_unpackhi_epi8(dy, zero), _mm_unpackhi_epi8(du, zero),
                                  _mm_unpackhi_epi8(dv, zero), by, bu, bv, slack);
        const __m128i over = _mm_subs_epu8(_mm_packus_epi16(lo, hi),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(thr + x)));
        return _mm_cmpeq_epi8(over, zero);
    };
    const __m128i ones = _mm_set1_epi8(-1);
    int x = from;
    // 32 at a time, so that the pixels that may have changed convert in whole vectors.
    for (; x + 32 <= count; x += 32) {
        const __m128i a = surelySame(x), b = surelySame(x + 16);
        if (_mm_movemask_epi8(_mm_and_si128(a, b)) == 0xFFFF) continue;  // nothing to count
        o.ConvertRow(o, y, x, 32, scratchOld);
        n.ConvertRow(n, y, x, 32, scratchNew);
        CountChanged(acc + x, Same16Thr1(scratchOld, scratchNew, thr + x), ones);
        CountChanged(acc + x + 16, Same16Thr1(scratchOld + 64, scratchNew + 64, thr + x + 16), ones);
    }
    for (; x + 16 <= count; x += 16) {
        if (_mm_movemask_epi8(surelySame(x)) == 0xFFFF) continue;
        // Some pixel may have changed: these are converted and compared byte by byte.
        o.ConvertRow(o, y, x, 16, scratchOld);
        n.ConvertRow(n, y, x, 16, scratchNew);
        CountChanged(acc + x, Same16Thr1(scratchOld, scratchNew, thr + x), ones);
    }
    auto d = [](int a, int b) { return a > b ? a - b : b - a; };
    for (; x < count; ++x) {
        const int bound = (o.BoundY * d(oy[x], ny[x]) + o.BoundU * d(ou[x / 2], nu[x / 2]) +
                           o.BoundV * d(ov[x / 2], nv[x / 2])) /
                              8 +
                          o.Slack;
        bool changed = false;
        if (bound > thr[x]) {
            o.ConvertRow(o, y, x, 1, scratchOld);
            n.ConvertRow(n, y, x, 1, scratchNew);
            changed = PixelChanged(scratchOld, scratchNew, thr[x]);
        }
        acc[x] = static_cast<std::uint8_t>(acc[x] + (changed ? 1 : 0));
    }
}

TLineKernel LineKernelSse2(int oldBpp, int newBpp)
{
    if (oldBpp == 4 && newBpp == 4) return Line<4, 4>;
    if (oldBpp == 3 && newBpp == 3) return Line<3, 3>;
    if (oldBpp == 3) return Line<3, 4>;
    return Line<4, 3>;
}

}  // namespace orvanta::motion::detail
