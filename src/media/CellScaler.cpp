#include "media/CellScaler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

using orvanta::media::detail::YuvHasAvx2;

constexpr int kOne = 1 << 14;  // weight 1.0 in Q14
// A shrinking output pixel averages at most this many source pixels along an axis, centred
// on its footprint: a cell of a 1080p camera then reads two or three source rows per row of
// its own instead of every row, and still shows fine detail without the stair steps of a
// single sample.
constexpr double kMaxFootprint = 2.0;

// The taps of one output pixel along one axis: Weights[Offset + k] applies to source index
// First + k, k < Stride of the axis (zero past the pixel's own taps).
struct TTap {
    int First = 0;
    int Offset = 0;
};

struct TAxis {
    std::vector<TTap> Taps;
    std::vector<int> Rel;  // First - Lo of every tap, for the vector rows
    std::vector<std::int16_t> Weights;
    // The same weights in Q6 (adding up to 64), for the vertical pass: per output pixel its
    // source rows and their weights, zero weights left out.
    std::vector<int> RowFirst, RowCount;
    std::vector<std::int8_t> Weights6;
    int Width = 1;       // taps per output pixel, the most any of them has
    int Stride = 8;      // Width rounded up to 4 or 8: the vector rows read whole groups
    int Lo = 0, Hi = 0;  // the source indices any tap touches: [Lo, Hi)
    // Shuffle rows, where every group of Per outputs finds its taps within 8 values: the
    // window of each group, and per set of taps its 16-byte mask and 8 weights.
    int Per = 0, Sets = 0;
    std::vector<int> Base;
    std::vector<std::uint8_t> Mask[2];
    std::vector<std::int16_t> PairWeights[2];
};

// Source taps of one output pixel before they are laid out: First and Q14 weights.
struct TRawTaps {
    int First = 0;
    int Count = 0;
    std::vector<std::int16_t> W;
};

// Output pixel i of n showing [start, start + size) of an axis of limit source pixels.
void TapsFor(double start, double size, int n, int limit, int i, TRawTaps& out)
{
    out.W.clear();
    const double step = size / n;
    if (step > 1.0) {
        // Shrinking: the area average of the footprint's middle, clipped to the picture. Cumulative
        // rounding keeps the weights' sum exactly kOne.
        const double width = std::min(step, kMaxFootprint);
        const double a0 = start + (i + 0.5) * step - width / 2;
        const double a = std::clamp(a0, 0.0, static_cast<double>(limit));
        const double b = std::clamp(a0 + width, 0.0, static_cast<double>(limit));
        if (b - a < 1e-9) {
            out.First = std::clamp(static_cast<int>(std::floor(a)), 0, limit - 1);
            out.W.push_back(kOne);
        } else {
            const int k0 = std::min(static_cast<int>(std::floor(a)), limit - 1);
            const int k1 = std::clamp(static_cast<int>(std::ceil(b)), k0 + 1, limit);
            out.First = k0;
            int prev = 0;
            for (int k = k0; k < k1; ++k) {
                const double covered = (std::min(b, k + 1.0) - a) / (b - a);
                const int q = k + 1 == k1 ? kOne : static_cast<int>(std::lround(covered * kOne));
                out.W.push_back(static_cast<std::int16_t>(q - prev));
                prev = q;
            }
        }
    } else {
        // Enlarging: bilinear between the nearest centres; the edge pixels repeat.
        const double c = std::clamp(start + (i + 0.5) * step - 0.5, 0.0, static_cast<double>(limit - 1));
        const int k = static_cast<int>(std::floor(c));
        const int q = static_cast<int>(std::lround((c - k) * kOne));
        out.First = k;
        out.W.push_back(static_cast<std::int16_t>(kOne - q));
        if (q > 0) out.W.push_back(static_cast<std::int16_t>(q));
    }
    // Leading and trailing zero weights only cost time.
    std::size_t lead = 0;
    while (lead + 1 < out.W.size() && out.W[lead] == 0) ++lead;
    out.W.erase(out.W.begin(), out.W.begin() + static_cast<std::ptrdiff_t>(lead));
    out.First += static_cast<int>(lead);
    while (out.W.size() > 1 && out.W.back() == 0) out.W.pop_back();
    out.Count = static_cast<int>(out.W.size());
}

