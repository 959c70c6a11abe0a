// The cell scaler against YuvToBgra at the picture's own size, on flat colours, and against a
// double-precision reference (full-size YuvToBgra, then the exact area average of at most two
// source pixels per axis, or bilinear
// value) over a table of pictures, cell sizes and zoomed parts. Planes and outputs are
// exactly as large as they must be, so the sanitizer sees any read or write past them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/CellScaler.h"

namespace {

enum TFormat { f_420, f_422, f_Bgra };

// A picture in one of the three layouts, with no padding anywhere.
struct TPicture {
    int W = 0, H = 0;
    TFormat Format = f_420;
    std::vector<std::uint8_t> Y, U, V, Bgra;
    TYuvPlanes Planes;
    TYuvMatrix Matrix = YuvMatrixFor(false);

    TPicture(int w, int h, TFormat f) : W(w), H(h), Format(f)
    {
        if (f == f_Bgra) {
            Bgra.resize(static_cast<std::size_t>(w) * h * 4);
        } else {
            Y.resize(static_cast<std::size_t>(w) * h);
            U.resize(static_cast<std::size_t>(ChromaW()) * ChromaH());
            V.resize(U.size());
        }
    }
    int ChromaW() const { return (W + 1) / 2; }
    int ChromaH() const { return Format == f_420 ? (H + 1) / 2 : H; }
    TScaleSource Source()
    {
        TScaleSource s;
        s.Width = W;
        s.Height = H;
        if (Format == f_Bgra) {
            s.Bgra = Bgra.data();
            s.BgraStride = 4 * W;
        } else {
            Planes = TYuvPlanes{Y.data(), U.data(), V.data(), W, ChromaW(), ChromaW(), Format == f_420};
            s.Yuv = &Planes;
            s.Matrix = &Matrix;
        }
        return s;
    }
    // The whole picture as the display showed it until now: BGRA at full size.
    std::vector<std::uint8_t> FullBgra()
    {
        if (Format == f_Bgra) return Bgra;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(W) * H * 4);
        Source();
        YuvToBgra(Planes, W, 0, H, out.data(), 4 * W, Matrix, false);
        return out;
    }
};

// A camera-like scene in RGB 0..1: gradients, saturated blocks with hard edges, one-pixel
// stripes, a checkerboard and a diagonal line. Muted, it stays in 0.3..0.7, where no mix of
// a pixel's Y' with its neighbours' chroma leaves the RGB cube.
void Scene(int x, int y, int w, int h, bool muted, double rgb[3])
{
    rgb[0] = 0.15 + 0.7 * x / w;
    rgb[1] = 0.15 + 0.7 * y / h;
    rgb[2] = 0.5;
    const int bx = x * 8 / w, by = y * 6 / h;
    if (by == 1 && bx >= 1 && bx <= 3) {
        static const double blocks[3][3] = {{0.9, 0.1, 0.1}, {0.1, 0.8, 0.2}, {0.15, 0.2, 0.9}};
        std::copy(blocks[bx - 1], blocks[bx - 1] + 3, rgb);
    } else if (by == 3 && bx == 2) {
        rgb[0] = rgb[1] = rgb[2] = (x & 1) ? 0.95 : 0.05;
    } else if (by == 3 && bx == 5) {
        rgb[0] = rgb[1] = rgb[2] = ((x / 3 + y / 3) & 1) ? 0.9 : 0.1;
    } else if (std::abs(x * h - y * w) < w) {
        rgb[0] = rgb[1] = rgb[2] = 1.0;
    }
    if (muted)
        for (int i = 0; i < 3; ++i) rgb[i] = 0.3 + 0.4 * rgb[i];
}

std::uint8_t Byte(double v)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

void FillScene(TPicture& p, bool muted)
{
    const int w = p.W, h = p.H;
    auto luma = [](const double c[3]) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; };
    double c[3];
    if (p.Format == f_Bgra) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                Scene(x, y, w, h, muted, c);
                std::uint8_t* q = p.Bgra.data() + (static_cast<std::size_t>(y) * w + x) * 4;
                q[0] = Byte(255 * c[2]);
                q[1] = Byte(255 * c[1]);
                q[2] = Byte(255 * c[0]);
                q[3] = 255;
            }
        return;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Scene(x, y, w, h, muted, c);
            p.Y[static_cast<std::size_t>(y) * w + x] = Byte(16 + 219 * luma(c));
        }
    // Chroma: the average over the pixels a sample covers.
    const int sy = p.Format == f_420 ? 2 : 1;
    for (int cy = 0; cy < p.ChromaH(); ++cy)
        for (int cx = 0; cx < p.ChromaW(); ++cx) {
            double u = 0, v = 0;
            int n = 0;
            for (int y = cy * sy; y < std::min(h, cy * sy + sy); ++y)
                for (int x = 2 * cx; x < std::min(w, 2 * cx + 2); ++x, ++n) {
                    Scene(x, y, w, h, muted, c);
                    u += (c[2] - luma(c)) / 1.772;
                    v += (c[0] - luma(c)) / 1.402;
                }
            const std::size_t i = static_cast<std::size_t>(cy) * p.ChromaW() + cx;
            p.U[i] = Byte(128 + 224 * u / n);
            p.V[i] = Byte(128 + 224 * v / n);
        }
}

