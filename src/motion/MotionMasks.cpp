/*
 * Converts mask bitmaps to grid strings and back, one character per pixel; the public functions
 * only choose the digits, or the colour for '0', for two shared helpers.
 */
#include "motion/MotionMasks.h"

namespace orvanta::motion {

namespace {

std::string MaskToGrid(const TMaskBitmap& mask, char black, char painted)
{
    // Without this a 0 x 3 mask would give two spaces.
    if (mask.Width == 0 || mask.Height == 0) return {};
    std::string s;
    s.reserve(static_cast<std::size_t>(mask.Width + 1) * mask.Height);
    for (int y = 0; y < mask.Height; ++y) {
        if (y > 0) s.push_back(' ');
        for (int x = 0; x < mask.Width; ++x) s.push_back(mask.Painted(x, y) ? painted : black);
    }
    return s;
}

// Pixels the string does not reach keep their colour.
void GridToMask(std::string_view grid, TMaskBitmap& mask, std::uint32_t zeroColour)
{
    int col = 0, row = 0;
    for (char ch : grid) {
        if (ch == ' ') {
            col = 0;
            if (row < mask.Height) ++row;  // below the bottom edge it stays put
            continue;
        }
        if (col < mask.Width && row < mask.Height)
            mask.SetColour(col, row, ch == '0' ? zeroColour : TMaskBitmap::Black);
        if (col < mask.Width) ++col;  // past the right edge the column stays put: no overflow
    }
}

}  // namespace

std::string DetectionMaskToGrid(int level, const TMaskBitmap& mask)
{
    // Level 12 gives '9'; at level 0 painted and black pixels both become '0'.
    const char digit = static_cast<char>('0' + (level < 0 ? 0 : level > 9 ? 9 : level));
    return MaskToGrid(mask, digit, '0');
}

void GridToDetectionMask(std::string_view grid, TMaskBitmap& mask)
{
    GridToMask(grid, mask, TMaskBitmap::White);
}

std::string PrivacyMaskToGrid(const TMaskBitmap& mask)
{
    return MaskToGrid(mask, '1', '0');
}

void GridToPrivacyMask(std::string_view grid, TMaskBitmap& mask)
{
    // The grey is not Black, so PrivacyMaskToGrid turns these pixels back into '0'.
    GridToMask(grid, mask, TMaskBitmap::PrivacyGrey);
}

}  // namespace orvanta::motion
