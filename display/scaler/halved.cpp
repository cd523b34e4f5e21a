/*
 * Draws a picture at exactly half its size: each visible target row reads two picture rows, and
 * halveRows averages their 2 x 2 blocks.
 */
#include "display/scaler/paths.h"

#include <algorithm>
#include <cstring>

namespace scaling {

void drawHalved(const DrawablePicture& source, PixelTarget target, const Placement& at)
{
    const auto [left, top, destWidth, destHeight, xs, ys] = at;
    const std::int64_t count = xs.end - xs.begin;
    // Each target column covers two picture columns, so target x = left + 3 starts at picture
    // column 6.
    const std::int64_t from = 2 * (xs.begin - left);
    for (std::int64_t y = ys.begin; y < ys.end; ++y) {
        const std::uint32_t* r0 = source.pixels + 2 * (y - top) * std::int64_t(source.width) + from;
        const std::uint32_t* r1 = r0 + source.width;
        std::uint32_t* out = target.pixels + y * target.stride + xs.begin;
        halveRows(r0, r1, count, out);
    }
}

} // namespace scaling
