// Whole numbers made from lengths in points.

#pragma once

#include <climits>
#include <cmath>

namespace ui {

// v cut to a whole number that an int holds: NaN gives 0, and values past the
// int range its nearest end (a size that no bitmap takes). Pixel sizes and
// counts made from points go through this, as a bare conversion of such a
// value is undefined.
inline int clampToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return int(v);
}

}  // namespace ui
