// The AVX2 rows of the cell scaler, compiled with -mavx2 and called only after a run-time
// check. They give the portable rows' bytes.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "media/CellScaler.h"

namespace orvanta::media::detail {

int CellColumnsAvx2(const std::uint8_t* const* rows, const std::int8_t* w, int taps, std::uint16_t* out,
                    int n)
{
    // Rows in pairs: their bytes interleaved times the pair of weights, summed in 16 bits
    // (at most 255 * 64). An odd last row pairs with zeros.
    constexpr int kPairs = 8;
    const int pairs = (taps + 1) / 2;
    if (pairs > kPairs) return 0;
    __m256i wp[kPairs];
    for (std::ptrdiff_t p = 0; p < pairs; ++p) {
        const int b = 2 * p + 1 < taps ? static_cast<std::uint8_t>(w[2 * p + 1]) : 0;
        wp[p] = _mm256_set1_epi16(static_cast<short>(static_cast<std::uint8_t>(w[2 * p]) | (b << 8)));
    }
    const __m256i zero = _mm256_setzero_si256();
    // Quadwords 0 2 1 3: the in-lane interleaves then give values 0..15 and 16..31 in order.
    auto load = [](const std::uint8_t* p) {
        return _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), 0xd8);
    };
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        __m256i lo = zero, hi = zero;
        for (std::ptrdiff_t p = 0; p < pairs; ++p) {
            const __m256i a = load(rows[2 * p] + x);
            const __m256i b = 2 * p + 1 < taps ? load(rows[2 * p + 1] + x) : zero;
            lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), wp[p]));
            hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), wp[p]));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 16), hi);
    }
    return x;
}

int CellAcrossAvx2(const std::uint16_t* mid, const int* rel, const std::int16_t* w, int stride, int n,
                   std::uint8_t* out)
{
    const __m128i round = _mm_set1_epi32(1 << 19);
    int i = 0;
    if (stride == 4) {
        // Up to 4 taps (a shrink of at most two source pixels, or bilinear): eight outputs at
        // once from 64-bit windows; the rest is left to the portable loop.
        const __m256i round8 = _mm256_set1_epi32(1 << 19);
        auto pair = [&](int k) {
            return _mm_unpacklo_epi64(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mid + rel[i + k])),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mid + rel[i + k + 1])));
        };
        for (; i + 8 <= n; i += 8) {
            const __m256i va = _mm256_set_m128i(pair(2), pair(0));
            const __m256i vb = _mm256_set_m128i(pair(6), pair(4));
            const std::int16_t* wi = w + 4 * static_cast<std::ptrdiff_t>(i);
            const __m256i wa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wi));
            const __m256i wb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wi + 16));
            // Lane 0: outputs 0 1 4 5, lane 1: outputs 2 3 6 7.
            __m256i h = _mm256_hadd_epi32(_mm256_madd_epi16(va, wa), _mm256_madd_epi16(vb, wb));
            h = _mm256_srli_epi32(_mm256_add_epi32(h, round8), 20);
            const __m128i lo = _mm256_castsi256_si128(h), hi = _mm256_extracti128_si256(h, 1);
            const __m128i v = _mm_packus_epi32(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
        }
        return i;
    }
    if (stride == 8) {
        // Up to 8 taps, the usual case: eight outputs at once, output k in 128-bit lane k / 4.
        auto window = [&](std::ptrdiff_t k) {
            const auto* p = reinterpret_cast<const __m128i*>(mid + rel[i + k]);
            const auto* q = reinterpret_cast<const __m128i*>(mid + rel[i + k + 4]);
            const auto* wp = reinterpret_cast<const __m128i*>(w + 8 * (i + k));
            const auto* wq = reinterpret_cast<const __m128i*>(w + 8 * (i + k + 4));
            return _mm256_madd_epi16(_mm256_loadu2_m128i(q, p), _mm256_loadu2_m128i(wq, wp));
        };
        const __m256i round8 = _mm256_set1_epi32(1 << 19);
        for (; i + 8 <= n; i += 8) {
            const __m256i h01 = _mm256_hadd_epi32(window(0), window(1));
            const __m256i h23 = _mm256_hadd_epi32(window(2), window(3));
            __m256i h = _mm256_srli_epi32(_mm256_add_epi32(_mm256_hadd_epi32(h01, h23), round8), 20);
            // Lane 0 holds outputs 0..3, lane 1 outputs 4..7.
            const __m128i v = _mm_packus_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
            const __m128i b = _mm_packus_epi16(v, v);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), b);
        }
    }
    for (; i + 4 <= n; i += 4) {
        __m128i s[4];
        for (int k = 0; k < 4; ++k) {
            const std::uint16_t* p = mid + rel[i + k];
            const std::int16_t* wk = w + static_cast<std::ptrdiff_t>(i + k) * stride;
            __m128i acc = _mm_setzero_si128();
            for (int c = 0; c < stride; c += 8)
                acc = _mm_add_epi32(
                    acc, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + c)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(wk + c))));
            s[k] = acc;
        }
        // Four sums side by side, then rounded, shifted and narrowed to bytes.
        __m128i h = _mm_hadd_epi32(_mm_hadd_epi32(s[0], s[1]), _mm_hadd_epi32(s[2], s[3]));
        h = _mm_srli_epi32(_mm_add_epi32(h, round), 20);
        h = _mm_packus_epi16(_mm_packus_epi32(h, h), h);
        const int bytes = _mm_cvtsi128_si32(h);
        std::memcpy(out + i, &bytes, 4);
    }
    return i;
}

