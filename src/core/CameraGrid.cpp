/*
 * Picks the smallest near-square grid: 5 cameras give 3 x 2, and 0 give 1 x 1.
 */
#include "core/CameraGrid.h"

std::pair<int, int> AutoGridSize(int n)
{
    for (int c = 1;; ++c) {
        if (c * (c + 1) >= n && c * c < n) return {c + 1, c};
        if (c * c >= n) return {c, c};
    }
}
