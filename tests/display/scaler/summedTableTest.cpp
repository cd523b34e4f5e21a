#include "display/scaler/scaler.h"
#include "tests/support/referenceScaler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Turns the size threshold of the summed table down for one test, so that small pictures get one.
struct SmallPicturesGetTables {
    SmallPicturesGetTables() { setSummedTableMinimumPixels(0); }
    ~SmallPicturesGetTables()
    {
        setSummedTableMinimumPixels(std::int64_t(1) << 22);
        setScalerAvx2Allowed(true);
    }
};

// A picture of hashed noise over a diagonal gradient (alpha varied for Png), with its own cache slot.
struct CachedPicture {
    std::int32_t width;
    std::int32_t height;
    DrawMode mode;
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint8_t> mask;
    DrawingCacheSlot slot;

    CachedPicture(std::int32_t w, std::int32_t h, DrawMode m) : width(w), height(h), mode(m)
    {
        for (std::int32_t y = 0; y < h; ++y) {
            for (std::int32_t x = 0; x < w; ++x) {
                std::uint32_t hash = (std::uint32_t(x) * 73856093u) ^ (std::uint32_t(y) * 19349663u);
                hash ^= hash >> 13;
                hash *= 0x5bd1e995u;
                const std::uint32_t red = (x + y) * 255 / std::uint32_t(w + h);
                const std::uint32_t alpha = m == DrawMode::blendOverWhite ? (hash >> 24) : 0xFF;
                pixels.push_back(alpha << 24 | red << 16 | (hash & 0xFFFF));
                mask.push_back(m == DrawMode::masked && hash % 5 == 0 ? 1 : 0);
            }
        }
    }

    DrawablePicture source(bool withCache)
    {
        DrawablePicture s;
        s.pixels = pixels.data();
        s.mask = mode == DrawMode::masked ? mask.data() : nullptr;
        s.width = width;
        s.height = height;
        s.mode = mode;
        s.cache = withCache ? &slot : nullptr;
        return s;
    }
};

constexpr std::int64_t targetWidth = 53;
constexpr std::int64_t targetHeight = 41;

std::vector<std::uint32_t> startingTarget()
{
    std::vector<std::uint32_t> target;
    for (std::int64_t i = 0; i < targetWidth * targetHeight; ++i) {
        target.push_back(0xFF000000u | std::uint32_t(i * 0x9E3779B1u) >> 8);
    }
    return target;
}

std::vector<std::uint32_t> drawn(const DrawablePicture& source, std::int64_t left, std::int64_t top,
                                 std::int64_t destWidth, std::int64_t destHeight)
{
    std::vector<std::uint32_t> target = startingTarget();
    drawScaled(source,
               PixelTarget{target.data(), std::int32_t(targetWidth), std::int32_t(targetHeight), targetWidth},
               left, top, destWidth, destHeight, ScaleQuality::areaAverage);
    return target;
}

int largestChannelDifference(std::uint32_t a, std::uint32_t b)
{
    int largest = a >> 24 == b >> 24 ? 0 : 256;
    for (int shift = 0; shift < 24; shift += 8) {
        largest = std::max(largest, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    }
    return largest;
}

struct FactorCase {
    const char* name;
    std::int64_t destWidth;
    std::int64_t destHeight;
};

// Factors of a 960 x 720 picture at and below 1/16: exactly 1/16, the zoom-out button's 0.8^13 and
// 0.8^20, about fit, the wheel's floor, different factors across and down, and the column widths
// where the picture rows between the table rows leave the block kernel.
const FactorCase factors[] = {
    {"exactly 1/16", 60, 45},
    {"0.8^13", 52, 39},
    {"0.8^20", 11, 8},
    {"0.0687", 65, 49},
    {"0.01", 9, 7},
    {"one pixel", 1, 1},
    {"1/16 across, 1/40 down", 60, 18},
    {"1/50 across, 1/16 down", 19, 45},
    {"prime sizes", 59, 43},
    {"just above 1/16 across", 61, 40},
    {"just above 1/16 down", 50, 46},
    // Columns of 23 and 24 pixels, the widest whose rows between take the block kernel, and of 25 to 26.
    {"about 1/22 across, 1/20 down", 43, 36},
    {"exactly 1/24", 40, 30},
    {"about 1/25", 38, 28},
};

struct Offset {
    const char* name;
    double leftFraction; // of the scaled size, plus whole pixels
    std::int64_t leftPixels;
    double topFraction;
    std::int64_t topPixels;
};

const Offset offsets[] = {
    {"top-left", 0, 0, 0, 0},
    {"cut left and top", 0, -3, 0, -2},
    {"middle", -0.5, 26, -0.5, 20},
    {"cut right and bottom", 0, 40, 0, 30},
};

} // namespace