void FillRandom(TPicture& p, unsigned seed)
{
    std::mt19937 rng(seed);
    for (auto* plane : {&p.Y, &p.U, &p.V, &p.Bgra})
        for (auto& b : *plane) b = static_cast<std::uint8_t>(rng());
}

// Output rows a little apart, with a guard between them that must stay untouched.
struct TOutput {
    static constexpr int kGuard = 12;
    int W, H, Stride;
    std::vector<std::uint8_t> Bytes;
    TOutput(int w, int h) : W(w), H(h), Stride(4 * w + kGuard)
    {
        Bytes.assign(static_cast<std::size_t>(Stride) * (h - 1) + 4 * static_cast<std::size_t>(w), 0xA5);
    }
    const std::uint8_t* Pixel(int x, int y) const
    {
        return Bytes.data() + static_cast<std::size_t>(y) * Stride + 4 * x;
    }
    bool GuardsIntact() const
    {
        for (int y = 0; y + 1 < H; ++y)
            for (int g = 0; g < kGuard; ++g)
                if (Bytes[static_cast<std::size_t>(y) * Stride + 4 * W + g] != 0xA5) return false;
        return true;
    }
};

TOutput Scale(TPicture& p, double x, double y, double w, double h, int dw, int dh, bool avx2)
{
    TOutput out(dw, dh);
    ScaleToBgra(p.Source(), x, y, w, h, dw, dh, out.Bytes.data(), out.Stride, avx2);
    return out;
}

// The reference filter along one axis, in double precision.
struct TRefTaps {
    int First = 0;
    std::vector<double> W;
};

std::vector<TRefTaps> RefAxis(double start, double size, int n, int limit)
{
    std::vector<TRefTaps> axis(static_cast<std::size_t>(n));
    const double step = size / n;
    for (int i = 0; i < n; ++i) {
        TRefTaps& t = axis[static_cast<std::size_t>(i)];
        if (step > 1.0) {
            // The middle of the footprint, at most two source pixels wide.
            const double width = std::min(step, 2.0);
            const double a = std::clamp(start + (i + 0.5) * step - width / 2, 0.0, 1.0 * limit);
            const double b = std::clamp(start + (i + 0.5) * step + width / 2, 0.0, 1.0 * limit);
            t.First = std::min(static_cast<int>(a), limit - 1);
            if (b - a < 1e-9) {  // wholly outside: the nearest edge pixel
                t.W = {1.0};
                continue;
            }
            for (int k = t.First; k < limit && k < b; ++k)
                t.W.push_back((std::min(b, k + 1.0) - std::max(a, 1.0 * k)) / (b - a));
        } else {
            const double c = std::clamp(start + (i + 0.5) * step - 0.5, 0.0, limit - 1.0);
            t.First = static_cast<int>(c);
            t.W = {1.0 - (c - t.First), c - t.First};
            if (t.First + 1 >= limit) t.W.pop_back();
        }
    }
    return axis;
}

// B, G, R of every output pixel from the full-size BGRA picture.
std::vector<double> Reference(const std::vector<std::uint8_t>& full, int w, int h, double x, double y,
                              double sw, double sh, int dw, int dh)
{
    const auto ax = RefAxis(x, sw, dw, w), ay = RefAxis(y, sh, dh, h);
    std::vector<double> across(static_cast<std::size_t>(h) * dw * 3, 0.0);
    std::vector<bool> needed(static_cast<std::size_t>(h), false);
    for (const auto& t : ay)
        for (std::size_t k = 0; k < t.W.size(); ++k) needed[t.First + k] = true;
    for (int row = 0; row < h; ++row) {
        if (!needed[static_cast<std::size_t>(row)]) continue;
        for (int i = 0; i < dw; ++i)
            for (std::size_t k = 0; k < ax[i].W.size(); ++k)
                for (int c = 0; c < 3; ++c)
                    across[(static_cast<std::size_t>(row) * dw + i) * 3 + c] +=
                        ax[i].W[k] * full[(static_cast<std::size_t>(row) * w + ax[i].First + k) * 4 + c];
    }
    std::vector<double> out(static_cast<std::size_t>(dw) * dh * 3, 0.0);
    for (int j = 0; j < dh; ++j)
        for (std::size_t k = 0; k < ay[j].W.size(); ++k)
            for (int i = 0; i < dw; ++i)
                for (int c = 0; c < 3; ++c)
                    out[(static_cast<std::size_t>(j) * dw + i) * 3 + c] +=
                        ay[j].W[k] * across[((ay[j].First + k) * dw + i) * 3 + c];
    return out;
}

