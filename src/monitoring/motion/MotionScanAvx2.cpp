// The AVX2 line kernels, compiled with -mavx2 and called only after a run-time check.
#include <immintrin.h>

#include "monitoring/motion/MotionScan.h"

namespace orvanta::motion::detail {
namespace {

// 8 pixels as 8 x 4 bytes. A 3-byte line is widened in the register: two 16-byte loads
// 12 bytes apart, then a shuffle per 128-bit half; this reads 4 bytes past the 8 pixels.
template <int B>
inline __m256i Load8(const std::uint8_t* p)
{
    if constexpr (B == 4) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    } else {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        const __m256i m = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                           0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        return _mm256_shuffle_epi8(v, m);
    }
}

template <int OB, int NB>
void Line(const std::uint8_t* o, const std::uint8_t* n, const std::uint8_t* thr, std::uint8_t* acc, int count,
          int width, std::uint8_t*, std::uint8_t*)
{
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1,  //
                                            0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // The widening load of a 3-byte line reads 4 bytes beyond its pixels: stay inside the row.
    constexpr int over = (OB == 3 || NB == 3) ? 4 : 0;
    const int limit = (width * 3 - over) / 3;  // blocks must end at or before this pixel
    const int end = count < limit ? count : limit;
    int x = 0;
    for (; x + 32 <= end; x += 32) {
        __m256i same[4];
        for (int i = 0; i < 4; ++i) {
            const int px = x + 8 * i;
            const __m256i a = Load8<OB>(o + OB * px);
            const __m256i b = Load8<NB>(n + NB * px);
            const __m256i d = _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
            const __m256i t8 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(thr + px)));
            const __m256i t = _mm256_or_si256(_mm256_shuffle_epi8(t8, spread), alpha);
            same[i] = _mm256_cmpeq_epi32(_mm256_subs_epu8(d, t), zero);
        }
        __m256i p = _mm256_packs_epi16(_mm256_packs_epi32(same[0], same[1]), _mm256_packs_epi32(same[2], same[3]));
        p = _mm256_permutevar8x32_epi32(p, order);
        __m256i* accp = reinterpret_cast<__m256i*>(acc + x);
        _mm256_storeu_si256(accp, _mm256_sub_epi8(_mm256_loadu_si256(accp), p));
    }
    ScanLineScalar<OB, NB>(o, n, thr, acc, x, count);
}

}  // namespace

TLineKernel LineKernelAvx2(int oldBpp, int newBpp)
{
    if (oldBpp == 4 && newBpp == 4) return Line<4, 4>;
    if (oldBpp == 3 && newBpp == 3) return Line<3, 3>;
    if (oldBpp == 3) return Line<3, 4>;
    return Line<4, 3>;
}

}  // namespace orvanta::motion::detail
