#include "display/scaler/kernels.h"
#include "display/scaler/scaler.h"
#include "tests/support/referenceScaler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <vector>

// The box average checked to the last unit: every target pixel against the exact rational average of
// the picture area it covers, and the rounding checked for bias over many fractional factors.

namespace {

// A picture with noise, gradients and hard edges, so that no two covered areas average alike; in
// Png mode varied alpha (fully opaque and fully transparent included), in masked mode a scattered mask
// with whole transparent patches.
struct NoisyPicture {
    std::int32_t width;
    std::int32_t height;
    DrawMode mode;
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint8_t> mask;

    NoisyPicture(std::int32_t w, std::int32_t h, DrawMode m, std::uint32_t seed)
        : width(w), height(h), mode(m)
    {
        std::uint32_t state = seed * 2654435761u + 1;
        auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return state;
        };
        pixels.resize(std::size_t(w) * std::size_t(h));
        mask.resize(pixels.size());
        for (std::int32_t y = 0; y < h; ++y) {
            for (std::int32_t x = 0; x < w; ++x) {
                const std::uint32_t noise = next();
                const std::uint32_t red = (x / 7 + y / 5) % 2 == 0 ? 255 : noise & 0xFF;
                const std::uint32_t green = std::uint32_t(std::min<std::int64_t>(
                    255, std::int64_t(x) * 255 / std::max(w - 1, 1) + ((noise >> 8) & 0x1F)));
                const std::uint32_t blue = (x + y) % 3 == 0 ? 0 : (noise >> 16) & 0xFF;
                std::uint32_t alpha = 0xFF;
                if (mode == DrawMode::blendOverWhite) {
                    const std::uint32_t pick = (noise >> 24) % 4;
                    alpha = pick == 0 ? 0xFF : pick == 1 ? 0 : (noise >> 13) & 0xFF;
                }
                const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
                pixels[i] = alpha << 24 | red << 16 | green << 8 | blue;
                const bool patch = (x / 5) % 4 == 1 && (y / 3) % 3 == 1;
                mask[i] = mode == DrawMode::masked && (patch || (noise >> 27) % 3 == 0) ? 1 : 0;
            }
        }
    }

    DrawablePicture source() const
    {
        DrawablePicture s;
        s.pixels = pixels.data();
        s.mask = mode == DrawMode::masked ? mask.data() : nullptr;
        s.width = width;
        s.height = height;
        s.mode = mode;
        return s;
    }
};

// A target whose every pixel differs, so that what transparent picture pixels mix in shows.
std::vector<std::uint32_t> patternPixels(std::int64_t width, std::int64_t height)
{
    std::vector<std::uint32_t> pixels;
    for (std::int64_t i = 0; i < width * height; ++i) {
        pixels.push_back(0xFF000000u | std::uint32_t(i * 0x9E3779B1u) >> 8);
    }
    return pixels;
}

// One axis in whole units: a picture pixel is destLength units long and a target pixel pictureLength
// units, so that every overlap is a whole number and a target pixel's overlaps add up to
// pictureLength.
struct Share {
    std::int64_t pixel;
    std::uint64_t weight;
};

std::vector<Share> sharesOf(std::int64_t i, std::int64_t pictureLength, std::int64_t destLength)
{
    const std::int64_t begin = i * pictureLength;
    const std::int64_t end = begin + pictureLength;
    std::vector<Share> shares;
    for (std::int64_t s = begin / destLength; s * destLength < end; ++s) {
        const std::int64_t overlap = std::min(end, (s + 1) * destLength) - std::max(begin, s * destLength);
        shares.push_back({s, std::uint64_t(overlap)});
    }
    return shares;
}

struct Placement {
    std::int64_t left;
    std::int64_t top;
    std::int64_t targetWidth;
    std::int64_t targetHeight;
};

// What a target pixel may hold: per channel the lowest and highest value allowed (the same value
// unless the exact average lies very near a half, see below).
struct Allowed {
    std::uint32_t lowest;
    std::uint32_t highest;
};

