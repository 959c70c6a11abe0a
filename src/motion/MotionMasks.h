#pragma once
// The mask bitmaps the mask editor paints and their grid strings. Plain C++, no Qt: the
// user interface wraps a QImage (Format_RGB32, 0xFFRRGGBB) around a TMaskBitmap's pixels.
// Any thread; a bitmap is not shared between threads.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::motion {

// W x H pixels of 32 bits, row-major, no padding. The colour value is the low 24 bits;
// the top byte is alpha, written as 0xFF and ignored on reading. Black is colour value 0,
// every other colour counts as painted.
struct TMaskBitmap {
    static constexpr int DefaultWidth = 320;
    static constexpr int DefaultHeight = 240;
    static constexpr std::uint32_t Black = 0x000000;
    static constexpr std::uint32_t White = 0xFFFFFF;
    static constexpr std::uint32_t PrivacyGrey = 0x111111;  // 1118481, the three bytes 17

    explicit TMaskBitmap(int width = DefaultWidth, int height = DefaultHeight)
        : Width(width > 0 ? width : 0),
          Height(height > 0 ? height : 0),
          Pixels(static_cast<std::size_t>(Width) * Height, 0xFF000000u)
    {
    }
    std::uint32_t Colour(int x, int y) const { return Pixels[Index(x, y)] & 0xFFFFFFu; }
    void SetColour(int x, int y, std::uint32_t colour)
    {
        Pixels[Index(x, y)] = 0xFF000000u | (colour & 0xFFFFFFu);
    }
    bool Painted(int x, int y) const { return Colour(x, y) != Black; }

    int Width;
    int Height;
    std::vector<std::uint32_t> Pixels;

private:
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * Width + x; }
};

// Black pixel: the digit of level (clamped to 0..9); painted pixel: '0'. Rows joined by one space.
std::string DetectionMaskToGrid(int level, const TMaskBitmap& mask);
// '0': white; space: column 0 of the next row; any other character: black. Positions
// outside the bitmap are skipped; an empty string leaves the bitmap unchanged.
void GridToDetectionMask(std::string_view grid, TMaskBitmap& mask);
// Painted pixel: '0'; black pixel: '1'. Rows joined by one space.
std::string PrivacyMaskToGrid(const TMaskBitmap& mask);
// As GridToDetectionMask, but '0' paints the privacy grey.
void GridToPrivacyMask(std::string_view grid, TMaskBitmap& mask);

}  // namespace orvanta::motion