// Luma taps folded onto chroma samples that cover `fold` source pixels each (1 or 2).
void Fold(TRawTaps& t, int fold)
{
    if (fold == 1) return;
    // In place: a folded index never passes the index it is read from.
    const int first = t.First / 2;
    int last = -1;
    for (int k = 0; k < t.Count; ++k) {
        const std::int16_t v = t.W[static_cast<std::size_t>(k)];
        const int j = (t.First + k) / 2 - first;
        if (j == last) {
            t.W[static_cast<std::size_t>(j)] =
                static_cast<std::int16_t>(t.W[static_cast<std::size_t>(j)] + v);
        } else {
            t.W[static_cast<std::size_t>(j)] = v;
            last = j;
        }
    }
    t.First = first;
    t.Count = last + 1;
    t.W.resize(static_cast<std::size_t>(t.Count));
}

// The vertical pass's Q6 weights, by cumulative rounding of the Q14 ones (the sum stays 64),
// and the runs of source rows they apply to (rows whose weight rounds to zero are not read).
void PlanRows(TAxis& axis, int n)
{
    axis.RowFirst.resize(static_cast<std::size_t>(n));
    axis.RowCount.resize(static_cast<std::size_t>(n));
    axis.Weights6.assign(static_cast<std::size_t>(n) * axis.Stride, 0);
    for (int i = 0; i < n; ++i) {
        const std::int16_t* w = axis.Weights.data() + static_cast<std::ptrdiff_t>(i) * axis.Stride;
        std::int8_t* w6 = axis.Weights6.data() + static_cast<std::ptrdiff_t>(i) * axis.Stride;
        int sum = 0, prev = 0, first = -1, last = -1;
        for (int k = 0; k < axis.Width; ++k) {
            sum += w[k];
            const int q = (sum + 128) >> 8;
            if (q != prev) {
                if (first < 0) first = k;
                last = k;
            }
            w6[k] = static_cast<std::int8_t>(q - prev);
            prev = q;
        }
        // The run starts at the first row with weight; the weights move with it.
        const int run = last - first + 1;
        std::memmove(w6, w6 + first, static_cast<std::size_t>(run));
        std::fill(w6 + run, w6 + axis.Width, std::int8_t{0});
        axis.RowFirst[static_cast<std::size_t>(i)] = axis.Taps[static_cast<std::size_t>(i)].First + first;
        axis.RowCount[static_cast<std::size_t>(i)] = last - first + 1;
    }
}

// Lays out the shuffle rows' groups when every whole group's taps fit one 8-value window:
// four outputs of up to 2 taps (one set of tap pairs), four of up to 4 (two sets: taps 0-1
// and 2-3, for shrinking by up to a third), else two of up to 4. Per stays 0 when none fits.
void PlanShuffles(TAxis& axis, int n)
{
    axis.Per = 0;
    axis.Sets = 0;
    if (axis.Stride != 4) return;
    auto fits = [&](int per, int taps) {
        for (int g = 0; g < n / per; ++g)
            if (axis.Rel[static_cast<std::size_t>(g * per + per - 1)] + taps -
                    axis.Rel[static_cast<std::size_t>(g) * per] >
                8)
                return false;
        return true;
    };
    const int taps = axis.Width <= 2 ? 2 : 4;
    int per = 0;
    if (fits(4, taps))
        per = 4;
    else if (taps == 4 && fits(2, 4))
        per = 2;
    else
        return;
    // Two outputs a lane hold all four taps in one set; four a lane need a set per pair.
    const int sets = per == 4 ? taps / 2 : 1;
    const int groups = n / per;
    axis.Per = per;
    axis.Sets = sets;
    axis.Base.resize(static_cast<std::size_t>(groups));
    for (int set = 0; set < 2; ++set) {
        axis.Mask[set].assign(set < sets ? static_cast<std::size_t>(groups) * 16 : 0, 0);
        axis.PairWeights[set].assign(set < sets ? static_cast<std::size_t>(groups) * 8 : 0, 0);
    }
    const int inSet = taps / sets;  // taps of one output in one set
    for (int g = 0; g < groups; ++g) {
        const int base = axis.Rel[static_cast<std::size_t>(g) * per];
        axis.Base[static_cast<std::size_t>(g)] = base;
        for (int k = 0; k < per; ++k) {
            const int i = g * per + k;
            const int d = axis.Rel[static_cast<std::size_t>(i)] - base;
            for (int t = 0; t < taps; ++t) {
                const int set = t / inSet, slot = k * inSet + t % inSet;
                const std::size_t m = static_cast<std::size_t>(g) * 16 + static_cast<std::size_t>(slot) * 2;
                axis.Mask[set][m] = static_cast<std::uint8_t>(2 * (d + t));
                axis.Mask[set][m + 1] = static_cast<std::uint8_t>(2 * (d + t) + 1);
                axis.PairWeights[set][static_cast<std::size_t>(g) * 8 + static_cast<std::size_t>(slot)] =
                    axis.Weights[static_cast<std::size_t>(i) * 4 + static_cast<std::size_t>(t)];
            }
        }
    }
}

