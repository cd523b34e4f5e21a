#pragma once

// The summed table: per picture, for every corner x of the pixel grid on every tableRowStep-th corner
// row y = j G (0 <= x <= W, 0 <= j G <= H), the sums of the drawn colour's blue, green and red over all
// picture pixels above and left of it,
//     S(x, y)[c] = sum over t < y, s < x of channel c of pixel (s, t),
// kept modulo 2^32 (unsigned words that wrap). From it, and the few picture rows between a box's edges
// and the nearest table rows, the box average of any target pixel comes in a fixed number of table
// reads, however many picture pixels it covers.
//
// Why the wrapped words give exact results. Reduction modulo 2^32 keeps sums, differences and
// products, so any combination with integer coefficients of table words and picture channels, taken
// in wrapping 32-bit arithmetic, equals the true combination modulo 2^32; when the true value is known
// to lie in [0, 2^32), the wrapped result is the true value. The drawing below only ever takes, in 32
// bits, combinations whose true value is a weighted sum of picture channels over at most one band of
// rows, bounded by 255 * px * (rows in the band) < 2^32 (checked per draw), and widens to 64 bits
// before it weighs the bands together.
//
// Geometry (as in the other paths): P picture pixels drawn D long, g = gcd(P, D), a picture pixel
// d = D / g units long, a target pixel p = P / g. A target pixel covers picture columns first..last:
// `first` with weight wA, the ones between d each, `last` with weight wB (wB = 0 and first's weight p
// when first == last). With the table's corner columns c0 = first, c1 = first + 1, c2 = max(last, c1),
// c3 = max(last + 1, c1), its weighted sum across the rows above a table row r is
//     u(r) = wA (S(c1) - S(c0)) + d (S(c2) - S(c1)) + wB (S(c3) - S(c2))
//          = -wA S(c0) + (wA - d) S(c1) + (d - wB) S(c2) + wB S(c3),
// and u(t + 1) - u(t) = V(t), picture row t summed across with the same weights (at most 255 px). So
// u of any row r comes from the nearest table row (or a nearer row already computed) plus or minus
// the V of the picture rows between: at most G / 2 of them, and the wrapped words are those a table
// row at r would hold. The same covering down gives corner rows r0..r3 and weights wyA, dy, wyB; the
// band sums W0 = u(r1) - u(r0) (one row, at most 255 px), W1 = u(r2) - u(r1) (the whole rows between,
// at most 255 px * (r2 - r1)) and W2 = u(r3) - u(r2) (one row) are exact in 32 bits under the bound
// above, and the target pixel's weighted sum
//     wyA W0 + dy W1 + wyB W2 <= 255 * px * py = 255 * total <= 255 * 2^28 < 2^36
// is taken in 64 bits. Rounding: the quotient sum / total rounded half up, through a double reciprocal
// plus 2^-40 (see roundedQuotient in kernels.h): exact for every sum.
//
// Building: the drawn colours of each band of G rows are summed down into 16-bit lanes per picture
// column (at most 255 * G < 2^16), then summed across once per band into the next table row: the
// picture is read once and each table page written once. Most of the build is the system handing out
// the table's fresh pages, so two threads build it at once: the upper half from row 0 down to the
// middle table row m, the lower half as if row m were row 0, from zeros. A row j > m then holds
// S(x, jG) - S(x, mG), word by word modulo 2^32, and a draw adds u(m) back to the u of every table row
// after m (u is linear in the table's words, so that is the u of the true row). That keeps a
// 100-megapixel build at some 75 to 85 ms, against 130 ms alone (90 with a second thread only
// faulting pages in ahead of it).
//
// Memory: 3 words per corner, (W + 1)(H / G + 1) of them: 12 / G bytes per picture pixel, 3 for
// G = 4 (three quarters of the picture's own 4 bytes a pixel), plus one row. A masked picture's table
// keeps a fourth word per corner, the alpha sums of its covered words: 4 bytes per picture pixel.
//
// Masked pictures: drawn from their covered words (0 where transparent, alpha 255 elsewhere), whose
// alpha band sums weighed as above are 255 times the covered part of the target pixel's total; the
// target's own colour is added for the rest before dividing (finishMaskedRow), and every target row
// is drawn, since rows with the same cover show different targets.
//
// Drawing cost at 1/16 and below: per target row, one table row read at the covered corners (a
// cache line per target pixel or two: some 50 KB of a 10000-pixel-wide picture's 120 KB table row at
// 1/16) and the picture rows between its edges and the nearest table row: the edge row itself and on
// average 0.75 more for G = 4, against the 16 or more rows a direct path reads. Those rows are summed
// across with the same weights as the columns, in the same wrapping words. With AVX2 and columns of
// up to 24 picture pixels (1/16 to about 1/22), the new corner rows of a target row take one pass over
// its columns (tableStep in summedTable.cpp): the table row's corners, asked for a few columns ahead
// since they wait on memory, the rows between added up in 16-bit lanes and weighed once, and the edge
// row weighed on its own for the second corner row of the pair; the corner reads overlap the rows'
// arithmetic. On a 100-megapixel picture a target row then costs about what its 120 KB or so take to
// read at one thread's sequential bandwidth, up to 1.5 times that when memory is busy. Measured and
// not kept: the next target row's corners and rows asked for during this one, the corner reads in a
// pass of their own, table rows laid out in tiles, corner by corner (fewer lines from memory, more
// from the caches: no faster). G = 8 halves the table, but its rows between (2.5 on average) left
// 100-megapixel pictures between 1/16 and 1/20 at about 0.3 of the time a direct read takes.