int CellAcrossShuffleAvx2(const std::uint16_t* mid, const int* base, const std::uint8_t* mask,
                          const std::int16_t* w, const std::uint8_t* mask2, const std::int16_t* w2, int per,
                          int n, std::uint8_t* out)
{
    const __m256i round = _mm256_set1_epi32(1 << 19);
    // Two groups at once, one per 128-bit lane: each lane's window shuffled into its outputs'
    // taps, times their weights.
    auto window = [&](int g) {
        return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(mid + base[g + 1]),
                                   reinterpret_cast<const __m128i*>(mid + base[g]));
    };
    auto product = [&](__m256i v, const std::uint8_t* m, const std::int16_t* wg, std::ptrdiff_t g) {
        return _mm256_madd_epi16(
            _mm256_shuffle_epi8(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + 16 * g))),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wg + 8 * g)));
    };
    auto sums = [&](int g) {
        const __m256i v = window(g);
        const __m256i s = product(v, mask, w, g);
        return mask2 ? _mm256_add_epi32(s, product(v, mask2, w2, g)) : s;
    };
    auto scaled = [&](__m256i v) { return _mm256_srli_epi32(_mm256_add_epi32(v, round), 20); };
    int i = 0;
    if (per == 4) {
        // Sixteen outputs a step: lane 0 of a holds outputs 0..3, lane 1 outputs 4..7; b the next eight.
        for (; i + 16 <= n; i += 16) {
            const int g = i / 4;
            const __m256i a = scaled(sums(g));
            const __m256i b = scaled(sums(g + 2));
            // 0..3 8..11 | 4..7 12..15, then in order.
            const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xd8);
            const __m128i bytes =
                _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
        }
        return i;
    }
    if (per == 2) {
        // Eight outputs a step: each output's four products in two pairs, added across.
        for (; i + 8 <= n; i += 8) {
            const int g = i / 2;
            // Lane 0: outputs 0 1 4 5, lane 1: outputs 2 3 6 7.
            const __m256i h = scaled(_mm256_hadd_epi32(sums(g), sums(g + 2)));
            const __m128i lo = _mm256_castsi256_si128(h), hi = _mm256_extracti128_si256(h, 1);
            const __m128i v = _mm_packus_epi32(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
        }
    }
    return i;
}

}  // namespace orvanta::media::detail