// The axis of n output pixels over [start, start + size) of limit source pixels (luma
// pixels, or chroma samples covering `fold` luma pixels each, chromaLimit of them).
void BuildAxis(TAxis& axis, double start, double size, int n, int limit, int fold, int chromaLimit,
               std::vector<TRawTaps>& raw)
{
    raw.resize(static_cast<std::size_t>(n));
    int width = 1;
    axis.Lo = chromaLimit;
    axis.Hi = 0;
    for (int i = 0; i < n; ++i) {
        TRawTaps& t = raw[static_cast<std::size_t>(i)];
        TapsFor(start, size, n, limit, i, t);
        Fold(t, fold);
        width = std::max(width, t.Count);
        axis.Lo = std::min(axis.Lo, t.First);
        axis.Hi = std::max(axis.Hi, t.First + t.Count);
    }
    axis.Width = width;
    axis.Stride = width <= 4 ? 4 : (width + 7) / 8 * 8;
    axis.Taps.resize(static_cast<std::size_t>(n));
    axis.Rel.resize(static_cast<std::size_t>(n));
    axis.Weights.assign(static_cast<std::size_t>(n) * axis.Stride, 0);
    for (int i = 0; i < n; ++i) {
        const TRawTaps& t = raw[static_cast<std::size_t>(i)];
        TTap& tap = axis.Taps[static_cast<std::size_t>(i)];
        tap.First = t.First;
        tap.Offset = i * axis.Stride;
        axis.Rel[static_cast<std::size_t>(i)] = t.First - axis.Lo;
        std::copy(t.W.begin(), t.W.end(), axis.Weights.begin() + tap.Offset);
    }
    PlanRows(axis, n);
    PlanShuffles(axis, n);
}

// Row buffers and tap tables, kept per thread and grown only.
struct TScratch {
    TAxis X, Y, CX, CY;
    // What the axes were built for: a cell shows the same part at the same size frame after
    // frame, so they are built again only when that changes.
    struct TKey {
        double X = 0, Y = 0, W = 0, H = 0;
        int DstW = 0, DstH = 0, Width = 0, Height = 0, Kind = -1;
        bool operator==(const TKey&) const = default;
    } Built;
    std::vector<TRawTaps> Raw;
    std::vector<const std::uint8_t*> Rows;
    std::vector<std::uint16_t> Mid;
    std::vector<std::uint8_t> LineY, LineU, LineV;
};

// Vertical pass over n values: the Q6 weighted sum of the rows, exact.
void Columns(const std::uint8_t* const* rows, const std::int8_t* w, int taps, std::uint16_t* out, int n,
             bool avx2)
{
    const int done = avx2 ? orvanta::media::detail::CellColumnsAvx2(rows, w, taps, out, n) : 0;
    if (done == n) return;
    // A negative weight converts modulo 2^16 on purpose: the sums are exact because each
    // one ends in range.
    const auto w0 = static_cast<std::uint16_t>(w[0]);  // NOLINT(bugprone-signed-char-misuse)
    const std::uint8_t* r0 = rows[0];
    for (int x = done; x < n; ++x) out[x] = static_cast<std::uint16_t>(w0 * r0[x]);
    for (int t = 1; t < taps; ++t) {
        const auto wt = static_cast<std::uint16_t>(w[t]);  // NOLINT(bugprone-signed-char-misuse)
        const std::uint8_t* r = rows[t];
        for (int x = done; x < n; ++x) out[x] = static_cast<std::uint16_t>(out[x] + wt * r[x]);
    }
}