// Every target pixel drawn from the summed table is within 1 of the double-precision box average, for
// both draw modes that use it and both vector kernels; masked pictures keep the direct path.
TEST(SummedTable, MatchesReferenceAtAndBelowOneSixteenth)
{
    const SmallPicturesGetTables small;
    for (DrawMode mode : {DrawMode::opaque, DrawMode::blendOverWhite, DrawMode::masked}) {
        CachedPicture picture(960, 720, mode);
        for (bool avx2 : {true, false}) {
            setScalerAvx2Allowed(avx2);
            for (const FactorCase& f : factors) {
                for (const Offset& o : offsets) {
                    SCOPED_TRACE(std::string(mode == DrawMode::opaque   ? "opaque "
                                             : mode == DrawMode::masked ? "masked "
                                                                        : "png ") +
                                 (avx2 ? "avx2 " : "sse2 ") + f.name + " " + o.name);
                    const std::int64_t left =
                        std::int64_t(o.leftFraction * double(f.destWidth)) + o.leftPixels;
                    const std::int64_t top = std::int64_t(o.topFraction * double(f.destHeight)) + o.topPixels;
                    const DrawablePicture source = picture.source(true);
                    const std::vector<std::uint32_t> actual =
                        drawn(source, left, top, f.destWidth, f.destHeight);
                    ReferenceTarget expected{startingTarget(), targetWidth, targetHeight};
                    referenceDrawScaled(source, expected, left, top, f.destWidth, f.destHeight, false);
                    int mismatches = 0;
                    for (std::size_t i = 0; i < actual.size(); ++i) {
                        if (largestChannelDifference(actual[i], expected.pixels[i]) > 1 && mismatches++ < 5) {
                            ADD_FAILURE()
                                << "pixel " << i % targetWidth << ", " << i / targetWidth << ": got "
                                << std::hex << actual[i] << ", expected " << expected.pixels[i];
                        }
                    }
                    EXPECT_EQ(mismatches, 0);
                }
            }
        }
        EXPECT_EQ(picture.slot.value != nullptr, mode != DrawMode::masked);
    }
}

// The table and the direct path give the same pixels, exact halves included: the pictures alternate
// channel values so that many box averages end in exactly one half.
TEST(SummedTable, SamePixelsAsTheDirectPath)
{
    const SmallPicturesGetTables small;
    for (DrawMode mode : {DrawMode::opaque, DrawMode::blendOverWhite}) {
        CachedPicture picture(960, 720, mode);
        CachedPicture halves(960, 720, mode);
        for (std::size_t i = 0; i < halves.pixels.size(); ++i) {
            const std::uint32_t x = std::uint32_t(i % 960);
            const std::uint32_t y = std::uint32_t(i / 960);
            const std::uint32_t v = (x + y) % 2;
            halves.pixels[i] = 0xFF000000u | (100 + v) << 16 | (7 * v) << 8 | (255 - v);
        }
        for (CachedPicture* p : {&picture, &halves}) {
            for (bool avx2 : {true, false}) {
                setScalerAvx2Allowed(avx2);
                for (const FactorCase& f : factors) {
                    for (const Offset& o : offsets) {
                        SCOPED_TRACE(std::string(avx2 ? "avx2 " : "sse2 ") + f.name + " " + o.name);
                        const std::int64_t left =
                            std::int64_t(o.leftFraction * double(f.destWidth)) + o.leftPixels;
                        const std::int64_t top =
                            std::int64_t(o.topFraction * double(f.destHeight)) + o.topPixels;
                        EXPECT_EQ(drawn(p->source(true), left, top, f.destWidth, f.destHeight),
                                  drawn(p->source(false), left, top, f.destWidth, f.destHeight));
                    }
                }
            }
            EXPECT_NE(p->slot.value, nullptr);
        }
    }
}

