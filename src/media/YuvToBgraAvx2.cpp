// The AVX2 rows of the Y'CbCr conversion, compiled with -mavx2 and called only after a
// run-time check.
#include <immintrin.h>

#include <cstddef>

#include "media/YuvToBgra.h"

namespace orvanta::media::detail {
namespace {

struct TPlanes16 {
    __m256i B, G, R;
};

// The chroma terms of 16 chroma samples, each added to (B, R) or taken from (G) the luma of
// the two pixels it covers; the samples come in quadword order 0 2 1 3, so that the in-lane
// interleaves below give them pixel by pixel.
struct TChroma16 {
    __m256i B, G, R;
};

inline TChroma16 Chroma16(__m256i u, __m256i v, const TYuvMatrix& m)
{
    const __m256i c128 = _mm256_set1_epi16(128);
    const __m256i uc = _mm256_slli_epi16(_mm256_sub_epi16(u, c128), 7);
    const __m256i vc = _mm256_slli_epi16(_mm256_sub_epi16(v, c128), 7);
    TChroma16 c;
    // None of these sums saturates (|uc|, |vc| <= 127 << 7, the gains below 1), so adding them
    // to the luma in one step gives the bytes of adding them one by one.
    c.B = _mm256_adds_epi16(uc, _mm256_mulhrs_epi16(uc, _mm256_set1_epi16(m.BUExtra)));
    c.G = _mm256_adds_epi16(_mm256_mulhrs_epi16(uc, _mm256_set1_epi16(m.GU)),
                            _mm256_mulhrs_epi16(vc, _mm256_set1_epi16(m.GV)));
    c.R = _mm256_mulhrs_epi16(vc, _mm256_set1_epi16(m.RV));
    return c;
}

// 16 pixels: Y widened to 16 bits, the chroma terms already replicated.
inline TPlanes16 Convert16(__m256i y, __m256i cb, __m256i cg, __m256i cr, const TYuvMatrix& m)
{
    // The rounding of the final shift is added to the luma once for all three colours: a sum
    // that saturates is far beyond 255 either way.
    const __m256i yv = _mm256_add_epi16(
        _mm256_mulhrs_epi16(_mm256_slli_epi16(_mm256_sub_epi16(y, _mm256_set1_epi16(m.YOffset)), 7),
                            _mm256_set1_epi16(m.YGain)),
        _mm256_set1_epi16(32));
    TPlanes16 p;
    p.B = _mm256_srai_epi16(_mm256_adds_epi16(yv, cb), 6);
    p.G = _mm256_srai_epi16(_mm256_subs_epi16(yv, cg), 6);
    p.R = _mm256_srai_epi16(_mm256_adds_epi16(yv, cr), 6);
    return p;
}

// Two halves of 16 values to 32 bytes in pixel order.
inline __m256i Pack(__m256i lo, __m256i hi)
{
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
}

}  // namespace

int YuvRowAvx2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* dst,
               int width, const TYuvMatrix& m, bool pastCache)
{
    const __m256i alpha = _mm256_set1_epi8(static_cast<char>(0xFF));
    // A whole frame is written past the cache instead of first reading every line that is
    // about to be overwritten.
    const bool stream = pastCache && (reinterpret_cast<std::uintptr_t>(dst) & 31) == 0;
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i y8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + x));
        const __m256i u16 = _mm256_permute4x64_epi64(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2))), 0xD8);
        const __m256i v16 = _mm256_permute4x64_epi64(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2))), 0xD8);
        const TChroma16 c = Chroma16(u16, v16, m);
        // Each chroma term twice: pixels 0..15, then 16..31.
        const TPlanes16 a =
            Convert16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(y8)), _mm256_unpacklo_epi16(c.B, c.B),
                      _mm256_unpacklo_epi16(c.G, c.G), _mm256_unpacklo_epi16(c.R, c.R), m);
        const TPlanes16 b =
            Convert16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(y8, 1)), _mm256_unpackhi_epi16(c.B, c.B),
                      _mm256_unpackhi_epi16(c.G, c.G), _mm256_unpackhi_epi16(c.R, c.R), m);
        const __m256i b8 = Pack(a.B, b.B), g8 = Pack(a.G, b.G), r8 = Pack(a.R, b.R);
        const __m256i bgLo = _mm256_unpacklo_epi8(b8, g8), bgHi = _mm256_unpackhi_epi8(b8, g8);
        const __m256i raLo = _mm256_unpacklo_epi8(r8, alpha), raHi = _mm256_unpackhi_epi8(r8, alpha);
        // Lane 0 holds pixels 0..15, lane 1 pixels 16..31, four at a time.
        const __m256i p0 = _mm256_unpacklo_epi16(bgLo, raLo), p1 = _mm256_unpackhi_epi16(bgLo, raLo);
        const __m256i p2 = _mm256_unpacklo_epi16(bgHi, raHi), p3 = _mm256_unpackhi_epi16(bgHi, raHi);
        __m256i* out = reinterpret_cast<__m256i*>(dst + 4 * static_cast<std::ptrdiff_t>(x));
        const __m256i o0 = _mm256_permute2x128_si256(p0, p1, 0x20),
                      o1 = _mm256_permute2x128_si256(p2, p3, 0x20);
        const __m256i o2 = _mm256_permute2x128_si256(p0, p1, 0x31),
                      o3 = _mm256_permute2x128_si256(p2, p3, 0x31);
        if (stream) {
            _mm256_stream_si256(out + 0, o0);
            _mm256_stream_si256(out + 1, o1);
            _mm256_stream_si256(out + 2, o2);
            _mm256_stream_si256(out + 3, o3);
        } else {
            _mm256_storeu_si256(out + 0, o0);
            _mm256_storeu_si256(out + 1, o1);
            _mm256_storeu_si256(out + 2, o2);
            _mm256_storeu_si256(out + 3, o3);
        }
    }
    if (stream) _mm_sfence();
    return x;
}

}  // namespace orvanta::media::detail