// Horizontal pass of one plane: mid holds Q6 values of source indices [axis.Lo, ...), with
// axis.Stride readable values past every tap's First.
void Across(const std::uint16_t* mid, const TAxis& axis, int n, std::uint8_t* out, bool avx2)
{
    const int width = axis.Width;
    int done = 0;
    if (avx2 && axis.Per)
        done = orvanta::media::detail::CellAcrossShuffleAvx2(
            mid, axis.Base.data(), axis.Mask[0].data(), axis.PairWeights[0].data(),
            axis.Sets > 1 ? axis.Mask[1].data() : nullptr,
            axis.Sets > 1 ? axis.PairWeights[1].data() : nullptr, axis.Per, n, out);
    else if (avx2)
        done = orvanta::media::detail::CellAcrossAvx2(mid, axis.Rel.data(), axis.Weights.data(), axis.Stride,
                                                      n, out);
    for (int i = done; i < n; ++i) {
        const TTap& t = axis.Taps[static_cast<std::size_t>(i)];
        const std::uint16_t* p = mid + (t.First - axis.Lo);
        const std::int16_t* w = axis.Weights.data() + t.Offset;
        std::uint32_t s = 0;
        for (int k = 0; k < width; ++k) s += static_cast<std::uint32_t>(w[k]) * p[k];
        out[i] = static_cast<std::uint8_t>(std::min<std::uint32_t>((s + (1u << 19)) >> 20, 255));
    }
}

// The same for four interleaved channels; the fourth becomes 255.
void Across4(const std::uint16_t* mid, const TAxis& axis, int n, std::uint8_t* out)
{
    const int width = axis.Width;
    for (int i = 0; i < n; ++i) {
        const TTap& t = axis.Taps[static_cast<std::size_t>(i)];
        const std::uint16_t* p = mid + 4 * static_cast<std::ptrdiff_t>(t.First - axis.Lo);
        const std::int16_t* w = axis.Weights.data() + t.Offset;
        std::uint32_t s[3] = {0, 0, 0};
        for (int k = 0; k < width; ++k) {
            const auto wk = static_cast<std::uint32_t>(w[k]);
            for (int c = 0; c < 3; ++c) s[c] += wk * p[4 * k + c];
        }
        for (int c = 0; c < 3; ++c)
            out[4 * i + c] =
                static_cast<std::uint8_t>(std::min<std::uint32_t>((s[c] + (1u << 19)) >> 20, 255));
        out[4 * i + 3] = 255;
    }
}

// One plane's output row: the vertical taps vt over the rows of the plane, then the
// horizontal axis. bytesPerPixel 1 (a plane) or 4 (BGRA).
void ScaleRow(const std::uint8_t* plane, int stride, int bytesPerPixel, const TAxis& vertical, int j,
              const TAxis& across, int n, std::uint8_t* out, TScratch& s, bool avx2)
{
    const std::int8_t* w = vertical.Weights6.data() + static_cast<std::ptrdiff_t>(j) * vertical.Stride;
    const int first = vertical.RowFirst[static_cast<std::size_t>(j)];
    const int taps = vertical.RowCount[static_cast<std::size_t>(j)];
    const int values = (across.Hi - across.Lo) * bytesPerPixel;
    s.Rows.resize(static_cast<std::size_t>(taps));
    for (int t = 0; t < taps; ++t)
        s.Rows[static_cast<std::size_t>(t)] = plane + static_cast<std::ptrdiff_t>(first + t) * stride +
                                              static_cast<std::ptrdiff_t>(across.Lo) * bytesPerPixel;
    // The horizontal pass reads up to Stride values past the last First (the shuffle rows 8
    // past a window's start): keep them zero.
    const std::size_t need = static_cast<std::size_t>(values + std::max(across.Stride, 8) * bytesPerPixel);
    if (s.Mid.size() < need) s.Mid.resize(need);
    std::fill(s.Mid.begin() + values, s.Mid.begin() + static_cast<std::ptrdiff_t>(need), 0);
    Columns(s.Rows.data(), w, taps, s.Mid.data(), values, avx2);
    if (bytesPerPixel == 4)
        Across4(s.Mid.data(), across, n, out);
    else
        Across(s.Mid.data(), across, n, out, avx2);
}

// Asks for the source rows of one output row (the part of them the cell shows).
void Prefetch(const std::uint8_t* plane, int stride, const TAxis& vertical, int j, const TAxis& across)
{
    const int first = vertical.RowFirst[static_cast<std::size_t>(j)];
    for (int t = 0; t < vertical.RowCount[static_cast<std::size_t>(j)]; ++t) {
        const std::uint8_t* row = plane + static_cast<std::ptrdiff_t>(first + t) * stride;
        for (int x = across.Lo; x < across.Hi; x += 64) __builtin_prefetch(row + x);
    }
}

}  // namespace

