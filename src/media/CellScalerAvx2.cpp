// The AVX2 rows of the cell scaler, compiled with -mavx2 and called only after a run-time
// check. They give the portable rows' bytes.
#include <immintrin.h>

#include "media/CellScaler.h"

namespace orvanta::media::detail {

int CellColumnsAvx2(const std::uint8_t* const* rows, const std::int16_t* w, int taps, std::uint16_t* out,
                    int n)
{
    const __m256i round = _mm256_set1_epi32(128);
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        __m256i lo = round, hi = round;
        int t = 0;
        // Two rows at a time: interleaved 16-bit pairs times the pair of weights.
        for (; t + 2 <= taps; t += 2) {
            const __m256i a =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + x)));
            const __m256i b =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t + 1] + x)));
            const __m256i wp = _mm256_set1_epi32(static_cast<int>(
                static_cast<std::uint16_t>(w[t]) | (static_cast<std::uint32_t>(w[t + 1]) << 16)));
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), wp));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), wp));
        }
        if (t < taps) {
            const __m256i a =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + x)));
            const __m256i wp = _mm256_set1_epi32(static_cast<std::uint16_t>(w[t]));
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, zero), wp));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, zero), wp));
        }
        // The unpacks and the pack both work within 128-bit lanes: the order comes back.
        const __m256i q = _mm256_packus_epi32(_mm256_srli_epi32(lo, 8), _mm256_srli_epi32(hi, 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), q);
    }
    return x;
}

namespace {

struct TPlanes16 {
    __m256i B, G, R;
};

// YuvToBgra's steps on 16 pixels widened to 16 bits.
inline TPlanes16 Convert16(__m256i y, __m256i u, __m256i v, const TYuvMatrix& m)
{
    const __m256i yv = _mm256_mulhrs_epi16(
        _mm256_slli_epi16(_mm256_sub_epi16(y, _mm256_set1_epi16(m.YOffset)), 7), _mm256_set1_epi16(m.YGain));
    const __m256i c128 = _mm256_set1_epi16(128);
    const __m256i uc = _mm256_slli_epi16(_mm256_sub_epi16(u, c128), 7);
    const __m256i vc = _mm256_slli_epi16(_mm256_sub_epi16(v, c128), 7);
    TPlanes16 p;
    p.B = _mm256_adds_epi16(_mm256_adds_epi16(yv, uc), _mm256_mulhrs_epi16(uc, _mm256_set1_epi16(m.BUExtra)));
    p.G = _mm256_subs_epi16(_mm256_subs_epi16(yv, _mm256_mulhrs_epi16(uc, _mm256_set1_epi16(m.GU))),
                            _mm256_mulhrs_epi16(vc, _mm256_set1_epi16(m.GV)));
    p.R = _mm256_adds_epi16(yv, _mm256_mulhrs_epi16(vc, _mm256_set1_epi16(m.RV)));
    const __m256i half = _mm256_set1_epi16(32);
    p.B = _mm256_srai_epi16(_mm256_adds_epi16(p.B, half), 6);
    p.G = _mm256_srai_epi16(_mm256_adds_epi16(p.G, half), 6);
    p.R = _mm256_srai_epi16(_mm256_adds_epi16(p.R, half), 6);
    return p;
}

inline __m256i Pack(__m256i lo, __m256i hi)
{
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
}

inline __m256i Widen(const std::uint8_t* p, int half)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half)));
}

}  // namespace

int CellYuvRowAvx2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* dst,
                   int n, const TYuvMatrix& m)
{
    const __m256i alpha = _mm256_set1_epi8(static_cast<char>(0xFF));
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        const TPlanes16 a = Convert16(Widen(y + x, 0), Widen(u + x, 0), Widen(v + x, 0), m);
        const TPlanes16 b = Convert16(Widen(y + x, 1), Widen(u + x, 1), Widen(v + x, 1), m);
        const __m256i b8 = Pack(a.B, b.B), g8 = Pack(a.G, b.G), r8 = Pack(a.R, b.R);
        const __m256i bgLo = _mm256_unpacklo_epi8(b8, g8), bgHi = _mm256_unpackhi_epi8(b8, g8);
        const __m256i raLo = _mm256_unpacklo_epi8(r8, alpha), raHi = _mm256_unpackhi_epi8(r8, alpha);
        const __m256i p0 = _mm256_unpacklo_epi16(bgLo, raLo), p1 = _mm256_unpackhi_epi16(bgLo, raLo);
        const __m256i p2 = _mm256_unpacklo_epi16(bgHi, raHi), p3 = _mm256_unpackhi_epi16(bgHi, raHi);
        __m256i* out = reinterpret_cast<__m256i*>(dst + 4 * x);
        _mm256_storeu_si256(out + 0, _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
        _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
        _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
    }
    return x;
}

}  // namespace orvanta::media::detail