// One plane of pw x ph scaled by the reference filter to dw x dh bytes.
std::vector<std::uint8_t> RefPlane(const std::vector<std::uint8_t>& plane, int pw, int ph, double x, double y,
                                   double sw, double sh, int dw, int dh)
{
    const auto ax = RefAxis(x, sw, dw, pw), ay = RefAxis(y, sh, dh, ph);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(dw) * dh);
    for (int j = 0; j < dh; ++j)
        for (int i = 0; i < dw; ++i) {
            double v = 0;
            for (std::size_t b = 0; b < ay[j].W.size(); ++b)
                for (std::size_t a = 0; a < ax[i].W.size(); ++a)
                    v += ay[j].W[b] * ax[i].W[a] *
                         plane[static_cast<std::size_t>(ay[j].First + b) * pw + ax[i].First + a];
            out[static_cast<std::size_t>(j) * dw + i] = Byte(v);
        }
    return out;
}

// B, G, R of every output pixel of a Y'CbCr picture: each plane scaled by the reference filter,
// chroma to half the output's width (and height, for 4:2:0) with the footprint of the two
// output pixels a sample covers, then converted.
std::vector<double> ReferenceYuv(const TPicture& p, double x, double y, double sw, double sh, int dw, int dh)
{
    const bool half = p.Format == f_420;
    const int cwo = (dw + 1) / 2, cho = half ? (dh + 1) / 2 : dh;
    const auto yo = RefPlane(p.Y, p.W, p.H, x, y, sw, sh, dw, dh);
    const double cy = half ? y / 2 : y, csh = half ? sh * cho / dh : sh;
    const auto uo = RefPlane(p.U, p.ChromaW(), p.ChromaH(), x / 2, cy, sw * cwo / dw, csh, cwo, cho);
    const auto vo = RefPlane(p.V, p.ChromaW(), p.ChromaH(), x / 2, cy, sw * cwo / dw, csh, cwo, cho);
    const TYuvPlanes planes{yo.data(), uo.data(), vo.data(), dw, cwo, cwo, half};
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(dw) * dh * 4);
    YuvToBgra(planes, dw, 0, dh, bgra.data(), 4 * dw, p.Matrix, false);
    std::vector<double> out(static_cast<std::size_t>(dw) * dh * 3);
    for (std::size_t k = 0; k < static_cast<std::size_t>(dw) * dh; ++k)
        for (int c = 0; c < 3; ++c) out[k * 3 + c] = bgra[k * 4 + c];
    return out;
}

const char* FormatName(TFormat f)
{
    return f == f_420 ? "420" : f == f_422 ? "422" : "bgra";
}

// (1) At the picture's own size the scaler gives YuvToBgra's bytes (the source's, for BGRA),
// on random planes that reach every corner of the arithmetic, with and without AVX2.
TEST(CellScaler, OwnSizeGivesTheConvertersBytes)
{
    const struct {
        int W, H;
        TFormat Format;
    } cases[] = {{1920, 1080, f_420}, {641, 359, f_420}, {641, 359, f_422},  {33, 17, f_420},
                 {1, 1, f_420},       {2, 3, f_422},     {641, 359, f_Bgra}, {7, 5, f_Bgra}};
    for (const auto& c : cases) {
        TPicture p(c.W, c.H, c.Format);
        FillRandom(p, static_cast<unsigned>(c.W * 31 + c.H));
        const std::vector<std::uint8_t> full = p.FullBgra();
        for (bool avx2 : {false, true}) {
            SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " " + FormatName(c.Format) +
                         (avx2 ? " avx2" : " portable"));
            const TOutput out = Scale(p, 0, 0, c.W, c.H, c.W, c.H, avx2);
            int wrong = 0;
            for (int y = 0; y < c.H; ++y)
                for (int x = 0; x < c.W; ++x) {
                    const std::uint8_t* q = out.Pixel(x, y);
                    const std::uint8_t* r = full.data() + (static_cast<std::size_t>(y) * c.W + x) * 4;
                    wrong += std::memcmp(q, r, 3) != 0 || q[3] != 255;
                }
            EXPECT_EQ(wrong, 0);
            EXPECT_TRUE(out.GuardsIntact());
        }
    }
}

