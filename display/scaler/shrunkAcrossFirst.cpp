#include "display/scaler/paths.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace scaling {

// ---- shrinking, across then down ----
//
// Each visible picture row is read once: its pixels are summed across into one weighted sum per
// target column and channel (R = firstWeight * first + d * (the whole pixels between) + lastWeight *
// last, at most 255 * px, in 32 bits), and those row sums, weighted by the row's overlap wy, are
// added into the target row's accumulator (at most 255 * px * py = 255 * total; where that passes
// 2^31 the whole rows between the outer two are added with weight 1 and weighted once per target row
// instead, see Down::split, or the accumulator takes 64 bits). A picture row
// shared by two target rows is summed across once and kept for the second. The runs of whole pixels
// are summed in 16-bit vector lanes, so the cost per picture pixel is a load and an add. With AVX2,
// where the sums fit 31 bits, target rows cover two picture rows or more and columns 2 to 16 pixels
// (the short and block kernels), the row sums are not stored at all: each picture row's are weighted
// straight into its target row's accumulator (and the next one's, where shared) by accumulateShortRow
// or accumulateMixedRow, and the last row's go out as pixels.

// One target column: picture columns first..last (relative to the first one read), the outer two
// weighted, the ones between weighing d each. The weights are below 2^15 (pmaddwd takes them).

bool shrinkAcrossFirstFits(const DrawablePicture& source, const Placement& at)
{
    const Axis axisX = makeAxis(source.width, at.destWidth);
    const Axis axisY = makeAxis(source.height, at.destHeight);
    return std::min(axisX.targetUnit, axisX.pictureUnit) <= maxWeightAcross &&
           axisX.targetUnit <= maxAccumulatedUnit && axisY.targetUnit <= 0xFFFFFFFFu;
}

