#include "display/scaler/paths.h"

#include <algorithm>
#include <cstring>

namespace scaling {

// ---- the exact sum per pixel ----

namespace {

bool transparentAt(const DrawablePicture& source, std::size_t index)
{
    return source.mode == DrawMode::masked && source.mask != nullptr && source.mask[index] != 0;
}

} // namespace

void drawExact(const DrawablePicture& source, PixelTarget target, const Placement& at)
{
    const auto [left, top, destWidth, destHeight, xs, ys] = at;
    const std::int64_t pw = source.width;
    const Axis axisX = makeAxis(source.width, destWidth);
    const Axis axisY = makeAxis(source.height, destHeight);
    const Wide total = Wide(axisX.targetUnit) * axisY.targetUnit;
    const std::uint8_t* blend = blendTable();
    for (std::int64_t y = ys.begin; y < ys.end; ++y) {
        const Cover rows = coverOf(axisY, y - top);
        std::uint32_t* out = target.pixels + y * target.stride;
        for (std::int64_t x = xs.begin; x < xs.end; ++x) {
            const Cover columns = coverOf(axisX, x - left);
            Wide sums[3] = {0, 0, 0};
            Wide covered = 0;
            for (std::int64_t t = rows.first; t <= rows.last; ++t) {
                const std::uint64_t wy = weightOf(rows, t, axisY.pictureUnit);
                const std::uint32_t* line = source.pixels + t * pw;
                for (std::int64_t s = columns.first; s <= columns.last; ++s) {
                    if (transparentAt(source, std::size_t(t * pw + s))) {
                        continue;
                    }
                    const Wide w = Wide(wy) * weightOf(columns, s, axisX.pictureUnit);
                    const std::uint32_t colour = drawnColour(source.mode, blend, line[s]);
                    sums[0] += w * ((colour >> 16) & 0xFF);
                    sums[1] += w * ((colour >> 8) & 0xFF);
                    sums[2] += w * (colour & 0xFF);
                    covered += w;
                }
            }
            if (covered == 0) {
                continue;
            }
            // Transparent parts of the covered area keep the target's colour.
            const std::uint32_t under = out[x];
            const Wide uncovered = total - covered;
            std::uint32_t result = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                const int shift = 16 - 8 * c;
                const Wide sum = sums[c] + uncovered * ((under >> shift) & 0xFF);
                result |= std::uint32_t((sum + total / 2) / total) << shift;
            }
            out[x] = result;
        }
    }
}

} // namespace scaling