// (2) Flat colours at video levels keep their exact bytes at any scale and zoom.
TEST(CellScaler, FlatColoursStayExact)
{
    const struct {
        const char* Name;
        std::uint8_t Y, U, V;
    } colours[] = {{"black", 16, 128, 128}, {"white", 235, 128, 128}, {"grey", 126, 128, 128},
                   {"red", 81, 90, 240},    {"green", 145, 54, 34},   {"blue", 41, 240, 110}};
    const struct {
        double X, Y, W, H;
        int DW, DH;
    } views[] = {{0, 0, 1, 1, 7, 3},     {0, 0, 1, 1, 480, 270},          {0, 0, 1, 1, 1, 1},
                 {0, 0, 1, 1, 803, 601}, {0.3, 0.2, 0.37, 0.41, 333, 97}, {0.25, 0.25, 0.5, 0.5, 487, 512}};
    for (TFormat f : {f_420, f_422, f_Bgra}) {
        for (const auto& c : colours) {
            TPicture p(641, 359, f);
            std::fill(p.Y.begin(), p.Y.end(), c.Y);
            std::fill(p.U.begin(), p.U.end(), c.U);
            std::fill(p.V.begin(), p.V.end(), c.V);
            if (f == f_Bgra) {
                for (std::size_t i = 0; i < p.Bgra.size(); i += 4) {
                    p.Bgra[i] = c.V;  // any bytes do: the filter sees each channel alone
                    p.Bgra[i + 1] = c.U;
                    p.Bgra[i + 2] = c.Y;
                    p.Bgra[i + 3] = 7;
                }
            }
            const std::vector<std::uint8_t> full = p.FullBgra();
            const std::uint8_t want[4] = {full[0], full[1], full[2], 255};
            for (const auto& v : views)
                for (bool avx2 : {false, true}) {
                    SCOPED_TRACE(std::string(c.Name) + " " + FormatName(f) + " to " + std::to_string(v.DW) +
                                 "x" + std::to_string(v.DH) + (avx2 ? " avx2" : ""));
                    const TOutput out =
                        Scale(p, v.X * p.W, v.Y * p.H, v.W * p.W, v.H * p.H, v.DW, v.DH, avx2);
                    int wrong = 0;
                    for (int y = 0; y < v.DH; ++y)
                        for (int x = 0; x < v.DW; ++x) wrong += std::memcmp(out.Pixel(x, y), want, 4) != 0;
                    EXPECT_EQ(wrong, 0);
                }
        }
    }
}

// (3) Against the double-precision reference, on the muted scene: mean error at most 1.0,
// no byte more than 3 away (rounding only). On the vivid scene the full-size path clips
// colours outside the RGB cube before it averages them and this one after, which moves
// bytes at sharp coloured edges: there the mean stays within 1.5 and no byte is more than
// 48 away. The AVX2 rows give the portable bytes.
struct TSourceCase {
    int W, H;
    TFormat Format;
};

class CellScalerReference : public testing::TestWithParam<TSourceCase> {};