// The exact average of every visible target pixel: sum / total per channel with sum = the sum over
// the covered picture pixels of weightAcross * weightDown * channel (a transparent pixel counting
// with the target's own colour) and total = pictureWidth * pictureHeight in the units above, rounded
// to nearest, a half up. Pixels outside the drawn rectangle must keep their colour.
//
// Where the weights reduce to a power-of-two total (whole factors 1/2, 1/4, 1/16, 1/64) the division
// is exact in binary arithmetic and the result must be exactly that. Otherwise, where the average is
// within 1/10000 of a half, either neighbour is allowed: the vector paths divide through
// single-precision reciprocals, which resolve any average further from a half. Most cases keep the
// reduced total at most 100 * 100, so that there only exact halves are that near; only the rows of
// 32771 pixels and the sums beyond 31 bits reduce to more.
std::vector<Allowed> exactAverages(const NoisyPicture& picture, std::int64_t destWidth,
                                   std::int64_t destHeight, const Placement& at,
                                   const std::vector<std::uint32_t>& before)
{
    const DrawablePicture source = picture.source();
    std::vector<std::uint32_t> drawn(picture.pixels.size());
    for (std::size_t p = 0; p < drawn.size(); ++p) {
        drawn[p] = referenceDrawnColour(source, picture.pixels[p]);
    }
    const std::uint64_t total = std::uint64_t(picture.width) * std::uint64_t(picture.height);
    const std::uint64_t reducedTotal =
        std::uint64_t(picture.width / std::gcd(std::int64_t(picture.width), destWidth)) *
        std::uint64_t(picture.height / std::gcd(std::int64_t(picture.height), destHeight));
    const bool binaryExact = (reducedTotal & (reducedTotal - 1)) == 0;
    std::vector<Allowed> allowed;
    for (std::int64_t y = 0; y < at.targetHeight; ++y) {
        const std::int64_t j = y - at.top;
        const std::vector<Share> rows =
            j >= 0 && j < destHeight ? sharesOf(j, picture.height, destHeight) : std::vector<Share>{};
        for (std::int64_t x = 0; x < at.targetWidth; ++x) {
            const std::int64_t i = x - at.left;
            const std::uint32_t under = before[std::size_t(y * at.targetWidth + x)];
            if (rows.empty() || i < 0 || i >= destWidth) {
                allowed.push_back({under, under});
                continue;
            }
            std::uint64_t sums[3] = {0, 0, 0};
            for (const Share& across : sharesOf(i, picture.width, destWidth)) {
                for (const Share& down : rows) {
                    const std::size_t p =
                        std::size_t(down.pixel) * std::size_t(picture.width) + std::size_t(across.pixel);
                    const bool transparent = picture.mode == DrawMode::masked && picture.mask[p] != 0;
                    const std::uint32_t colour = transparent ? under : drawn[p];
                    const std::uint64_t weight = across.weight * down.weight;
                    sums[0] += weight * ((colour >> 16) & 0xFF);
                    sums[1] += weight * ((colour >> 8) & 0xFF);
                    sums[2] += weight * (colour & 0xFF);
                }
            }
            Allowed a{0xFF000000u, 0xFF000000u};
            for (int c = 0; c < 3; ++c) {
                const std::uint64_t whole = sums[c] / total;
                const std::uint64_t rest = sums[c] % total;
                const bool nearHalf =
                    !binaryExact &&
                    std::llabs(std::int64_t(2 * rest) - std::int64_t(total)) * 5000 < std::int64_t(total);
                const std::uint64_t nearest = whole + (2 * rest >= total ? 1 : 0);
                const int shift = 16 - 8 * c;
                a.lowest |= std::uint32_t(nearHalf ? whole : nearest) << shift;
                a.highest |= std::uint32_t(nearHalf ? whole + 1 : nearest) << shift;
            }
            allowed.push_back(a);
        }
    }
    return allowed;
}

bool within(std::uint32_t pixel, const Allowed& allowed)
{
    if (pixel >> 24 != allowed.lowest >> 24) {
        return false;
    }
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t value = (pixel >> shift) & 0xFF;
        if (value < ((allowed.lowest >> shift) & 0xFF) || value > ((allowed.highest >> shift) & 0xFF)) {
            return false;
        }
    }
    return true;
}