// Where whole pixels make the box average exactly computable, both the table and the direct paths
// give its rounding half up exactly: n x n blocks of a picture whose block sums are known, n = 16 (the
// table), 5 and 4 (the direct shrinking paths).
TEST(SummedTable, ExactAveragesRoundHalfUp)
{
    const SmallPicturesGetTables small;
    for (std::uint32_t n : {16u, 5u, 4u}) {
        for (bool withTable : {true, false}) {
            SCOPED_TRACE("blocks of " + std::to_string(n) + (withTable ? ", table" : ", direct"));
            const std::uint32_t blocksAcross = 20;
            const std::uint32_t blocksDown = 10;
            CachedPicture picture(std::int32_t(blocksAcross * n), std::int32_t(blocksDown * n),
                                  DrawMode::opaque);
            for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
                const std::uint32_t x = std::uint32_t(i % (blocksAcross * n));
                const std::uint32_t y = std::uint32_t(i / (blocksAcross * n));
                // Block (bx, by): red r = bx + by in the pixels where x + y is even and r + 1 in the
                // others (an exact half when n is even); green 255 in the block's first 3 bx pixels in
                // row-major order; blue flat.
                const std::uint32_t r = x / n + y / n;
                const std::uint32_t k = (y % n) * n + x % n;
                const std::uint32_t green = k < (x / n) * 3 ? 255 : 0;
                picture.pixels[i] =
                    0xFF000000u | (r + (x + y) % 2) << 16 | green << 8 | (x / n == 3 ? 17 : 200);
            }
            std::vector<std::uint32_t> target(blocksAcross * blocksDown);
            drawScaled(picture.source(withTable), PixelTarget{target.data(), 20, 10, 20}, 0, 0, 20, 10,
                       ScaleQuality::areaAverage);
            EXPECT_EQ(picture.slot.value != nullptr, withTable && n == 16);
            const std::uint32_t area = n * n;
            for (std::uint32_t by = 0; by < blocksDown; ++by) {
                for (std::uint32_t bx = 0; bx < blocksAcross; ++bx) {
                    // Odd pixels of the block (x + y odd) number area / 2 when the block starts even.
                    const std::uint32_t oddPixels = ((bx + by) * n % 2 == 0) ? area / 2 : (area + 1) / 2;
                    const std::uint32_t redSum = (bx + by) * area + oddPixels;
                    const std::uint32_t greenSum = std::min(bx * 3, area) * 255;
                    const std::uint32_t expected = 0xFF000000u | ((2 * redSum + area) / (2 * area)) << 16 |
                                                   ((2 * greenSum + area) / (2 * area)) << 8 |
                                                   (bx == 3 ? 17 : 200);
                    EXPECT_EQ(target[by * blocksAcross + bx], expected) << bx << ", " << by;
                }
            }
        }
    }
}