TEST_P(CellScalerReference, MatchesAreaAverageAndBilinear)
{
    const TSourceCase sc = GetParam();
    const struct {
        const char* Name;
        double X, Y, W, H;  // fractions of the picture, plus pixels
        double PX, PY, PW, PH;
    } zooms[] = {{"whole", 0, 0, 1, 1, 0, 0, 0, 0},
                 {"centred half", 0.25, 0.25, 0.5, 0.5, 0, 0, 0, 0},
                 {"fractional", 0.137, 0.21, 0.6, 0.5, 0.3, 0.55, 0.35, 0.45},
                 {"to the far edges", 0.45, 0.35, 0.55, 0.65, 0.7, 0.2, -0.7, -0.2},
                 {"past every edge", -0.02, -0.03, 1.04, 1.06, -0.5, 0.25, 0, 0}};
    const struct {
        const char* Name;
        double FX, FY;  // shown part size / output size
        bool Single;    // 1 x 1
    } targets[] = {{"/1.2", 1.2, 1.2, false},   {"/2", 2, 2, false}, {"/3.7", 3.7, 3.7, false},
                   {"/8", 8, 8, false},         {"1x1", 1, 1, true}, {"x2", 0.5, 0.5, false},
                   {"aspect", 2.5, 0.77, false}};
    const struct {
        bool Muted;
        double Mean, Max;
    } scenes[] = {// Both sides round the scaled planes to bytes before converting: one step of Cb
                  // moves blue by up to two.
                  {true, 1.0, 4.0},
                  {false, 1.5, 48.0}};
    for (const auto& scene : scenes) {
        TPicture p(sc.W, sc.H, sc.Format);
        FillScene(p, scene.Muted);
        const std::vector<std::uint8_t> full = p.FullBgra();
        for (const auto& z : zooms) {
            const double x = z.X * sc.W + z.PX, y = z.Y * sc.H + z.PY;
            const double w = z.W * sc.W + z.PW, h = z.H * sc.H + z.PH;
            for (const auto& t : targets) {
                const int dw = t.Single ? 1 : std::max(1, static_cast<int>(std::lround(w / t.FX)));
                const int dh = t.Single ? 1 : std::max(1, static_cast<int>(std::lround(h / t.FY)));
                if (dw * dh > 1'200'000) continue;  // slow under the sanitizer; smaller sources cover it
                SCOPED_TRACE(std::string(scene.Muted ? "muted " : "vivid ") + z.Name + " " + t.Name + " " +
                             std::to_string(dw) + "x" + std::to_string(dh));
                const TOutput out = Scale(p, x, y, w, h, dw, dh, false);
                const std::vector<double> ref = sc.Format == f_Bgra
                                                    ? Reference(full, sc.W, sc.H, x, y, w, h, dw, dh)
                                                    : ReferenceYuv(p, x, y, w, h, dw, dh);
                double sum = 0, worst = 0;
                int opaque = 0;
                for (int j = 0; j < dh; ++j)
                    for (int i = 0; i < dw; ++i) {
                        const std::uint8_t* q = out.Pixel(i, j);
                        opaque += q[3] == 255;
                        for (int c = 0; c < 3; ++c) {
                            const double e =
                                std::abs(q[c] - ref[(static_cast<std::size_t>(j) * dw + i) * 3 + c]);
                            sum += e;
                            worst = std::max(worst, e);
                        }
                    }
                EXPECT_LE(sum / (3.0 * dw * dh), scene.Mean);
                EXPECT_LE(worst, scene.Max);
                EXPECT_EQ(opaque, dw * dh);
                EXPECT_TRUE(out.GuardsIntact());
                const TOutput vector = Scale(p, x, y, w, h, dw, dh, true);
                EXPECT_TRUE(vector.Bytes == out.Bytes);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, CellScalerReference,
                         testing::Values(TSourceCase{1920, 1080, f_420}, TSourceCase{1280, 720, f_422},
                                         TSourceCase{641, 359, f_420}, TSourceCase{641, 359, f_422},
                                         TSourceCase{1280, 720, f_Bgra}, TSourceCase{97, 61, f_Bgra}),
                         [](const testing::TestParamInfo<TSourceCase>& i) {
                             return std::to_string(i.param.W) + "x" + std::to_string(i.param.H) + "_" +
                                    FormatName(i.param.Format);
                         });

// (4) A part wholly outside the picture shows the nearest edge pixel, and nothing is read or
// written outside the buffers (parts reaching past the edges are in the table above).
TEST(CellScaler, PartsOutsideThePictureUseItsEdges)
{
    for (TFormat f : {f_420, f_422, f_Bgra}) {
        SCOPED_TRACE(FormatName(f));
        TPicture p(641, 359, f);
        FillRandom(p, 5);
        const std::vector<std::uint8_t> full = p.FullBgra();
        const struct {
            double X, Y;
            int CornerX, CornerY;
        } outside[] = {
            {p.W + 5.0, p.H + 3.0, p.W - 1, p.H - 1}, {-50.0, -40.0, 0, 0}, {p.W + 1.0, -30.0, p.W - 1, 0}};
        for (const auto& o : outside)
            for (const auto& [sw, dw] : {std::pair{20.0, 5}, std::pair{4.0, 9}}) {
                const TOutput out = Scale(p, o.X, o.Y, sw, sw, dw, dw, true);
                const std::uint8_t* corner =
                    full.data() + (static_cast<std::size_t>(o.CornerY) * p.W + o.CornerX) * 4;
                int wrong = 0;
                for (int y = 0; y < dw; ++y)
                    for (int x = 0; x < dw; ++x) wrong += std::memcmp(out.Pixel(x, y), corner, 3) != 0;
                EXPECT_EQ(wrong, 0) << o.X << "," << o.Y;
            }
    }
}

}  // namespace