// Draws with each vector kernel and holds every target pixel to what is allowed.
void expectExactAverages(const NoisyPicture& picture, std::int64_t destWidth, std::int64_t destHeight,
                         const Placement& at)
{
    const std::vector<std::uint32_t> before = patternPixels(at.targetWidth, at.targetHeight);
    const std::vector<Allowed> allowed = exactAverages(picture, destWidth, destHeight, at, before);
    for (bool avx2 : {true, false}) {
        SCOPED_TRACE(avx2 ? "avx2" : "sse2");
        setScalerAvx2Allowed(avx2);
        std::vector<std::uint32_t> actual = before;
        drawScaled(picture.source(),
                   PixelTarget{actual.data(), std::int32_t(at.targetWidth), std::int32_t(at.targetHeight),
                               at.targetWidth},
                   at.left, at.top, destWidth, destHeight, ScaleQuality::areaAverage);
        int mismatches = 0;
        for (std::size_t i = 0; i < actual.size(); ++i) {
            if (!within(actual[i], allowed[i]) && mismatches++ < 5) {
                ADD_FAILURE() << "pixel (" << std::int64_t(i) % at.targetWidth << ", "
                              << std::int64_t(i) / at.targetWidth << "): got " << std::hex << actual[i]
                              << ", allowed " << allowed[i].lowest << " to " << allowed[i].highest;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
    setScalerAvx2Allowed(true);
}

std::string describe(const NoisyPicture& picture, std::int64_t destWidth, std::int64_t destHeight,
                     const Placement& at)
{
    return std::string(drawModeName(picture.mode)) + " " + std::to_string(picture.width) + "x" +
           std::to_string(picture.height) + " to " + std::to_string(destWidth) + "x" +
           std::to_string(destHeight) + " at " + std::to_string(at.left) + ", " + std::to_string(at.top) +
           " in " + std::to_string(at.targetWidth) + "x" + std::to_string(at.targetHeight);
}

const DrawMode allModes[] = {DrawMode::opaque, DrawMode::blendOverWhite, DrawMode::masked};

// A picture size and the size it is drawn at, named.
struct SizeCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    std::int64_t destWidth;
    std::int64_t destHeight;
};

} // namespace

// Reductions whose averages are exact fractions: whole factors, where a target pixel covers n x m
// whole picture pixels of equal weight, and fractional ones (2/5, 2/3, 3/7), where the weights are
// whole numbers in units of 1/5, 1/3 or 1/7 of a picture pixel. Each is drawn at the top-left, cut
// on the left and top, and shifted in by odd amounts, so that vector tails and odd first columns
// occur. Plain flooring, or rounding off by any amount, shows at once.
TEST(DrawScaledExactly, ReductionsAverageToTheNearestUnit)
{
    struct Case {
        const char* name;
        std::int32_t width;
        std::int32_t height;
        std::int64_t destWidth;
        std::int64_t destHeight;
        std::int64_t targetWidth;
        std::int64_t targetHeight;
    };
    const Case cases[] = {
        {"identity", 37, 23, 37, 23, 41, 27},
        {"1/2", 74, 46, 37, 23, 41, 27},
        {"1/2 across only", 74, 23, 37, 23, 41, 27},
        {"1/2 down only", 37, 46, 37, 23, 41, 27},
        {"1/3", 123, 69, 41, 23, 45, 27},
        {"1/4", 164, 92, 41, 23, 45, 27},
        {"1/3 across, 1/2 down", 123, 46, 41, 23, 45, 27},
        {"1/5 across, 1/7 down", 205, 161, 41, 23, 45, 27},
        {"2/5", 100, 60, 40, 24, 45, 27},
        {"2/3", 60, 45, 40, 30, 45, 33},
        {"3/7", 70, 49, 30, 21, 35, 25},
        {"2/5 across, 1/3 down", 100, 69, 40, 23, 45, 27},
        {"1/16", 656, 368, 41, 23, 45, 27},
        {"1/20", 820, 460, 41, 23, 45, 27},
        {"1/31", 1271, 93, 41, 3, 45, 5},
        {"1/33", 1353, 99, 41, 3, 45, 5},
        // A hair narrower than the picture: overlaps in 1/32768 of a pixel, total 32771 * 7.
        {"32771 to 32768 across, 6/7 down", 32771, 7, 32768, 6, 45, 9},
        // Overlaps in 1/32769 of a pixel summing to a power of two, 65536 * 2.
        {"65536 to 32769 across, 1/2 down", 65536, 6, 32769, 3, 45, 5},
    };
    const std::int64_t offsets[][2] = {{0, 0}, {-3, -2}, {3, 1}};
    for (DrawMode mode : allModes) {
        for (const Case& c : cases) {
            const NoisyPicture picture(c.width, c.height, mode, std::uint32_t(c.width * 31 + c.height));
            for (const auto& offset : offsets) {
                const Placement at{offset[0], offset[1], c.targetWidth, c.targetHeight};
                SCOPED_TRACE(std::string(c.name) + ": " + describe(picture, c.destWidth, c.destHeight, at));
                expectExactAverages(picture, c.destWidth, c.destHeight, at);
            }
        }
    }
}

// Fractional reductions whose columns cover 3 to 16 picture pixels and whose target rows cover
// several picture rows, some shared by two target rows: each picture row summed across by the
// columns' widths (4 pixels, 4 and 2, blocks of 8 or 16) and weighted straight into the target rows. Totals
// on both sides of 4096 (the single-precision quotients), visible column counts odd and even, and the
// picture's right and bottom edges in view, where the last columns' blocks would reach past the row and take
// the general sums.
TEST(DrawScaledExactly, FractionalReductionsWithColumnsOfThreeToSixteenPixels)
{
    const SizeCase cases[] = {
        {"3 to 5 across, 3.2 down (total 60000)", 1000, 60, 327, 19},
        {"5 to 6 across, 4.6 down (total 3600)", 600, 60, 130, 13},
        {"7 to 9 across, 7.5 down", 700, 90, 94, 12},
        {"15 to 16 across, 15 down", 1000, 150, 69, 10},
        {"5 to 6 across, enlarged down", 600, 20, 130, 41},
    };
    for (DrawMode mode : allModes) {
        for (const SizeCase& c : cases) {
            const NoisyPicture picture(c.width, c.height, mode, std::uint32_t(c.width + c.height));
            const Placement placements[] = {
                {0, 0, 45, 27},
                {-3, -2, 44, 27},
                {3, 1, 41, 30},
                {45 - c.destWidth + 2, 27 - c.destHeight + 1, 45, 27}, // right and bottom edges in view
                {46 - c.destWidth, 0, 47, 27},
            };
            for (const Placement& at : placements) {
                SCOPED_TRACE(std::string(c.name) + ": " + describe(picture, c.destWidth, c.destHeight, at));
                expectExactAverages(picture, c.destWidth, c.destHeight, at);
            }
        }
    }
}

// The integer quotients of the vector kernels against exact integer division, for every total up to
// 3000, totals spread up to the limit, those either side of the switch to the wide form and the last
// ones below the limit: at every sum where the rounded quotient changes (the exact average one part in
// 2 total either side of a half), the largest sum, and sums spread between.
TEST(DrawScaledExactly, IntegerQuotientsRoundHalfUp)
{
    std::vector<std::uint64_t> totals;
    for (std::uint64_t total = 1; total <= 3000; ++total) {
        totals.push_back(total);
    }
    for (std::uint64_t total = 3001; total < scaling::integerTotalLimit; total = total * 1009 / 1000 + 7) {
        totals.push_back(total);
    }
    for (std::uint64_t total = scaling::integerNarrowLimit - 300; total < scaling::integerNarrowLimit + 300;
         ++total) {
        totals.push_back(total);
    }
    for (std::uint64_t total = scaling::integerTotalLimit - 300; total < scaling::integerTotalLimit;
         ++total) {
        totals.push_back(total);
    }
    int mismatches = 0;
    for (std::uint64_t total : totals) {
        const scaling::IntegerQuotient by = scaling::integerQuotientFor(total);
        ASSERT_NE(by.multiplier, 0u) << total;
        ASSERT_LT(by.multiplier, std::uint64_t(1) << 32) << total;
        auto check = [&](std::uint64_t sum) {
            const std::uint64_t expected = (2 * sum + total) / (2 * total);
            if (scaling::integerQuotient(sum, total, by) != expected && mismatches++ < 5) {
                ADD_FAILURE() << "sum " << sum << " total " << total;
            }
        };
        for (std::uint64_t q = 1; q <= 255; ++q) {
            // The smallest sum rounding to q: 2 sum + total >= 2 q total.
            const std::uint64_t first = (2 * q * total - total + 1) / 2;
            check(first - 1);
            check(first);
            check(first + 1);
        }
        for (std::uint64_t sum = 0; sum <= 255 * total; sum += 255 * total / 97 + 1) {
            check(sum);
        }
        check(255 * total);
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(scaling::integerQuotientFor(scaling::integerTotalLimit).multiplier, 0u);
}

// Totals in the integer quotients' range (around 2^21, where a multiplier of 32 bits alone would stop
// serving) and just below and just above 2^23, where the quotients of the rows weighted straight into
// the target rows leave integer division for double precision: noisy pictures, and white ones, whose
// sums are the largest there are.
TEST(DrawScaledExactly, TotalsAroundTheIntegerQuotientLimit)
{
    struct Case {
        const char* name;
        std::int32_t width;
        std::int32_t height;
    };
    const Case cases[] = {
        {"total 1447 * 1449, below 2^21", 1447, 1449},
        {"total 1449 * 1449, above 2^21", 1449, 1449},
        {"total 2897 * 2893, below 2^23", 2897, 2893},
        {"total 2897 * 2899, above 2^23", 2897, 2899},
    };
    for (const Case& c : cases) {
        NoisyPicture picture(c.width, c.height, DrawMode::opaque, std::uint32_t(c.width));
        for (const Placement& at :
             {Placement{-7, -5, 45, 27}, Placement{45 - 500 + 3, 27 - 500 + 2, 45, 27}}) {
            SCOPED_TRACE(std::string(c.name) + ": " + describe(picture, 500, 500, at));
            expectExactAverages(picture, 500, 500, at);
        }
        std::fill(picture.pixels.begin(), picture.pixels.end(), 0xFFFFFFFFu);
        SCOPED_TRACE(std::string("white, ") + c.name);
        expectExactAverages(picture, 500, 500, Placement{-1, -1, 45, 27});
    }
}

// A picture of a few megapixels reduced by 1/16 to 1/100, each pixel of the result the average of
// 256 to 10000 picture pixels: inside the target, cut on the left and top, and cut on every side.
TEST(DrawScaledExactly, LargePicturesAtStrongReductions)
{
    struct Case {
        const char* name;
        std::int64_t destWidth;
        std::int64_t destHeight;
        Placement at;
    };
    const Case cases[] = {
        {"1/16, cut on every side", 100, 100, {-7, -5, 90, 93}},
        {"1/20, inside", 80, 80, {3, 2, 90, 85}},
        {"1/64, cut left and top", 25, 25, {-3, -1, 30, 30}},
        {"1/100, inside", 16, 16, {1, 3, 20, 20}},
        {"1/100 across, 1/50 down, cut right and bottom", 16, 32, {5, 4, 19, 33}},
    };
    for (DrawMode mode : allModes) {
        const NoisyPicture picture(1600, 1600, mode, 1600);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ": " + describe(picture, c.destWidth, c.destHeight, c.at));
            expectExactAverages(picture, c.destWidth, c.destHeight, c.at);
        }
    }
}

