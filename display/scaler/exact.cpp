#include "display/scaler/paths.h"

#include <algorithm>
#include <cstring>

namespace scaling {

// ---- the exact sum per pixel ----

namespace {

bool transparentAt(const DrawablePicture& source, std::size_t index)
{
    if (source.mode != DrawMode::masked) {
        return false;
    }
    return source.mask != nullptr ? source.mask[index] != 0 : source.pixels[index] >> 24 == 0;
}

} // namespace

namespace {

// The exact box average of one target pixel, in 128 bits, or the target's own colour where every
// covered picture pixel is transparent. Kept out of the row loop, whose registers it would take.
__attribute__((noinline)) std::uint32_t exactPixel(const DrawablePicture& source, const Cover& rows,
                                                   const Cover& columns, const Axis& axisX, const Axis& axisY,
                                                   std::uint32_t under)
{
    const std::int64_t pw = source.width;
    const Wide total = Wide(axisX.targetUnit) * axisY.targetUnit;
    const std::uint8_t* blend = blendTable();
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
        return under;
    }
    // Transparent parts of the covered area keep the target's colour.
    const Wide uncovered = total - covered;
    std::uint32_t result = 0xFF000000u;
    // Totals up to 2^28 (every drawing of a picture within the store's limits) divide through a double
    // reciprocal, exactly (roundedQuotient: the sums are at most 255 * total < 2^36); larger ones in
    // 128 bits.
    const bool small = total <= (Wide(1) << 28);
    const double inverseTotal = 1.0 / double(total);
    for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        const Wide sum = sums[c] + uncovered * ((under >> shift) & 0xFF);
        const Wide value =
            small ? Wide(roundedQuotient(std::uint64_t(sum), inverseTotal)) : (sum + total / 2) / total;
        result |= std::uint32_t(value) << shift;
    }
    return result;
}

} // namespace

void drawExact(const DrawablePicture& source, PixelTarget target, const Placement& at, Scratch& buffers)
{
    const std::int64_t pw = source.width;
    const Axis axisX = makeAxis(source.width, at.destWidth);
    const Axis axisY = makeAxis(source.height, at.destHeight);
    const std::uint8_t* blend = blendTable();
    // The columns' covers, worked out once for every row.
    const std::int64_t count = at.xs.end - at.xs.begin;
    Cover* covers = scratch(buffers.columnCovers, std::size_t(count));
    forEachVisibleColumn(axisX, at, [&](std::int64_t k, const Cover& cover) { covers[k] = cover; });
    for (std::int64_t y = at.ys.begin; y < at.ys.end; ++y) {
        const Cover rows = coverOf(axisY, y - at.top);
        std::uint32_t* out = target.pixels + y * target.stride + at.xs.begin;
        const std::uint32_t* line = source.pixels + rows.first * pw;
        const bool masked = source.mode == DrawMode::masked;
        const std::uint8_t* maskLine =
            masked && source.mask != nullptr ? source.mask + rows.first * pw : nullptr;
        const bool coveredWords = masked && source.mask == nullptr;
        const bool singleRow = rows.first == rows.last;
        for (std::int64_t k = 0; k < count; ++k) {
            const Cover& columns = covers[k];
            if (singleRow && columns.first == columns.last) {
                // Within one picture pixel (enlarging, the identity): its colour, or the target's own.
                const std::uint32_t word = line[columns.first];
                const bool transparent =
                    maskLine != nullptr ? maskLine[columns.first] != 0 : coveredWords && word >> 24 == 0;
                out[k] = transparent ? out[k] : drawnColour(source.mode, blend, word);
            } else {
                out[k] = exactPixel(source, rows, columns, axisX, axisY, out[k]);
            }
        }
    }
}

} // namespace scaling
