#include "display/scaler/paths.h"

#include <algorithm>
#include <cstring>

namespace scaling {

namespace {

// Share of `first` in a target pixel, in 1/4096: round(firstWeight * 4096 / p), so within 1/8192 of
// the exact share; the second pixel gets the rest.
std::uint32_t shareOf(const Cover& cover, const Axis& axis)
{
    if (cover.first == cover.last) {
        return shareOne;
    }
    return std::uint32_t((Wide(cover.firstWeight) * shareOne + axis.targetUnit / 2) / axis.targetUnit);
}

} // namespace

void drawEnlarged(const DrawablePicture& source, PixelTarget target, const Placement& at, Scratch& buffers)
{
    const Axis axisX = makeAxis(source.width, at.destWidth);
    const std::int64_t count = at.xs.end - at.xs.begin;
    std::int64_t* first = scratch(buffers.columnFirst, std::size_t(count));
    std::int64_t* second = scratch(buffers.columnLast, std::size_t(count));
    std::uint32_t* share = scratch(buffers.columnShare, std::size_t(count));
    bool wholeColumns = true;
    forEachVisibleColumn(axisX, at, [&](std::int64_t k, const Cover& cover) {
        first[k] = cover.first;
        second[k] = cover.last;
        const std::uint32_t ownShare = shareOf(cover, axisX);
        share[k] = ownShare | (shareOne - ownShare) << 16;
        wholeColumns = wholeColumns && ownShare == shareOne;
    });
    // Column indices relative to the first picture column seen, so that a row is read from there.
    const std::int64_t span = second[count - 1] - first[0] + 1;
    const std::int64_t from = relativeToFirstColumn(first, second, count);
    const bool identity = at.destWidth == source.width;

    // Two rows filtered across, kept by picture row: a row is filtered once however many target rows
    // use it.
    std::uint16_t* filtered = scratch(buffers.filteredRows, std::size_t(8 * count));
    std::int64_t filteredRow[2] = {-1, -1};
    auto filteredFor = [&](std::int64_t t) -> const std::uint16_t* {
        for (int slot = 0; slot < 2; ++slot) {
            if (filteredRow[slot] == t) {
                return filtered + slot * 4 * count;
            }
        }
        // Keep the slot of the row just below or above: neighbours are asked for in turn.
        const int slot = (filteredRow[0] == t - 1 || filteredRow[0] == t + 1) ? 1 : 0;
        filteredRow[slot] = t;
        filterRowAcross(drawnPictureRow(source, t, from, span, buffers.drawnRow), count, first, second, share,
                        filtered + slot * 4 * count);
        return filtered + slot * 4 * count;
    };

    const Axis axisY = makeAxis(source.height, at.destHeight);
    forEachTargetRow(target, at, axisY, [&](const Cover& rows, std::uint32_t* out) {
        const std::uint32_t rowShare = shareOf(rows, axisY);
        if (rowShare == shareOne && wholeColumns) {
            // One picture row, whole pixels across: a gather, or at the identity a copy.
            const std::uint32_t* row = source.pixels + rows.first * std::int64_t(source.width) + from;
            if (identity && source.mode == DrawMode::opaque) {
                std::memcpy(out, row, std::size_t(count) * 4);
            } else if (source.mode == DrawMode::opaque) {
                for (std::int64_t k = 0; k < count; ++k) {
                    out[k] = row[first[k]] | 0xFF000000u;
                }
            } else if (identity) {
                blendRowOverWhite(row, count, out);
            } else {
                // Gathered, then blended in place, eight at a time.
                for (std::int64_t k = 0; k < count; ++k) {
                    out[k] = row[first[k]];
                }
                blendRowOverWhite(out, count, out);
            }
            return;
        }
        const std::uint16_t* upper = filteredFor(rows.first);
        const std::uint16_t* lower = rows.last == rows.first ? upper : filteredFor(rows.last);
        blendRowsDown(upper, lower, count, rowShare, out);
    });
}

} // namespace scaling