// Weights totalling 4099 * 2063 for each target pixel: 255 * total is beyond 31 bits, so the sums
// take the wide accumulators and their own division.
TEST(DrawScaledExactly, SumsBeyond31Bits)
{
    for (DrawMode mode : allModes) {
        const NoisyPicture wide(4099, 2063, mode, 4099);
        const Placement at{-1, 0, 3, 2};
        SCOPED_TRACE(describe(wide, 3, 2, at));
        expectExactAverages(wide, 3, 2, at);
    }
}

// Masked pictures let the target show through, so target rows that cover the same picture rows with
// the same weights still differ: every row is its own average over its own target pixels (a row
// copied from the one above would carry that row's target colours).
TEST(DrawScaledExactly, MaskedRowsWithTheSameCoverShowTheirOwnTarget)
{
    const SizeCase cases[] = {
        {"1/3 across, 5 times down", 123, 6, 41, 30},
        {"2/5 across, 3/2 down", 100, 10, 40, 15},
        {"1/2 across, the same height", 74, 9, 37, 9},
    };
    for (const SizeCase& c : cases) {
        const NoisyPicture picture(c.width, c.height, DrawMode::masked, std::uint32_t(c.width));
        for (const Placement& at : {Placement{0, 0, c.destWidth + 4, c.destHeight + 3},
                                    Placement{-3, -2, c.destWidth, c.destHeight}}) {
            SCOPED_TRACE(std::string(c.name) + ": " + describe(picture, c.destWidth, c.destHeight, at));
            expectExactAverages(picture, c.destWidth, c.destHeight, at);
        }
    }
}