namespace {

// How a target row's sums down are kept: narrow and wide accumulate every picture row's sums across,
// weighted, in 32 or 64 bits; split keeps the outer two rows' sums apart and adds the whole rows
// between with weight 1 in 32 bits (see splitFits), weighting them all once per target row.
enum class Down { narrow, split, wide };

// Split holds when the sums of the whole rows between fit 32 bits: there are at most py / dy of them
// (each weighs dy of the target row's py), each row's sum across at most 255 * px; and when the
// total is at most 2^28, so that divideSplit's doubles are exact (a target pixel's px * py never
// exceeds the picture's pixel count, so this only guards against pictures beyond the store's limits).
bool splitFits(const Axis& axisX, const Axis& axisY)
{
    const std::uint64_t wholeRows = axisY.targetUnit / axisY.pictureUnit;
    return axisX.targetUnit <= maxAccumulatedUnit && wholeRows <= 0xFFFFFFFFu / (255 * axisX.targetUnit) &&
           axisX.targetUnit * axisY.targetUnit <= (std::uint64_t(1) << 28);
}

template <Down Mode>
void drawAcrossFirst(const DrawablePicture& source, PixelTarget target, const Placement& at, Scratch& buffers)
{
    const auto [left, top, destWidth, destHeight, xs, ys] = at;
    const Axis axisX = makeAxis(source.width, destWidth);
    const Axis axisY = makeAxis(source.height, destHeight);
    const std::int64_t count = xs.end - xs.begin;
    ColumnSpan* spans = scratch(buffers.columnSpans, std::size_t(count));
    std::uint32_t* quadWeights = scratch(buffers.columnQuadWeights, std::size_t(8 * count + 8));
    // Pairs take the middle weight d through pmaddwd as well.
    bool shortColumns = axisX.pictureUnit <= maxWeightAcross;
    // The weights of a column of 2 to 4 pixels for the quad kernels, at position i of theirs.
    auto setQuadWeights = [&](const Cover& cover, ColumnSpan& columnSpan, std::uint32_t* weights,
                              std::int64_t i) {
        const std::int64_t covered = cover.last - cover.first + 1;
        const auto firstWeight = std::uint32_t(cover.firstWeight);
        const auto lastWeight = std::uint32_t(cover.lastWeight);
        const auto unit = std::uint32_t(axisX.pictureUnit);
        columnSpan.pairAtFirst = firstWeight | (covered == 2 ? lastWeight : unit) << 16;
        columnSpan.pairAtLast = covered == 2 ? 0 : (covered == 3 ? 0 : unit) | lastWeight << 16;
        const std::uint32_t beyond = covered == 2 ? 0 : covered == 3 ? lastWeight : unit | lastWeight << 16;
        for (int lane = 0; lane < 4; ++lane) {
            weights[8 * (i & ~1) + 4 * (i & 1) + lane] = columnSpan.pairAtFirst;
            weights[8 * (i & ~1) + 8 + 4 * (i & 1) + lane] = beyond;
        }
    };
    const Cover firstCover = coverOf(axisX, xs.begin - left);
    const std::int64_t from = firstCover.first;
    for (std::int64_t k = 0; k < count; ++k) {
        const Cover cover = k == 0 ? firstCover : coverOf(axisX, xs.begin + k - left);
        const bool single = cover.first == cover.last;
        spans[k] = {std::int32_t(cover.first - from), std::int32_t(cover.last - from),
                    std::uint32_t(cover.firstWeight) | (single ? 0 : std::uint32_t(cover.lastWeight) << 16),
                    0, 0};
        const std::int64_t covered = cover.last - cover.first + 1;
        shortColumns = shortColumns && covered >= 2 && covered <= 4;
        if (shortColumns) {
            setQuadWeights(cover, spans[k], quadWeights, k);
        }
    }
    const std::int64_t span = spans[count - 1].last + 1;
    // Columns of up to 16 pixels otherwise: their weights per block of 8 pixels, for
    // sumBlockRowAcross.
    std::int64_t widest = 0;
    for (std::int64_t k = 0; k < count; ++k) {
        widest = std::max<std::int64_t>(widest, spans[k].last - spans[k].first + 1);
    }
    const std::int64_t blocks = (widest + 7) / 8;
    const bool blockColumns =
        !shortColumns && blocks <= 2 && axisX.pictureUnit <= maxWeightAcross && useAvx2();
    // Shrinking down as well (every target row covers at least two picture rows) with sums in 31 bits
    // and columns of 2 to 16 pixels: each picture row goes straight into one or two accumulators, the
    // last one out as pixels, its sums across never stored (see accumulateShortRow).
    const bool fused = Mode == Down::narrow && (shortColumns || blockColumns) &&
                       axisY.targetUnit > axisY.pictureUnit && useAvx2();
    std::uint32_t* blockWeights = nullptr;
    std::int64_t wholeBlockColumns = 0;
    MixedColumns mixed{};
    // Split target rows sum their rows across in the same order where most columns take the quad
    // kernel (about 1/2.5 to 1/4; the others cost a little more in that order than in their own), and
    // keep it for the division, which puts each pixel in its place.
    bool mixedOrder = fused && blockColumns;
    if (Mode == Down::split && blockColumns) {
        std::int64_t quads = 0;
        for (std::int64_t k = 0; k < count; ++k) {
            quads += spans[k].last - spans[k].first <= 3 ? 1 : 0;
        }
        mixedOrder = 2 * quads > count;
    }
    if (mixedOrder) {
        // Columns of mixed widths, in an order of their own: those of 2 to 4 pixels (most of them
        // from about 1/2.5 to 1/3.5) take the quad kernel, which sums two of them in what one block
        // takes, those of 5 or 6 a quad and a pair, the others the block kernel, the last few near
        // the row's end the plain sums.
        auto* columnOf = scratch(buffers.columnOrder, std::size_t(count));
        ColumnSpan* ordered = scratch(buffers.orderedSpans, std::size_t(count));
        auto kind = [&](std::int64_t k) {
            const std::int64_t covered = spans[k].last - spans[k].first + 1;
            if (covered >= 2 && covered <= 4 && spans[k].first + 4 <= span) {
                return 0;
            }
            if (covered >= 5 && covered <= 6 && spans[k].first + 6 <= span) {
                return 1;
            }
            return spans[k].first + 8 * blocks <= span ? 2 : 3;
        };
        std::int64_t next[4] = {0, 0, 0, 0};
        for (std::int64_t k = 0; k < count; ++k) {
            ++next[kind(k)];
        }
        mixed.quadColumns = next[0];
        mixed.sixColumns = next[1];
        mixed.blockColumns = next[2];
        const std::int64_t sixFrom = next[0];
        const std::int64_t blockFrom = next[0] + next[1];
        next[3] = blockFrom + next[2];
        next[2] = blockFrom;
        next[1] = sixFrom;
        next[0] = 0;
        for (std::int64_t k = 0; k < count; ++k) {
            const std::int64_t i = next[kind(k)]++;
            columnOf[i] = std::int32_t(k);
            ordered[i] = spans[k];
        }
        std::uint32_t* sixWeights =
            scratch(buffers.columnSixWeights, std::size_t(12 * mixed.sixColumns + 12));
        blockWeights = scratch(buffers.columnBlockWeights, std::size_t(16 * blocks * mixed.blockColumns));
        for (std::int64_t i = 0; i < blockFrom + mixed.blockColumns; ++i) {
            const Cover cover = coverOf(axisX, xs.begin + columnOf[i] - left);
            if (i < sixFrom) {
                setQuadWeights(cover, ordered[i], quadWeights, i);
            } else if (i < blockFrom) {
                const std::int64_t j = i - sixFrom;
                for (std::int64_t pair = 0; pair < 3; ++pair) {
                    auto weight = [&](std::int64_t s) -> std::uint32_t {
                        return s > cover.last ? 0 : std::uint32_t(weightOf(cover, s, axisX.pictureUnit));
                    };
                    const std::uint32_t w =
                        weight(cover.first + 2 * pair) | weight(cover.first + 2 * pair + 1) << 16;
                    for (int lane = 0; lane < 4; ++lane) {
                        sixWeights[12 * (j & ~1) + 8 * pair + 4 * (j & 1) + lane] = w;
                    }
                }
            } else {
                setBlockWeights(cover, axisX.pictureUnit, blocks,
                                blockWeights + 16 * blocks * (i - blockFrom));
            }
        }
        mixed.sixWeights = sixWeights;
        mixed.spans = ordered;
        mixed.columnOf = columnOf;
        mixed.count = count;
        mixed.quadWeights = quadWeights;
        mixed.blockWeights = blockWeights;
        mixed.blocks = blocks;
        mixed.pictureUnit = std::uint32_t(axisX.pictureUnit);
    } else if (blockColumns) {
        blockWeights = scratch(buffers.columnBlockWeights, std::size_t(16 * blocks * count));
        forEachVisibleColumn(axisX, at, [&](std::int64_t k, const Cover& cover) {
            setBlockWeights(cover, axisX.pictureUnit, blocks, blockWeights + 16 * blocks * k);
        });
        while (wholeBlockColumns < count && spans[wholeBlockColumns].first + 8 * blocks <= span) {
            ++wholeBlockColumns;
        }
    }
    std::int64_t wholeQuads = 0;
    while (wholeQuads < count && spans[wholeQuads].first + 4 <= span) {
        ++wholeQuads;
    }
    const auto lanes = std::size_t(4 * count);
    std::uint32_t* kept = scratch(buffers.rowSumsA, lanes); // the sums of picture row keptRow
    std::uint32_t* work = scratch(buffers.rowSumsB, lanes); // the sums of any other row
    std::int64_t keptRow = -1;
    using Sum = std::conditional_t<Mode == Down::wide, std::uint64_t, std::uint32_t>;
    Sum* acc;
    if constexpr (Mode != Down::wide) {
        acc = scratch(buffers.accumulator, lanes);
    } else {
        acc = scratch(buffers.wideAccumulator, lanes);
    }
    const std::uint64_t total = axisX.targetUnit * axisY.targetUnit;
    // Masked pictures are summed as covered words; each target row's sums take the target's own
    // colour for the uncovered weight before they are divided (addUncovered), and every row is drawn.
    const bool masked = source.mode == DrawMode::masked;

    if constexpr (Mode == Down::narrow) {
        if (fused) {
            std::uint32_t* nextAcc = work;
            bool begun = false; // acc already holds the first picture row of this target row
            for (std::int64_t y = ys.begin; y < ys.end; ++y) {
                const Cover rows = coverOf(axisY, y - top);
                const bool more = y + 1 < ys.end;
                const Cover next = more ? coverOf(axisY, y + 1 - top) : Cover{-1, -1, 0, 0};
                for (std::int64_t t = begun ? rows.first + 1 : rows.first; t <= rows.last; ++t) {
                    const bool shared = t == rows.last && more && next.first == t;
                    const RowStep step{
                        std::uint32_t(t == rows.first  ? rows.firstWeight
                                      : t == rows.last ? rows.lastWeight
                                                       : axisY.pictureUnit),
                        t == rows.first,
                        acc,
                        shared ? std::uint32_t(next.firstWeight) : 0,
                        shared ? nextAcc : nullptr,
                        t == rows.last ? target.pixels + y * target.stride + xs.begin : nullptr,
                        1.0 / double(total),
                        total,
                        source.pixels + std::min<std::int64_t>(t + 1, source.height - 1) * source.width +
                            from,
                        masked};
                    const std::uint32_t* row = drawnPictureRow(source, t, from, span, buffers.drawnRow);
                    if (shortColumns) {
                        accumulateShortRow(row, spans, quadWeights, wholeQuads, count, step);
                    } else {
                        accumulateMixedRow(row, mixed, step);
                    }
                    begun = shared;
                }
                std::swap(acc, nextAcc);
            }
            return;
        }
    }

    // Picture row t's sums across into sums, or with add added to them.
    auto sumRow = [&](std::int64_t t, std::uint32_t* sums, bool add = false) {
        const std::uint32_t* row = drawnPictureRow(source, t, from, span, buffers.drawnRow);
        const std::uint32_t* prefetchRow =
            source.pixels + std::min<std::int64_t>(t + 1, source.height - 1) * source.width + from;
        if (mixedOrder) {
            // Weight 1, stored or added, in the columns' own order.
            accumulateMixedRow(
                row, mixed,
                RowStep{1, !add, sums, 0, nullptr, nullptr, 1.0 / double(total), total, prefetchRow, false});
        } else if (shortColumns) {
            sumShortRowAcross(row, spans, quadWeights, wholeQuads, count, sums, add);
        } else {
            sumBlockRowAcross(row, spans, blockWeights, blockColumns ? blocks : 0, wholeBlockColumns, count,
                              std::uint32_t(axisX.pictureUnit), sums, prefetchRow, add);
        }
    };

    if constexpr (Mode == Down::split) {
        std::uint32_t* spare = scratch(buffers.rowSumsC, lanes);
        forEachTargetRow(
            target, at, axisY,
            [&](const Cover& rows, std::uint32_t* out) {
                // The first row's sums: kept from the target row above, or summed now (and kept when the
                // row is also this target row's last, which the next one may share).
                if (rows.first != keptRow) {
                    sumRow(rows.first, spare);
                    std::swap(kept, spare);
                    keptRow = rows.first;
                }
                const std::uint32_t* firstSums = kept;
                // The whole rows between, summed across straight into acc.
                for (std::int64_t t = rows.first + 1; t < rows.last; ++t) {
                    sumRow(t, acc, t != rows.first + 1);
                }
                const bool inner = rows.last - rows.first > 1;
                SplitRowSums sums{firstSums,
                                  rows.firstWeight,
                                  firstSums,
                                  0,
                                  inner ? acc : firstSums,
                                  inner ? axisY.pictureUnit : 0,
                                  masked ? out : nullptr,
                                  mixedOrder ? mixed.columnOf : nullptr};
                if (rows.last != rows.first) {
                    sumRow(rows.last, spare);
                    std::swap(kept, spare);
                    keptRow = rows.last;
                    sums.last = kept;
                    sums.lastWeight = rows.lastWeight;
                }
                divideSplit(sums, count, total, out);
            },
            !masked);
        return;
    }

    forEachTargetRow(
        target, at, axisY,
        [&](const Cover& rows, std::uint32_t* out) {
            for (std::int64_t t = rows.first; t <= rows.last; ++t) {
                const std::uint32_t* sums = kept;
                if (t != keptRow) {
                    // The last row may be the next target row's first: keep its sums.
                    if (t == rows.last) {
                        std::swap(kept, work);
                        keptRow = t;
                        sums = kept;
                    } else {
                        sums = work;
                    }
                    sumRow(t, const_cast<std::uint32_t*>(sums));
                }
                addWeighted(sums, std::int64_t(lanes), std::uint32_t(weightOf(rows, t, axisY.pictureUnit)),
                            t == rows.first, acc);
            }
            if constexpr (Mode == Down::narrow) {
                if (masked) {
                    divideNarrowMasked(acc, count, std::uint32_t(total), out);
                } else {
                    divideNarrow(acc, count, std::uint32_t(total), out);
                }
            } else {
                if (masked) {
                    addUncovered(acc, count, total, out);
                }
                divideWide(acc, count, total, out);
            }
        },
        !masked);
}

} // namespace

void drawShrunkAcrossFirst(const DrawablePicture& source, PixelTarget target, const Placement& at,
                           Scratch& buffers)
{
    const Axis axisX = makeAxis(source.width, at.destWidth);
    const Axis axisY = makeAxis(source.height, at.destHeight);
    if (axisX.targetUnit * axisY.targetUnit <= narrowTotal) {
        drawAcrossFirst<Down::narrow>(source, target, at, buffers);
    } else if (splitFits(axisX, axisY)) {
        drawAcrossFirst<Down::split>(source, target, at, buffers);
    } else {
        drawAcrossFirst<Down::wide>(source, target, at, buffers);
    }
}

} // namespace scaling
