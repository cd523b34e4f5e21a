#pragma once

#include "display/picture/drawablePicture.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// A block of 0xFFRRGGBB words that a picture is drawn into; stride counts words.
struct PixelTarget {
    std::uint32_t* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::ptrdiff_t stride = 0;
};

enum class ScaleQuality {
    // Each target pixel is the true box average of the picture area it covers: every covered picture
    // pixel weighted by the area of it that the target pixel covers, rounded to nearest.
    areaAverage,
    // Each target pixel takes the picture pixel under its centre.
    nearest,
};

// Which drawing path serves which factors, and why (P picture pixels drawn D long along an axis;
// with g = gcd(P, D) a picture pixel is d = D / g units long and a target pixel p = P / g, so every
// overlap is a whole number of units and the weights of one target pixel add up to px * py):
//
//   factors, mode                  path (file)                          why
//   nearest quality                drawNearest (nearest.cpp)            one read per target pixel
//   masked, D >= P both ways       drawExact (exact.cpp)                the target's own colour joins
//                                                                       the average where masked
//   masked, shrinking              drawShrunkAcrossFirst                the picture read as covered
//                                  (shrunkAcrossFirst.cpp)              words (transparent: 0, else
//                                                                       alpha 255), whose alpha sums
//                                                                       give each target pixel's
//                                                                       uncovered weight exactly; the
//                                                                       target's colour added for it
//                                                                       before dividing (addUncovered)
//   D >= P both ways               drawEnlarged (enlarged.cpp)          2 x 2 picture pixels at most;
//                                                                       repeated rows copied
//   1/16 or below both ways,       drawFromSummedTable                  a fixed number of table reads
//   picture of 4 MP or more,       (summedTable.cpp)                    per target pixel, however many
//   its table made                                                      picture pixels it covers, and
//                                                                       per target row the picture
//                                                                       rows between its edges and
//                                                                       the nearest table row (1.75
//                                                                       on average, against 16 or
//                                                                       more), read in one pass with
//                                                                       the table row's corners
//   exactly 1/2 both ways, opaque  drawHalved (halved.cpp)              a plain 2 x 2 average
//   other shrinking, whole-pixel   drawShrunkDownFirst                  sums across taken once per
//   runs shorter than 32 (d = 1)   (shrunkDownFirst.cpp)                target row (the fused row
//   that the fused row step                                             step is faster still)
//   below does not take
//   other shrinking                drawShrunkAcrossFirst                each picture row read once,
//                                  (shrunkAcrossFirst.cpp)              nothing kept per picture column;
//                                                                       sums down in 32 bits while
//                                                                       255 * px * py < 2^31 (with AVX2,
//                                                                       columns of 2 to 16 pixels and
//                                                                       target rows of two picture rows
//                                                                       or more: each row's sums across
//                                                                       weighted into the target rows in
//                                                                       registers, never stored; columns
//                                                                       of 2 to 4 pixels two in one
//                                                                       vector, of 5 or 6 a quad and a
//                                                                       pair), else the whole rows
//                                                                       between a target row's outer two
//                                                                       summed across straight into one
//                                                                       32-bit accumulator (255 * px *
//                                                                       (py / dy) < 2^32, which holds at
//                                                                       every factor above 1/16 for
//                                                                       pictures up to a million pixels
//                                                                       wide), the outer two weighted in
//                                                                       at the division, exact in
//                                                                       doubles, four pixels a step (in
//                                                                       the fused order where most
//                                                                       columns cover 2 to 4 pixels),
//                                                                       else in 64 bits
//   sizes beyond their bounds      drawExact (exact.cpp)                128-bit sums fit anything
//
// The vector kernels are in kernels.cpp, with the range of every sum stated beside it; the summed
// table's invariants (why its wrapping 32-bit words give exact sums, with the rows between its rows
// taken from the picture) in summedTable.h. The table keeps one corner row in 4, 3 bytes per
// picture pixel: small enough that its build, page faults included (its two halves built by two
// threads at once), takes less than half the time a 90-quality JPEG of the picture takes to load
// (bench/README.md). Every shrinking path and the table round the exact quotient sum / total half up
// (roundedQuotient in kernels.h; the same quotients in integers or single precision where the total
// allows, see kernels.h), so the table and the paths it stands in for give the same pixels; enlarging
// weighs with shares in 1/4096 and is within 1 of the exact average.
//
// A Png or masked picture of a megapixel or more, shrunk, is drawn from a copy of its pixels in drawn
// form (drawnCopy.h), made once on its first shrinking draw: a Png blended over white, and a masked
// picture drawn over one known colour with that colour in its transparent pixels, both drawn as opaque
// pictures by every path above (the masked rows of the table do not apply to them); a masked picture
// drawn over the target as covered words, read at 4 bytes a pixel with nothing converted. Smaller ones
// convert each row as it is read.
//
// Draws the whole picture scaled to destWidth x destHeight with its top-left corner at (left, top)
// of the target. Only target pixels inside the target are computed and written, so the cost follows
// the visible area whatever the scaled size. Png pixels are blended over white as they are sampled;
// masked pixels leave the target as it was (where a target pixel is partly covered by transparent
// picture pixels, the target's own colour takes their share of the average). Sizes <= 0 draw nothing.
// Called from one thread at a time (the scratch memory of a draw is kept for the next); a large
// shrinking draw shares its rows with a second thread of its own (setScalerSecondThread).
//
// With `under`, the target under the picture is taken to be that colour whatever it holds: the same
// pixels as filling the visible part of the drawn picture with it first and then drawing, every pixel
// there written. A canvas that has just been cleared says so, and a masked picture is then drawn as
// an opaque one whose transparent pixels hold the colour (see drawnCopy.h).
void drawScaled(const DrawablePicture& source, PixelTarget target, std::int64_t left, std::int64_t top,
                std::int64_t destWidth, std::int64_t destHeight, ScaleQuality quality,
                std::optional<std::uint32_t> under = std::nullopt);

// The summed table of a picture (see summedTable.h), built now if the picture may have one and has
// none yet: what the first draw at 1/16 or below does, for a caller that would rather build it
// beforehand or time it (`under` as for drawScaled: a masked picture's table depends on it). Its size
// in bytes; 0 when none was made.
std::size_t prepareSummedTable(const DrawablePicture& source,
                               std::optional<std::uint32_t> under = std::nullopt);

// Pictures with fewer pixels get no summed table (default 2^22: they are read fast enough); tests
// lower it to check the table on small pictures.
void setSummedTableMinimumPixels(std::int64_t pixels);

// Png and masked pictures with fewer pixels get no drawn copy (default 2^20: their rows are converted
// as they are read); tests lower it to check the copy on small pictures.
void setDrawnCopyMinimumPixels(std::int64_t pixels);

// A large shrinking draw (about a megapixel of the picture read, or a quarter of one written) has its
// lower half of target rows drawn by a second thread while the calling thread draws the upper half:
// the same pixels either way. Tests turn it off, or on for every shrinking draw of two rows or more,
// to compare the two; benchmarks turn it off to time one thread.
enum class SecondDrawingThread { never, forLargeDraws, always };
void setScalerSecondThread(SecondDrawingThread use);

// The scaler's own vector kernels use AVX2 where the processor has it and SSE2 otherwise; tests turn
// AVX2 off to check the SSE2 kernels on any machine.
void setScalerAvx2Allowed(bool allowed);