// Wide totals whose whole rows between a target row's outer two still sum in 32 bits keep those rows
// apart (255 * px * (py / dy) below 2^32; px = 4099 here, so up to 4109 whole rows), beyond that the
// wide accumulators: both sides of the switch, target rows sharing a picture row, a one-row picture
// whose target rows each lie within its row, and all-white pixels, whose sums at the limit pass 2^31.
TEST(DrawScaledExactly, WideTotalsAtTheSplitSumsLimit)
{
    struct Case {
        const char* name;
        std::int32_t height; // the first rows of the 4110-row picture
        std::int64_t destHeight;
        Placement at;
    };
    const Case cases[] = {
        {"4109 whole rows, split", 4109, 1, {0, 0, 3, 1}},
        {"4110 whole rows, wide", 4110, 1, {-1, 0, 2, 1}},
        {"two target rows sharing one, split", 4109, 2, {-1, 0, 2, 2}},
        {"two target rows, wide", 4110, 2, {0, -1, 3, 1}},
    };
    for (DrawMode mode : allModes) {
        NoisyPicture picture(4099, 4110, mode, 4110);
        for (const Case& c : cases) {
            picture.height = c.height;
            SCOPED_TRACE(std::string(c.name) + ": " + describe(picture, 3, c.destHeight, c.at));
            expectExactAverages(picture, 3, c.destHeight, c.at);
        }
        if (mode == DrawMode::opaque) {
            std::fill(picture.pixels.begin(), picture.pixels.end(), 0xFFFFFFFFu);
            for (const Case& c : cases) {
                picture.height = c.height;
                SCOPED_TRACE(std::string("white, ") + c.name + ": " +
                             describe(picture, 3, c.destHeight, c.at));
                expectExactAverages(picture, 3, c.destHeight, c.at);
            }
        }
    }
    const NoisyPicture oneRow(8500001, 1, DrawMode::opaque, 1);
    const Placement at{-1, 0, 3, 2};
    SCOPED_TRACE(describe(oneRow, 3, 2, at));
    expectExactAverages(oneRow, 3, 2, at);
}

