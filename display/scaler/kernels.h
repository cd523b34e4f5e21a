#pragma once

// The scaler's vector kernels: row operations in SSE2, with AVX2 versions chosen at run time where
// the processor has it (useAvx2; the tests turn AVX2 off to check the SSE2 ones). The ranges of every
// sum are stated beside each kernel in kernels.cpp.

#include "display/scaler/scalerCommon.h"

#include <cstdint>

namespace scaling {

// ---- rounding ----

// The quotient sum / total rounded half up, exactly, for sum < 2^52 and 1 <= total <= 2^28 (a target
// pixel's total px * py is at most the picture's pixel count), given inverseTotal = 1 / total in
// double. The computed sum * inverseTotal + 0.5 is within 2^-43 of the true (2 sum + total) / (2 total)
// (which is at most 256): adding 2^-40 lifts an exact half that came out just below its integer to
// it, and cannot lift a value that is not an integer, which lies at least 1 / (2 total) >= 2^-29
// below the next one.
constexpr double roundingOffset = 0.5 + 1.0 / double(std::uint64_t(1) << 40);

inline std::uint64_t roundedQuotient(std::uint64_t sum, double inverseTotal)
{
    return std::uint64_t(double(sum) * inverseTotal + roundingOffset);
}

// The same in single precision for totals up to smallTotal (sums up to 255 * 4096 < 2^24, so they
// convert exactly): the computed sum * (1 / total) + 0.5 + 2^-14 is within E = 255 * 2^-23 + 2^-17
// < 3.9e-5 of the true (2 sum + total) / (2 total) + 2^-14. An exact half, k, comes out at least
// 2^-14 - E > 0 above k; any other value lies at least 1 / (2 total) >= 1.2e-4 from an integer, more
// than 2^-14 + E < 1e-4: so truncation gives the exact rounded quotient.
constexpr std::uint64_t smallTotal = 4096;
constexpr float smallRoundingOffset = 0.5f + 1.0f / 16384;

// The same in integers, for totals below 2^23 and sums up to 255 * total: floor(N / D) with N = 2 sum +
// total (at most 511 total < 2^32) and D = 2 total, through one 32-bit lane of pmuludq. No floating
// point, so the vector kernels take it without conversions; multiplier 0 where it does not apply.
//
// Totals below 2^21 (N < 2^30): (N * multiplier) >> shift, where shift = L + 31 for 2^L <= D <
// 2^(L + 1) and multiplier = ceil(2^shift / D) (at most 2^31 + 1, and N * multiplier < 2^62). Why
// exact: with e = multiplier * D - 2^shift (0 <= e < D) and N = qD + r (r < D), N * multiplier /
// 2^shift = q + (r + N e / 2^shift) / D, and N e < N D <= 1022 total^2 < 1022 * 2^(2L) <= 2^(L + 31) =
// 2^shift as 2^L <= 2^21: the added part stays below (r + 1) / D <= 1, so the floor is q.
//
// Totals from 2^21 (wide): a 33-bit multiplier m = 2^32 + multiplier = floor(2^(32 + l) / D) + 1, where
// l = ceil(log2 D) (multiplier below 2^32), and shift = l - 1. Why exact: m D = 2^(32 + l) + e with
// 0 < e <= D, so N m / 2^(32 + l) = N / D + N e / (D 2^(32 + l)), and the added part is below N /
// 2^(32 + l) < 2^-l <= 1 / D, while N / D lies at most (D - 1) / D above its floor: floor(N m / 2^(32 +
// l)) = floor(N / D). As N m passes 64 bits it is taken as t = (N * multiplier) >> 32 (t <= N) and
// floor((N + t) / 2^l) = (t + ((N - t) >> 1)) >> (l - 1), where N + t may pass 32 bits but (N - t) >> 1
// does not. Two operations more than the narrow form, so that one keeps the totals it serves.
struct IntegerQuotient {
    std::uint64_t multiplier;
    int shift;
    bool wide;
};

constexpr std::uint64_t integerNarrowLimit = std::uint64_t(1) << 21;
constexpr std::uint64_t integerTotalLimit = std::uint64_t(1) << 23;

inline IntegerQuotient integerQuotientFor(std::uint64_t total)
{
    if (total == 0 || total >= integerTotalLimit) {
        return {0, 0, false};
    }
    const std::uint64_t divisor = 2 * total;
    if (total < integerNarrowLimit) {
        const int shift = 63 - __builtin_clzll(divisor) + 31;
        return {((std::uint64_t(1) << shift) + divisor - 1) / divisor, shift, false};
    }
    const int l = 64 - __builtin_clzll(divisor - 1);
    return {(((std::uint64_t(1) << l) - divisor) << 32) / divisor + 1, l - 1, true};
}

inline std::uint64_t integerQuotient(std::uint64_t sum, std::uint64_t total, const IntegerQuotient& by)
{
    const std::uint64_t n = 2 * sum + total;
    if (!by.wide) {
        return (n * by.multiplier) >> by.shift;
    }
    const std::uint64_t t = (n * by.multiplier) >> 32;
    return (t + ((n - t) >> 1)) >> by.shift;
}

// ---- enlarging ----

constexpr std::uint32_t shareOne = 4096; // a whole target pixel, in the fixed-point shares below

// One picture row filtered across into 16-bit lanes, four per target column: picture columns
// first[k] and second[k] weighted by sharePairs[k] = share | (4096 - share) << 16.
void filterRowAcross(const std::uint32_t* row, std::int64_t count, const std::int64_t* first,
                     const std::int64_t* second, const std::uint32_t* sharePairs, std::uint16_t* out);

// Two filtered rows blended down by upperShare / 4096 into pixels.
void blendRowsDown(const std::uint16_t* upper, const std::uint16_t* lower, std::int64_t count,
                   std::uint32_t upperShare, std::uint32_t* out);

// ---- shrinking ----

// acc[i] (+)= weight * bytes[i] over the 4 bytes of each of `pixels` pixels.
template <typename Sum>
void accumulateRow(const std::uint32_t* row, std::int64_t pixels, std::uint32_t weight, bool firstRow,
                   Sum* acc);

// Masked pictures, whose rows are summed as covered words (see drawnPictureRow): the sums of each
// target pixel k become those of the picture drawn over the target, sums[4k + c] += under_c * (total -
// A / 255) for the colour lanes c, where A = sums[4k + 3] is 255 times the covered weight (so A / 255
// is exact) and under = under[k] the target pixel's own colour. The results stay at most 255 * total,
// like any sum of opaque words (the alpha lane becomes 255 * total), so the divisions below take them
// as they are. Sum is 32 bits where 255 * total < 2^31 (narrowTotal), else 64.
template <typename Sum>
void addUncovered(Sum* sums, std::int64_t count, std::uint64_t total, const std::uint32_t* under);

// The rounded quotients acc / total as pixels (four lanes per pixel), 255 * total < 2^31, exact.
void divideNarrow(const std::uint32_t* acc, std::int64_t count, std::uint32_t total, std::uint32_t* out);

// The same for a masked picture's sums (covered words): addUncovered with the target row's own
// colours in out, then divideNarrow, in one pass where AVX2 serves (acc may be changed).
void divideNarrowMasked(std::uint32_t* acc, std::int64_t count, std::uint32_t total, std::uint32_t* out);

// The same for wide sums, up to 255 * total < 2^37.
template <typename Sum>
void divideWide(const Sum* acc, std::int64_t count, std::uint64_t total, std::uint32_t* out);

// Each target pixel's accumulator columns first[k]..last[k], all of weight 1, summed into
// sums[4k..4k+3].
template <typename Sum>
void sumWholeColumns(const Sum* acc, const std::int64_t* first, const std::int64_t* last, std::int64_t count,
                     std::uint32_t* sums);

// One target column of a shrink summed across a picture row: picture columns first..last (relative
// to the first one read), the outer two weighted, the ones between weighing d each. The weights are
// below 2^15 (pmaddwd takes them).
struct ColumnSpan {
    std::int32_t first;
    std::int32_t last;
    std::uint32_t weights; // firstWeight | lastWeight << 16; lastWeight 0 when first == last
    // Where every column covers 2 to 4 picture pixels: the weights of the pixel pairs at first and at
    // last - 1 (w0 | w1 << 16), which together weigh every covered pixel once.
    std::uint32_t pairAtFirst;
    std::uint32_t pairAtLast;
};

constexpr std::uint64_t maxWeightAcross = 0x7FFF;

// One picture row summed across: sums[4k + c] = the weighted sum of target column k, channel c.
void sumRowAcross(const std::uint32_t* row, const ColumnSpan* spans, std::int64_t count,
                  std::uint32_t pictureUnit, std::uint32_t* sums);

// The same where every column covers at most 8 * blocks picture pixels (blocks 1 or 2, weights below
// 2^15): with AVX2, the first wholeBlockColumns columns (whose blocks lie within the row) from their
// precomputed weights, 16 words per block (see sumBlockRowAcrossAvx2); the others as sumRowAcross.
// prefetchRow: the next picture row's pixels from the same column as row's, read ahead. With add, the
// sums are added to what sums holds instead of stored (the whole rows between a split target row's
// outer two, summed straight into its accumulator: at most 255 * px * (py / dy) < 2^32 there).
void sumBlockRowAcross(const std::uint32_t* row, const ColumnSpan* spans, const std::uint32_t* blockWeights,
                       std::int64_t blocks, std::int64_t wholeBlockColumns, std::int64_t count,
                       std::uint32_t pictureUnit, std::uint32_t* sums, const std::uint32_t* prefetchRow,
                       bool add = false);

// The same where every column covers 2 to 4 picture pixels; quadWeights holds 8 words per column
// (see twoQuadSumsAvx2) and the first wholeQuads columns have all four pixels within the row.
void sumShortRowAcross(const std::uint32_t* row, const ColumnSpan* spans, const std::uint32_t* quadWeights,
                       std::int64_t wholeQuads, std::int64_t count, std::uint32_t* sums, bool add = false);

// acc (+)= weight * sums over `lanes` lanes.
template <typename Sum>
void addWeighted(const std::uint32_t* sums, std::int64_t lanes, std::uint32_t weight, bool firstRow,
                 Sum* acc);

// One picture row of a shrink where target rows cover at least two picture rows (AVX2 only), its sums
// across kept in registers: acc (+)= weight * R for each column; where the row is shared with the
// next target row, nextAcc = nextWeight * R; and on the target row's last picture row, instead of
// storing acc, the rounded quotients acc / total go to out. For totals up to narrowTotal.
struct RowStep {
    std::uint32_t weight;
    bool firstRow;
    std::uint32_t* acc;
    std::uint32_t nextWeight; // 0: the next target row does not share this picture row
    std::uint32_t* nextAcc;
    std::uint32_t* out; // the target row on its last picture row, otherwise null
    double inverseTotal;
    std::uint64_t total;
    const std::uint32_t* prefetchRow; // the next picture row's pixels from the same column, read ahead
    bool masked = false; // covered words: out's own colours are added for the uncovered weight first
};

// Columns of 2 to 4 picture pixels, summed as sumShortRowAcross does.
void accumulateShortRow(const std::uint32_t* row, const ColumnSpan* spans, const std::uint32_t* quadWeights,
                        std::int64_t wholeQuads, std::int64_t count, const RowStep& step);

// Columns of 2 to 16 picture pixels, kept in an order of their own (accumulators included): first
// quadColumns of 2 to 4 pixels whose four lie within the row, summed as sumShortRowAcross does
// (quadWeights for them), then sixColumns of 5 or 6 pixels whose six lie within the row (sixWeights,
// 12 words per column, see SixColumnsAvx2), then blockColumns whose blocks lie within the row,
// summed as sumBlockRowAcross does (blockWeights for them, blocks 1 or 2), then the rest, summed as
// sumRowAcross does. The pixel of position i goes to out[columnOf[i]].
struct MixedColumns {
    const ColumnSpan* spans;
    const std::int32_t* columnOf;
    std::int64_t count;
    std::int64_t quadColumns;
    const std::uint32_t* quadWeights;
    std::int64_t sixColumns;
    const std::uint32_t* sixWeights;
    std::int64_t blockColumns;
    const std::uint32_t* blockWeights;
    std::int64_t blocks;
    std::uint32_t pictureUnit;
};

void accumulateMixedRow(const std::uint32_t* row, const MixedColumns& columns, const RowStep& step);

// The block weights of one column (16 words per block of 8 pixels, see sumBlockRowAcrossAvx2).
void setBlockWeights(const Cover& cover, std::uint64_t pictureUnit, std::int64_t blocks, std::uint32_t* out);

// The rounded quotients (firstWeight * first + lastWeight * last + innerWeight * inner) / total as
// pixels: a target row whose sums down are kept apart, the whole picture rows between its outer two
// added with weight 1 into `inner` (see drawShrunkAcrossFirst). Each product and the sum are at most
// 255 * total < 2^37 for total <= 2^28 (a target pixel's px * py, at most the picture's pixel count):
// exact in double, so the result is roundedQuotient of the exact 64-bit sum, bit for bit. A weight of 0
// leaves its lanes out (the pointer must still be readable).
struct SplitRowSums {
    const std::uint32_t* first;
    std::uint64_t firstWeight;
    const std::uint32_t* last;
    std::uint64_t lastWeight;
    const std::uint32_t* inner;
    std::uint64_t innerWeight;
    // Masked pictures (covered words): the target row's own colours, added in for the uncovered
    // weight as addUncovered does before the division; null otherwise.
    const std::uint32_t* under = nullptr;
    // Sums kept in an order of their own (see MixedColumns): the pixel of position i goes to (and
    // its target colour is read from) out[columnOf[i]], under[columnOf[i]]; null: position i.
    const std::int32_t* columnOf = nullptr;
};

void divideSplit(const SplitRowSums& rows, std::int64_t count, std::uint64_t total, std::uint32_t* out);

// ---- halving ----

// 2 x 2 blocks of rows r0 and r1 (2 * count pixels each) into count pixels, rounded to nearest.
void halveRows(const std::uint32_t* r0, const std::uint32_t* r1, std::int64_t count, std::uint32_t* out);

} // namespace scaling