// Every zoom-out click from 0.8 down to 0.8^20, the direct paths and the table alike, all draw modes
// and both vector kernels, against the reference; with the table's threshold as shipped as well.
TEST(SummedTable, ZoomOutClicksMatchReference)
{
    for (bool tables : {true, false}) {
        setSummedTableMinimumPixels(tables ? 0 : std::int64_t(1) << 22);
        for (DrawMode mode : {DrawMode::opaque, DrawMode::blendOverWhite, DrawMode::masked}) {
            CachedPicture picture(641, 401, mode);
            for (bool avx2 : {true, false}) {
                setScalerAvx2Allowed(avx2);
                double scale = 1;
                for (int click = 1; click <= 20; ++click) {
                    scale *= 0.8;
                    const std::int64_t dw = std::int64_t(641 * scale);
                    const std::int64_t dh = std::int64_t(401 * scale);
                    for (const Offset& o : {offsets[1], offsets[2]}) {
                        SCOPED_TRACE(std::string(avx2 ? "avx2 " : "sse2 ") + std::to_string(int(mode)) +
                                     " click " + std::to_string(click) + " " + o.name);
                        const std::int64_t left = std::int64_t(o.leftFraction * double(dw)) + o.leftPixels;
                        const std::int64_t top = std::int64_t(o.topFraction * double(dh)) + o.topPixels;
                        const DrawablePicture source = picture.source(true);
                        const std::vector<std::uint32_t> actual = drawn(source, left, top, dw, dh);
                        ReferenceTarget expected{startingTarget(), targetWidth, targetHeight};
                        referenceDrawScaled(source, expected, left, top, dw, dh, false);
                        int mismatches = 0;
                        for (std::size_t i = 0; i < actual.size(); ++i) {
                            mismatches += largestChannelDifference(actual[i], expected.pixels[i]) > 1 ? 1 : 0;
                        }
                        EXPECT_EQ(mismatches, 0);
                    }
                }
            }
            EXPECT_EQ(picture.slot.value != nullptr, tables && mode != DrawMode::masked);
        }
    }
    setSummedTableMinimumPixels(std::int64_t(1) << 22);
    setScalerAvx2Allowed(true);
}

// A table of several megabytes, its two halves built by two threads at once: its rows down to the last
// one hold the same sums, so its draws give the direct path's pixels, the picture's bottom and right
// edges included.
TEST(SummedTable, LargeTableBuiltInTwoHalvesAtOnce)
{
    const SmallPicturesGetTables small;
    CachedPicture picture(1600, 1000, DrawMode::opaque);
    ASSERT_GE(prepareSummedTable(picture.source(true)), std::size_t(4) << 20);
    const FactorCase large[] = {{"1/16", 100, 62}, {"0.05", 80, 50}, {"0.01", 16, 10}};
    for (const FactorCase& f : large) {
        for (const bool bottomRight : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (bottomRight ? " bottom right" : " top left"));
            const std::int64_t left = bottomRight ? targetWidth - f.destWidth : 0;
            const std::int64_t top = bottomRight ? targetHeight - f.destHeight : 0;
            EXPECT_EQ(drawn(picture.source(true), left, top, f.destWidth, f.destHeight),
                      drawn(picture.source(false), left, top, f.destWidth, f.destHeight));
        }
    }
}

// The table keeps every 4th corner row; the corner rows between come from the nearest table row and
// the picture rows summed across, up or down. Every target height from 1/16 down to 1/25 of a picture
// whose height is not a multiple of 4 (so the last rows lie below the last table row) puts the target
// rows' edges at every row between two table rows, with and without a cut top and fractional offsets:
// the same pixels as the direct path, and within 1 of the reference.
TEST(SummedTable, CornerRowsBetweenTableRows)
{
    const SmallPicturesGetTables small;
    for (DrawMode mode : {DrawMode::opaque, DrawMode::blendOverWhite}) {
        CachedPicture picture(1003, 727, mode);
        for (bool avx2 : {true, false}) {
            setScalerAvx2Allowed(avx2);
            for (std::int64_t destHeight = 29; destHeight <= 727 / 16; ++destHeight) {
                for (const Offset& o : {offsets[0], offsets[1], offsets[3]}) {
                    SCOPED_TRACE(std::string(mode == DrawMode::opaque ? "opaque " : "png ") +
                                 (avx2 ? "avx2 " : "sse2 ") + "height " + std::to_string(destHeight) + " " +
                                 o.name);
                    const std::int64_t destWidth = 1003 / 17;
                    const std::int64_t left = std::int64_t(o.leftFraction * double(destWidth)) + o.leftPixels;
                    const std::int64_t top = std::int64_t(o.topFraction * double(destHeight)) + o.topPixels;
                    const std::vector<std::uint32_t> actual =
                        drawn(picture.source(true), left, top, destWidth, destHeight);
                    EXPECT_EQ(actual, drawn(picture.source(false), left, top, destWidth, destHeight));
                    ReferenceTarget expected{startingTarget(), targetWidth, targetHeight};
                    referenceDrawScaled(picture.source(false), expected, left, top, destWidth, destHeight,
                                        false);
                    int mismatches = 0;
                    for (std::size_t i = 0; i < actual.size(); ++i) {
                        mismatches += largestChannelDifference(actual[i], expected.pixels[i]) > 1 ? 1 : 0;
                    }
                    EXPECT_EQ(mismatches, 0);
                }
            }
        }
        EXPECT_NE(picture.slot.value, nullptr);
    }
}