// Over many fractional factors, reductions and enlargements, the scaled pixels against the plain
// double-precision model: no channel more than 1 off, and the signed differences averaging out. A
// rounding that leans one way (truncating a quotient, a half dropped from a shift) moves the mean
// by a good part of a unit even where every single pixel stays within 1.
TEST(DrawScaledExactly, RoundingHasNoBias)
{
    const double scales[] = {0.013, 0.061, 0.17,   0.37, 0.401878, 0.43, 0.5003,  0.64,
                             0.75,  0.8,   0.9317, 1.07, 1.37,     1.5,  2.48832, 7.3};
    const std::int64_t targetWidth = 97;
    const std::int64_t targetHeight = 71;
    for (bool avx2 : {true, false}) {
        setScalerAvx2Allowed(avx2);
        for (DrawMode mode : {DrawMode::opaque, DrawMode::blendOverWhite, DrawMode::masked}) {
            const NoisyPicture picture(613, 409, mode, 77);
            const DrawablePicture source = picture.source();
            for (double scale : scales) {
                const auto destWidth = std::int64_t(double(picture.width) * scale);
                const auto destHeight = std::int64_t(double(picture.height) * scale * 0.97);
                SCOPED_TRACE(std::string(avx2 ? "avx2 " : "sse2 ") + drawModeName(mode) + " scale " +
                             std::to_string(scale));
                ReferenceTarget expected{patternPixels(targetWidth, targetHeight), targetWidth, targetHeight};
                std::vector<std::uint32_t> actual = expected.pixels;
                const std::int64_t left = -(destWidth / 3);
                const std::int64_t top = -1;
                referenceDrawScaled(source, expected, left, top, destWidth, destHeight, false);
                drawScaled(source,
                           PixelTarget{actual.data(), std::int32_t(targetWidth), std::int32_t(targetHeight),
                                       targetWidth},
                           left, top, destWidth, destHeight, ScaleQuality::areaAverage);
                // Over the drawn pixels only: the rest of the target must stay as it was.
                std::int64_t signedSum = 0;
                std::int64_t samples = 0;
                int largest = 0;
                for (std::int64_t y = 0; y < targetHeight; ++y) {
                    for (std::int64_t x = 0; x < targetWidth; ++x) {
                        const std::size_t i = std::size_t(y * targetWidth + x);
                        const bool drawn =
                            x >= left && x < left + destWidth && y >= top && y < top + destHeight;
                        if (!drawn) {
                            ASSERT_EQ(actual[i], expected.pixels[i]) << x << ", " << y;
                            continue;
                        }
                        for (int shift = 0; shift < 24; shift += 8) {
                            const int difference =
                                int((actual[i] >> shift) & 0xFF) - int((expected.pixels[i] >> shift) & 0xFF);
                            signedSum += difference;
                            largest = std::max(largest, std::abs(difference));
                            ++samples;
                        }
                    }
                }
                ASSERT_GT(samples, 0);
                EXPECT_LE(largest, 1);
                EXPECT_LT(std::abs(double(signedSum) / double(samples)), 0.05)
                    << signedSum << " over " << samples << " channel values";
            }
        }
    }
    setScalerAvx2Allowed(true);
}

