// Fuzzes the grid-string parser, the detector's grid property and the four mask conversions.
// Input: byte 0 and 1 choose the grid size (1..40 x 1..30; byte 0 = 255: 320 x 240), byte 2 the level;
// the rest is the grid string.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "motion/MotionDetector.h"
#include "motion/MotionMasks.h"

using namespace orvanta::motion;

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3) return 0;
    const bool full = data[0] == 0xFF;  // the editor's 320 x 240, rarely: it is slow under coverage
    const int X = full ? 320 : 1 + data[0] % 40;
    const int Y = full ? 240 : 1 + data[1] % 30;
    const int level = data[2] % 12 - 1;  // includes -1, 10: out of range
    const std::string_view grid(reinterpret_cast<const char*>(data + 3), size - 3);

    std::vector<std::uint8_t> levels(static_cast<std::size_t>(X) * Y);
    const bool valid = ParseDetectionGrid(grid, X, Y, levels.data());
    if (valid) {
        // An accepted string is exactly its levels written back, after trimming.
        const std::string back = BuildGridString(levels.data(), X, Y);
        Check(back.size() == GridStringLength(X, Y));
        Check(ParseDetectionGrid(back, X, Y, nullptr));
        Check(grid.find(back) != std::string_view::npos);
    }

    TMotionGrid g;
    g.Resize(X, Y, 5);
    Check(g.ApplyGridString(grid) == valid);
    if (!valid)
        Check(g.FGridString == BuildGridString(std::vector<std::uint8_t>(levels.size(), 5).data(), X, Y));

    TImplMotionDetector d;
    d.MotionDetector_SetGridSize(X, Y);
    d.MotionDetector_Grid(grid);
    Check(d.IsGridValid() == valid);
    d.MotionDetector_ResetGlobalSensitivity(level);

    // Conversions on a bitmap of the grid's size (the editor's 320 x 240 when chosen) and on
    // one of another size, where rows and columns run past the edges.
    for (TMaskBitmap mask : {TMaskBitmap(X, Y), TMaskBitmap(7 + data[1] % 5, 3 + data[0] % 4)}) {
        GridToDetectionMask(grid, mask);
        const std::string det = DetectionMaskToGrid(level, mask);
        Check(ParseDetectionGrid(det, mask.Width, mask.Height, nullptr));
        TMaskBitmap again(mask.Width, mask.Height);
        GridToDetectionMask(det, again);
        Check(DetectionMaskToGrid(level, again) == det || level <= 0);

        GridToPrivacyMask(grid, mask);
        const std::string priv = PrivacyMaskToGrid(mask);
        Check(ParseDetectionGrid(priv, mask.Width, mask.Height, nullptr));
        TMaskBitmap privAgain(mask.Width, mask.Height);
        GridToPrivacyMask(priv, privAgain);
        Check(PrivacyMaskToGrid(privAgain) == priv);
    }
    return 0;
}