#include "display/scaler/paths.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace scaling {

// Words per corner: blue, green and red; a masked picture's covered words (see drawnCopy.h) also keep
// their alpha sums, 255 times the covered area, so that each target pixel's uncovered share is known.
inline int channelsOf(const DrawablePicture& source)
{
    return source.mode == DrawMode::masked ? 4 : 3;
}

// Table rows are kept at every tableRowStep-th corner row; tableRowsOf(H) of them for a picture H high.
constexpr std::int64_t tableRowStep = 4;
constexpr std::int64_t tableRowsOf(std::int64_t height)
{
    return height / tableRowStep + 1;
}

class SummedTable : public DrawingCache {
  public:
    // The table of the picture, or null when the memory cannot be had.
    static std::unique_ptr<SummedTable> build(const DrawablePicture& source);

    std::size_t bytes() const { return words_ * 4; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    int channels() const { return channels_; } // words per corner
    std::int64_t rowWords() const { return channels_ * (std::int64_t(width_) + 1); }
    const std::uint32_t* words() const { return data_; }
    // The table is built in two halves side by side: the rows after this one hold their sums less
    // this row's (every corner's, word by word, modulo 2^32), which a draw adds back.
    std::int64_t split() const { return split_; }

    ~SummedTable() override;
    SummedTable(const SummedTable&) = delete;
    SummedTable& operator=(const SummedTable&) = delete;

  private:
    SummedTable(std::uint32_t* data, std::size_t words, std::int32_t width, std::int32_t height, int channels,
                std::int64_t split)
        : data_(data), words_(words), width_(width), height_(height), channels_(channels), split_(split)
    {
    }

    std::uint32_t* data_; // mapped pages of its own, in large pages where the system gives them
    std::size_t words_;
    std::int32_t width_; // the picture's
    std::int32_t height_;
    int channels_;
    std::int64_t split_;
};

// The picture's table, built now if it has none yet and may have one (see summedTableFor).
const SummedTable* summedTableOf(const DrawablePicture& source);

// The table for this draw: the picture's own, built now if this is the first draw that wants it; null
// when the draw is not served by it (masked pictures still drawn through their mask, rather than from
// their covered words, factors above 1/16, pictures too small for the
// direct path to be slow, sums beyond the bounds above, no slot to keep it in) or it was not made
// (the system reports too little memory available, or the allocation failed).
const SummedTable* summedTableFor(const DrawablePicture& source, const Placement& at);

// Draws from the table (and the picture rows near the target rows' edges): every target pixel the exact
// box average, rounded half up.
void drawFromSummedTable(const DrawablePicture& source, const SummedTable& table, PixelTarget target,
                         const Placement& at, Scratch& buffers);

// The size of the table this picture would have, and whether one may be made for it.
std::size_t summedTableBytes(const DrawablePicture& source);

} // namespace scaling