// Totals whose sums pass 31 bits (255 * px * py >= 2^31) where the whole rows between a target row's
// outer two still sum in 32 bits: each picture row summed across (columns of 2 to 4 pixels; of mostly
// 4 and some 5, kept in an order of their own; of 6 or 7 and 12 or 13 in blocks; wider ones in
// general runs), the rows between added straight into one accumulator, and the outer two weighted in
// at the division. Target rows of 2 to 7 picture rows (none, one or several between), odd and even
// visible column counts, the picture's right and bottom edges in view.
TEST(DrawScaledExactly, SplitSumsWithColumnsOfEveryWidth)
{
    // 3001 x 2807 share no factor with the drawn sizes: px * py = 8423807 > 2^31 / 255.
    const SizeCase cases[] = {
        {"2.1 across, 2.2 down", 3001, 2807, 1400, 1300}, {"3.2 across, 3.5 down", 3001, 2807, 938, 800},
        {"6 across, 7 down", 3001, 2807, 500, 401},       {"12 across, 3.5 down", 3001, 2807, 250, 800},
        {"30 across, 2.2 down", 3001, 2807, 100, 1300},
    };
    for (DrawMode mode : allModes) {
        const NoisyPicture picture(3001, 2807, mode, 2807);
        for (const SizeCase& c : cases) {
            const Placement placements[] = {
                {-3, -2, 45, 27},
                {46 - c.destWidth, 28 - c.destHeight, 47, 30}, // right and bottom edges in view
            };
            for (const Placement& at : placements) {
                SCOPED_TRACE(std::string(c.name) + ": " + describe(picture, c.destWidth, c.destHeight, at));
                expectExactAverages(picture, c.destWidth, c.destHeight, at);
            }
        }
    }
}