void ScaleToBgra(const TScaleSource& src, double srcX, double srcY, double srcW, double srcH, int dstW,
                 int dstH, std::uint8_t* dst, int dstStride, bool useAvx2)
{
    if (dstW < 1 || dstH < 1 || src.Width < 1 || src.Height < 1 || !dst) return;
    if (!(srcW > 0.0) || !(srcH > 0.0) || !std::isfinite(srcX) || !std::isfinite(srcY)) return;
    const bool yuv = src.Yuv && src.Matrix;
    if (!yuv && !src.Bgra) return;
    const bool avx2 = useAvx2 && YuvHasAvx2();

    thread_local TScratch s;
    const int w = src.Width, h = src.Height;
    const TScratch::TKey key{
        srcX, srcY, srcW, srcH, dstW, dstH, w, h, !yuv ? 0 : src.Yuv->ChromaHalfHeight ? 1 : 2};
    const bool built = s.Built == key;
    s.Built = key;
    if (!yuv) {
        if (!built) {
            BuildAxis(s.X, srcX, srcW, dstW, w, 1, w, s.Raw);
            BuildAxis(s.Y, srcY, srcH, dstH, h, 1, h, s.Raw);
        }
        for (int j = 0; j < dstH; ++j)
            ScaleRow(src.Bgra, src.BgraStride, 4, s.Y, j, s.X, dstW,
                     dst + static_cast<std::ptrdiff_t>(j) * dstStride, s, avx2);
        return;
    }

    const TYuvPlanes& p = *src.Yuv;
    const int cw = (w + 1) / 2;
    const int ch = p.ChromaHalfHeight ? (h + 1) / 2 : h;
    const int cwo = (dstW + 1) / 2;
    const int cho = p.ChromaHalfHeight ? (dstH + 1) / 2 : dstH;
    if (!built) {
        BuildAxis(s.X, srcX, srcW, dstW, w, 1, w, s.Raw);
        BuildAxis(s.Y, srcY, srcH, dstH, h, 1, h, s.Raw);
        // Chroma is made at half the cell's width (and height, for 4:2:0), as the camera sends
        // it, and replicated by the conversion: chroma sample i of the cell covers its pixels
        // 2i and 2i + 1, so its footprint is theirs.
        BuildAxis(s.CX, srcX / 2, srcW * cwo / dstW, cwo, cw, 1, cw, s.Raw);
        if (p.ChromaHalfHeight)
            BuildAxis(s.CY, srcY / 2, srcH * cho / dstH, cho, ch, 1, ch, s.Raw);
        else
            BuildAxis(s.CY, srcY, srcH, dstH, ch, 1, ch, s.Raw);
    }
    const auto n = static_cast<std::size_t>(dstW);
    if (s.LineY.size() < n) {
        s.LineY.resize(n);
        s.LineU.resize(n);
        s.LineV.resize(n);
    }
    for (int j = 0; j < dstH; ++j) {
        const int jc = p.ChromaHalfHeight ? j / 2 : j;
        const bool newChroma = j == 0 || jc != (p.ChromaHalfHeight ? (j - 1) / 2 : j - 1);
        // The next output row's source rows are far from this one's when shrinking: ask for
        // them now, so that they arrive while this row is worked on.
        if (j + 1 < dstH) {
            Prefetch(p.Y, p.YStride, s.Y, j + 1, s.X);
            const int next = p.ChromaHalfHeight ? (j + 1) / 2 : j + 1;
            if (next != jc) {
                Prefetch(p.U, p.UStride, s.CY, next, s.CX);
                Prefetch(p.V, p.VStride, s.CY, next, s.CX);
            }
        }
        ScaleRow(p.Y, p.YStride, 1, s.Y, j, s.X, dstW, s.LineY.data(), s, avx2);
        if (newChroma) {
            ScaleRow(p.U, p.UStride, 1, s.CY, jc, s.CX, cwo, s.LineU.data(), s, avx2);
            ScaleRow(p.V, p.VStride, 1, s.CY, jc, s.CX, cwo, s.LineV.data(), s, avx2);
        }
        const TYuvPlanes row{s.LineY.data(), s.LineU.data(), s.LineV.data(), 0, 0, 0, false};
        // The cell's picture is read again at once (painted, or copied to the screen).
        YuvToBgra(row, dstW, 0, 1, dst + static_cast<std::ptrdiff_t>(j) * dstStride, dstStride, *src.Matrix,
                  avx2, false);
    }
}
