/*
 * Draws a picture scaled by giving each visible target pixel the picture pixel under its centre.
 * The picture columns for the visible target columns are found once into scratch memory. Each row
 * then finds its picture row by the same rule, and an unmasked row that maps to the same picture
 * row as the one before is copied from it.
 */
#include "display/scaler/paths.h"

#include <algorithm>
#include <cstring>

namespace scaling {

// ---- nearest pixel ----

void drawNearest(const DrawablePicture& source, PixelTarget target, const Placement& at, Scratch& buffers)
{
    const auto [left, top, destWidth, destHeight, xs, ys] = at;
    const std::int64_t pw = source.width;
    const std::int64_t count = xs.end - xs.begin;
    std::int64_t* columns = scratch(buffers.columnFirst, std::size_t(count));
    for (std::int64_t k = 0; k < count; ++k) {
        // The picture pixel under the centre of target pixel i: floor((2i + 1) * pw / (2 * destWidth)).
        const Wide i = std::uint64_t(xs.begin + k - left);
        // With pw = 3 and destWidth = 6: i = 0 gives 3 / 12 = 0, i = 3 gives 21 / 12 = 1, and i =
        // 5 gives 33 / 12 = 2.
        columns[k] = std::int64_t((2 * i + 1) * std::uint64_t(pw) / (2 * Wide(std::uint64_t(destWidth))));
    }
    const std::uint8_t* blend = blendTable();
    const bool masked = source.mode == DrawMode::masked && source.mask != nullptr;
    // -1 matches no picture row, so the first visible row is always drawn in full.
    std::int64_t previousRow = -1;
    std::uint32_t* previousOut = nullptr;
    for (std::int64_t y = ys.begin; y < ys.end; ++y) {
        const Wide j = std::uint64_t(y - top);
        const auto t =
            std::int64_t((2 * j + 1) * std::uint64_t(source.height) / (2 * Wide(std::uint64_t(destHeight))));
        std::uint32_t* out = target.pixels + y * target.stride + xs.begin;
        // A masked row depends on what lay under it, so only opaque rows are copied.
        if (!masked && t == previousRow) {
            std::memcpy(out, previousOut, std::size_t(count) * 4);
            previousOut = out;
            continue;
        }
        previousRow = t;
        previousOut = out;
        const std::uint32_t* line = source.pixels + t * pw;
        for (std::int64_t k = 0; k < count; ++k) {
            const std::int64_t s = columns[k];
            if (!masked || source.mask[std::size_t(t * pw + s)] == 0) {
                out[k] = drawnColour(source.mode, blend, line[s]);
            }
        }
    }
}

} // namespace scaling