// The division of split target rows against exact integer rounding, half up, with each vector kernel:
// sums at every side of a half (the smallest that rounds to q, and one either side) built from first,
// last and inner rows of several weights (an inner weight of 0 included, which leaves the inner lanes
// out), odd and even counts (the vector steps and the last pixel alone), and masked rows, whose
// target colours take the uncovered weight.
TEST(DrawScaledExactly, SplitQuotientsRoundHalfUp)
{
    struct Weights {
        std::uint64_t total;
        std::uint64_t first;
        std::uint64_t inner; // the last row weighs 1 and takes what the other two leave
    };
    const Weights weightsCases[] = {
        {24000000, 1999, 1999},
        {24000001, 734, 1333},
        {16842791, 4099, 0},
        {std::uint64_t(1) << 28, 16, 65537},
    };
    for (bool avx2 : {true, false}) {
        setScalerAvx2Allowed(avx2);
        for (bool masked : {false, true}) {
            for (const Weights& w : weightsCases) {
                for (std::int64_t count : {1, 2, 3, 7, 8}) {
                    SCOPED_TRACE(std::string(avx2 ? "avx2" : "sse2") + (masked ? " masked" : "") + " total " +
                                 std::to_string(w.total) + " count " + std::to_string(count));
                    const auto pixels = std::size_t(count);
                    std::vector<std::uint32_t> first(4 * pixels);
                    std::vector<std::uint32_t> last(4 * pixels);
                    std::vector<std::uint32_t> inner(4 * pixels);
                    std::vector<std::uint32_t> under(pixels);
                    std::vector<std::uint32_t> expected(pixels);
                    // The lanes of one channel summing to sum: half of it from the first row, most of
                    // the rest from the inner ones, what they leave from the last.
                    auto split = [&](std::size_t lane, std::uint64_t sum) {
                        const std::uint64_t firstSum = sum / 2 / w.first;
                        ASSERT_LT(firstSum, std::uint64_t(1) << 32);
                        const std::uint64_t rest = sum - w.first * firstSum;
                        first[lane] = std::uint32_t(firstSum);
                        inner[lane] = w.inner == 0 ? 0 : std::uint32_t(rest / w.inner);
                        ASSERT_LT(rest - w.inner * inner[lane], std::uint64_t(1) << 32);
                        last[lane] = std::uint32_t(rest - w.inner * inner[lane]);
                    };
                    for (std::int64_t k = 0; k < count; ++k) {
                        // Covered weight: all of it, or part where masked; the target colour under it.
                        const std::uint64_t covered =
                            masked ? w.total / 3 + std::uint64_t(k) * 12345 : w.total;
                        under[std::size_t(k)] = 0xFF000000u | std::uint32_t(k * 0x9E3779B1u) >> 8;
                        split(std::size_t(4 * k + 3), 255 * covered);
                        std::uint32_t pixel = 0xFF000000u;
                        for (int c = 0; c < 3; ++c) {
                            const std::uint64_t colour = (under[std::size_t(k)] >> (8 * c)) & 0xFF;
                            const std::uint64_t shown = masked ? colour * (w.total - covered) : 0;
                            // A quotient the covered part can reach, and the sum at, below or above
                            // the smallest that rounds to it.
                            const std::uint64_t lowest = shown / w.total + 2;
                            const std::uint64_t highest = (shown + 255 * covered) / w.total - 2;
                            const std::uint64_t q =
                                lowest + std::uint64_t(37 * k + 71 * c) % (highest - lowest + 1);
                            const std::uint64_t smallest = ((2 * q - 1) * w.total + 1) / 2;
                            const std::uint64_t total = smallest - 1 + std::uint64_t((k + c) % 3);
                            ASSERT_GE(total, shown);
                            ASSERT_LE(total - shown, 255 * covered);
                            split(std::size_t(4 * k + c), total - shown);
                            pixel |= std::uint32_t((2 * total + w.total) / (2 * w.total)) << (8 * c);
                        }
                        expected[std::size_t(k)] = pixel;
                    }
                    std::vector<std::uint32_t> out =
                        masked ? under : std::vector<std::uint32_t>(under.size());
                    const scaling::SplitRowSums rows{first.data(),
                                                     w.first,
                                                     last.data(),
                                                     1,
                                                     inner.data(),
                                                     w.inner,
                                                     masked ? out.data() : nullptr};
                    scaling::divideSplit(rows, count, w.total, out.data());
                    for (std::int64_t k = 0; k < count; ++k) {
                        EXPECT_EQ(out[std::size_t(k)], expected[std::size_t(k)]) << std::hex << "pixel " << k;
                    }
                }
            }
        }
    }
    setScalerAvx2Allowed(true);
}
