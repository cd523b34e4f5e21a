#include "display/scaler/paths.h"

#include <algorithm>
#include <cstring>

namespace scaling {

namespace {

// The picture columns behind the visible target columns are a bounded multiple of them.
constexpr std::int64_t maxPictureColumnsPerTarget = 256;

} // namespace

bool shrinkDownFirstFits(const DrawablePicture& source, const Placement& at)
{
    const Axis axisY = makeAxis(source.height, at.destHeight);
    if (axisY.targetUnit > maxAccumulatedUnit) {
        return false;
    }
    const Axis axisX = makeAxis(source.width, at.destWidth);
    const std::int64_t visible = at.xs.end - at.xs.begin + 1;
    const Wide columns = Wide(visible) * axisX.targetUnit / axisX.pictureUnit + 2;
    return columns <= Wide(visible) * maxPictureColumnsPerTarget;
}

namespace {

template <typename Sum>
void drawShrunk(const DrawablePicture& source, PixelTarget target, const Placement& at, Scratch& buffers)
{
    const Axis axisX = makeAxis(source.width, at.destWidth);
    const Axis axisY = makeAxis(source.height, at.destHeight);
    const std::int64_t count = at.xs.end - at.xs.begin;
    std::int64_t* first = scratch(buffers.columnFirst, std::size_t(count));
    std::int64_t* last = scratch(buffers.columnLast, std::size_t(count));
    std::uint64_t* weights = scratch(buffers.columnWeights, std::size_t(2 * count));
    forEachVisibleColumn(axisX, at, [&](std::int64_t k, const Cover& cover) {
        first[k] = cover.first;
        last[k] = cover.last;
        weights[2 * k] = cover.firstWeight;
        weights[2 * k + 1] = cover.lastWeight;
    });
    const std::int64_t span = last[count - 1] - first[0] + 1;
    const std::int64_t from = relativeToFirstColumn(first, last, count);
    Sum* acc = reinterpret_cast<Sum*>(scratch(buffers.accumulator, std::size_t(4 * span)));

    // Every target pixel's weights add up to total = px * py <= maxPicturePixels, so a weighted sum
    // is at most 255 * total < 2^36. When picture pixels are whole in x (d = 1, every weight 1) and
    // 255 * total fits 32 bits, the sums across stay in 32 bits.
    const std::uint64_t total = axisX.targetUnit * axisY.targetUnit;
    const bool wholeAcross = axisX.pictureUnit == 1 && total <= maxAccumulatedUnit;
    const double inverseTotal = 1.0 / double(total);
    const bool totalIsPowerOfTwo = (total & (total - 1)) == 0;
    const int totalShift = __builtin_ctzll(total);

    forEachTargetRow(target, at, axisY, [&](const Cover& rows, std::uint32_t* out) {
        // Down: acc = sum over the covered rows of weight * colour, at most 255 * py.
        for (std::int64_t t = rows.first; t <= rows.last; ++t) {
            accumulateRow(drawnPictureRow(source, t, from, span, buffers.drawnRow), span,
                          std::uint32_t(weightOf(rows, t, axisY.pictureUnit)), t == rows.first, acc);
        }
        // Across: each target pixel's columns, weighted, divided by the total and rounded.
        if (wholeAcross) {
            std::uint32_t* sums = scratch(buffers.rowSumsA, std::size_t(4 * count));
            sumWholeColumns(acc, first, last, count, sums);
            if (total <= narrowTotal) {
                divideNarrow(sums, count, std::uint32_t(total), out);
            } else {
                divideWide(sums, count, total, out);
            }
            return;
        }
        for (std::int64_t k = 0; k < count; ++k) {
            std::uint64_t sum[3];
            {
                const std::uint64_t firstWeight = weights[2 * k];
                const std::uint64_t lastWeight = weights[2 * k + 1];
                const std::int64_t a = first[k];
                const std::int64_t b = last[k];
                for (int c = 0; c < 3; ++c) {
                    std::uint64_t inner = 0;
                    for (std::int64_t s = a + 1; s < b; ++s) {
                        inner += acc[4 * s + c];
                    }
                    sum[c] = firstWeight * acc[4 * a + c] + inner * axisX.pictureUnit +
                             (b != a ? lastWeight * acc[4 * b + c] : 0);
                }
            }
            std::uint32_t pixel = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                const std::uint64_t value = totalIsPowerOfTwo ? (sum[c] + total / 2) >> totalShift
                                                              : roundedQuotient(sum[c], inverseTotal);
                pixel |= std::uint32_t(std::min<std::uint64_t>(value, 255)) << (8 * c);
            }
            out[k] = pixel;
        }
    });
}

} // namespace

void drawShrunkDownFirst(const DrawablePicture& source, PixelTarget target, const Placement& at,
                         Scratch& buffers)
{
    // Sums down are at most 255 * py: 16-bit accumulators halve the memory traffic when they fit.
    if (makeAxis(source.height, at.destHeight).targetUnit <= 0xFFFF / 255) {
        drawShrunk<std::uint16_t>(source, target, at, buffers);
    } else {
        drawShrunk<std::uint32_t>(source, target, at, buffers);
    }
}

} // namespace scaling
