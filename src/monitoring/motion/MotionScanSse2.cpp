// The SSE2 line kernels: the baseline every x86-64 processor runs.
#include <emmintrin.h>

#include "monitoring/motion/MotionScan.h"

namespace orvanta::motion::detail {
namespace {

// 16 pixels of 4 bytes from each frame, thresholds widened to the three colour bytes;
// the fourth byte gets threshold 255 so that it never counts.
inline void Block16(const std::uint8_t* o, const std::uint8_t* n, const std::uint8_t* thr, std::uint8_t* acc)
{
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i zero = _mm_setzero_si128();
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(thr));
    const __m128i tl = _mm_unpacklo_epi8(t, t);
    const __m128i th = _mm_unpackhi_epi8(t, t);
    __m128i tt[4] = {_mm_or_si128(_mm_unpacklo_epi16(tl, tl), alpha), _mm_or_si128(_mm_unpackhi_epi16(tl, tl), alpha),
                     _mm_or_si128(_mm_unpacklo_epi16(th, th), alpha), _mm_or_si128(_mm_unpackhi_epi16(th, th), alpha)};
    __m128i same[4];
    for (int i = 0; i < 4; ++i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o + 16 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + 16 * i));
        const __m128i d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
        // A byte above its threshold leaves a non-zero byte; a pixel is unchanged when all are 0.
        same[i] = _mm_cmpeq_epi32(_mm_subs_epu8(d, tt[i]), zero);
    }
    const __m128i p = _mm_packs_epi16(_mm_packs_epi32(same[0], same[1]), _mm_packs_epi32(same[2], same[3]));
    __m128i* accp = reinterpret_cast<__m128i*>(acc);
    _mm_storeu_si128(accp, _mm_sub_epi8(_mm_loadu_si128(accp), p));  // p is -1 where unchanged
}

void Line44(const std::uint8_t* o, const std::uint8_t* n, const std::uint8_t* thr, std::uint8_t* acc, int count,
            int, std::uint8_t*, std::uint8_t*)
{
    int x = 0;
    for (; x + 16 <= count; x += 16) Block16(o + 4 * x, n + 4 * x, thr + x, acc + x);
    ScanLineScalar<4, 4>(o, n, thr, acc, x, count);
}

// Without SSSE3 shuffles a 3-byte line is widened into the scratch buffer first.
void Widen(const std::uint8_t* src, std::uint8_t* dst, int count)
{
    for (int x = 0; x < count; ++x) {
        dst[4 * x] = src[3 * x];
        dst[4 * x + 1] = src[3 * x + 1];
        dst[4 * x + 2] = src[3 * x + 2];
        dst[4 * x + 3] = 0;
    }
}

template <int OB, int NB>
void LineWidened(const std::uint8_t* o, const std::uint8_t* n, const std::uint8_t* thr, std::uint8_t* acc, int count,
                 int width, std::uint8_t* so, std::uint8_t* sn)
{
    if constexpr (OB == 3) {
        Widen(o, so, count);
        o = so;
    }
    if constexpr (NB == 3) {
        Widen(n, sn, count);
        n = sn;
    }
    Line44(o, n, thr, acc, count, width, so, sn);
}

}  // namespace

TLineKernel LineKernelSse2(int oldBpp, int newBpp)
{
    if (oldBpp == 4 && newBpp == 4) return Line44;
    if (oldBpp == 3 && newBpp == 3) return LineWidened<3, 3>;
    if (oldBpp == 3) return LineWidened<3, 4>;
    return LineWidened<4, 3>;
}

}  // namespace orvanta::motion::detail