// The table's two halves are built side by side and meet at its middle table row (picture row 364 of
// 727): the rows after it hold their sums less that row's, which a draw adds back. Target rows from
// 1/16 to 1/40 of the height put their edges on the picture rows above the middle, on it and below
// it (none within 8 rows of it but on it: k / destHeight is 1/2 or at least 1 / (2 destHeight) away),
// with columns narrow enough to be read in one pass with the rows between and wide ones whose corners
// are read apart, both vector kernels: the direct path's pixels.
TEST(SummedTable, RowsWhereTheTwoHalvesMeet)
{
    const SmallPicturesGetTables small;
    CachedPicture picture(1003, 727, DrawMode::opaque);
    for (bool avx2 : {true, false}) {
        setScalerAvx2Allowed(avx2);
        for (const std::int64_t destWidth : {1003 / 17, 1003 / 40}) {
            for (std::int64_t destHeight = 727 / 40; destHeight <= 727 / 16; ++destHeight) {
                SCOPED_TRACE(std::string(avx2 ? "avx2" : "sse2") + " width " + std::to_string(destWidth) +
                             " height " + std::to_string(destHeight));
                // The middle in the target's upper half, and the first target row shown (no rows above
                // it kept) beginning at or next to it.
                for (const std::int64_t top :
                     {targetHeight - destHeight + destHeight / 3, -364 * destHeight / 727}) {
                    EXPECT_EQ(drawn(picture.source(true), -3, top, destWidth, destHeight),
                              drawn(picture.source(false), -3, top, destWidth, destHeight));
                }
            }
        }
    }
    EXPECT_NE(picture.slot.value, nullptr);
}

// The table is made once per picture, only where it serves, and only for pictures above the size
// threshold; without one the same pixels come from the direct path.
TEST(SummedTable, MadeOnceAndOnlyWhereItServes)
{
    CachedPicture picture(480, 320, DrawMode::opaque);
    drawn(picture.source(true), 0, 0, 10, 6);
    EXPECT_EQ(picture.slot.value, nullptr) << "below the size threshold";
    {
        const SmallPicturesGetTables small;
        CachedPicture fresh(480, 320, DrawMode::opaque);
        drawn(fresh.source(true), 0, 0, 240, 160);
        drawn(fresh.source(true), 0, 0, 100, 66);
        EXPECT_EQ(fresh.slot.value, nullptr) << "factors above 1/16";
        EXPECT_FALSE(fresh.slot.tried);
        drawn(fresh.source(true), 0, 0, 10, 6);
        const DrawingCache* made = fresh.slot.value.get();
        ASSERT_NE(made, nullptr);
        drawn(fresh.source(true), -3, 2, 29, 20);
        EXPECT_EQ(fresh.slot.value.get(), made);
        // 3 words per corner, 481 corners on every 4th of the 321 corner rows, and a spare word.
        EXPECT_EQ(prepareSummedTable(fresh.source(true)), std::size_t(3 * 481 * 81 + 1) * 4);
        EXPECT_EQ(prepareSummedTable(fresh.source(false)), 0u);
    }
}

// A masked picture drawn from the table of its covered words (four words a corner, the target's own
// colour added for the uncovered share) gives the same pixels as one drawn through its mask, at every
// factor and offset of the table's range, with edge rows between the table rows, both vector kernels.
TEST(SummedTable, CoveredWordsSamePixelsAsTheMask)
{
    const SmallPicturesGetTables small;
    setDrawnCopyMinimumPixels(0);
    CachedPicture picture(1003, 727, DrawMode::masked);
    for (bool avx2 : {true, false}) {
        setScalerAvx2Allowed(avx2);
        for (const FactorCase& f : factors) {
            for (const Offset& o : offsets) {
                SCOPED_TRACE(std::string(avx2 ? "avx2 " : "sse2 ") + f.name + " " + o.name);
                const std::int64_t left = std::int64_t(o.leftFraction * double(f.destWidth)) + o.leftPixels;
                const std::int64_t top = std::int64_t(o.topFraction * double(f.destHeight)) + o.topPixels;
                EXPECT_EQ(drawn(picture.source(true), left, top, f.destWidth, f.destHeight),
                          drawn(picture.source(false), left, top, f.destWidth, f.destHeight));
            }
        }
    }
    setDrawnCopyMinimumPixels(std::int64_t(1) << 20);
    EXPECT_NE(picture.slot.copy, nullptr);
    EXPECT_NE(picture.slot.value, nullptr);
}

// A Png drawn from its blended copy, or a masked picture from its covered words (either made once,
// on the first shrinking draw), gives the same pixels as one whose rows are converted as they are
// read, at every kind of factor: exactly 1/2, fractional reductions, the summed table's 1/16 and
// below, and (the copy made) identity and enlarging, both vector kernels; the same holds where
// nothing needs converting (a Png with every pixel opaque, a masked picture with nothing masked), which
// is drawn from the picture's own words. Opaque pictures and small ones get no copy.
TEST(DrawnCopy, SamePixelsAsConvertingEachRowAndMadeOnce)
{
    struct SmallPicturesGetCopies {
        SmallPicturesGetCopies() { setDrawnCopyMinimumPixels(0); }
        ~SmallPicturesGetCopies() { setDrawnCopyMinimumPixels(std::int64_t(1) << 20); }
    };
    {
        CachedPicture below(480, 320, DrawMode::blendOverWhite);
        drawn(below.source(true), 0, 0, 240, 160);
        EXPECT_FALSE(below.slot.copyTried) << "below the size threshold";
    }
    const SmallPicturesGetTables tables;
    const SmallPicturesGetCopies copies;
    const FactorCase cases[] = {
        {"exactly 1/2", 240, 160}, {"0.8", 384, 256}, {"0.3", 144, 96},
        {"1/16", 30, 20},          {"0.01", 5, 3},    {"identity", 480, 320},
        {"2.5 times", 1200, 800},
    };
    for (const DrawMode mode : {DrawMode::blendOverWhite, DrawMode::masked}) {
        for (const bool plain : {false, true}) {
            CachedPicture picture(480, 320, mode);
            if (plain) {
                for (std::uint32_t& pixel : picture.pixels) {
                    pixel |= 0xFF000000u;
                }
                std::fill(picture.mask.begin(), picture.mask.end(), std::uint8_t(0));
            }
            drawn(picture.source(true), 0, 0, 480, 320);
            drawn(picture.source(true), -7, -5, 1200, 800);
            EXPECT_FALSE(picture.slot.copyTried) << "enlarging reads too few pixels for a copy";
            const DrawingCache* made = nullptr;
            for (bool avx2 : {true, false}) {
                setScalerAvx2Allowed(avx2);
                for (const FactorCase& c : cases) {
                    for (const Offset& o : {offsets[0], offsets[1], offsets[2]}) {
                        SCOPED_TRACE(std::string(drawModeName(mode)) +
                                     (plain ? " with nothing to convert " : " ") +
                                     (avx2 ? "avx2 " : "sse2 ") + c.name + " " + o.name);
                        const std::int64_t left =
                            std::int64_t(o.leftFraction * double(c.destWidth)) + o.leftPixels;
                        const std::int64_t top =
                            std::int64_t(o.topFraction * double(c.destHeight)) + o.topPixels;
                        EXPECT_EQ(drawn(picture.source(true), left, top, c.destWidth, c.destHeight),
                                  drawn(picture.source(false), left, top, c.destWidth, c.destHeight));
                        if (made == nullptr) {
                            made = picture.slot.copy.get();
                            ASSERT_NE(made, nullptr);
                        }
                        EXPECT_EQ(picture.slot.copy.get(), made);
                    }
                }
            }
        }
    }
    CachedPicture opaque(480, 320, DrawMode::opaque);
    drawn(opaque.source(true), 0, 0, 240, 160);
    EXPECT_FALSE(opaque.slot.copyTried);
}
