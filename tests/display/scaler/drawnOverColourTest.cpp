#include "display/scaler/drawnCopy.h"
#include "display/scaler/scaler.h"
#include "display/scaler/summedTable.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t targetWidth = 57;
constexpr std::int64_t targetHeight = 43;

// A masked picture of hashed colours, one pixel in three or so transparent, with its own cache slot;
// the transparent pixels hold colours of their own, which must never show.
struct MaskedPicture {
    std::int32_t width;
    std::int32_t height;
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint8_t> mask;
    DrawingCacheSlot slot;

    MaskedPicture(std::int32_t w, std::int32_t h) : width(w), height(h)
    {
        for (std::int32_t y = 0; y < h; ++y) {
            for (std::int32_t x = 0; x < w; ++x) {
                std::uint32_t hash = (std::uint32_t(x) * 2654435761u) ^ (std::uint32_t(y) * 40503u);
                hash ^= hash >> 15;
                hash *= 0x2c1b3c6du;
                pixels.push_back((hash >> 8 & 0xFF) << 24 | (hash & 0xFFFFFF));
                mask.push_back(hash % 3 == 0 ? 1 : 0);
            }
        }
    }

    DrawablePicture source()
    {
        DrawablePicture s;
        s.pixels = pixels.data();
        s.mask = mask.data();
        s.width = width;
        s.height = height;
        s.mode = DrawMode::masked;
        s.cache = &slot;
        return s;
    }
};

std::vector<std::uint32_t> startingTarget()
{
    std::vector<std::uint32_t> target;
    for (std::int64_t i = 0; i < targetWidth * targetHeight; ++i) {
        target.push_back(0xFF000000u | std::uint32_t(i * 0x9E3779B1u) >> 8);
    }
    return target;
}

PixelTarget pixelTarget(std::vector<std::uint32_t>& pixels)
{
    return PixelTarget{pixels.data(), std::int32_t(targetWidth), std::int32_t(targetHeight), targetWidth};
}

struct Draw {
    std::int64_t left, top, width, height;
    ScaleQuality quality;
};

// Drawn over `under`: the target's own pixels are no part of the result under the picture.
std::vector<std::uint32_t> drawnOver(const DrawablePicture& source, const Draw& d, std::uint32_t under)
{
    std::vector<std::uint32_t> target = startingTarget();
    drawScaled(source, pixelTarget(target), d.left, d.top, d.width, d.height, d.quality, under);
    return target;
}

// What it stands for: the visible part of the drawn picture filled with the colour, then drawn
// through the mask, from a picture with no cache slot (so no copy and no table).
std::vector<std::uint32_t> filledThenDrawn(DrawablePicture source, const Draw& d, std::uint32_t under)
{
    std::vector<std::uint32_t> target = startingTarget();
    for (std::int64_t y = std::max<std::int64_t>(d.top, 0); y < std::min(d.top + d.height, targetHeight);
         ++y) {
        for (std::int64_t x = std::max<std::int64_t>(d.left, 0); x < std::min(d.left + d.width, targetWidth);
             ++x) {
            target[std::size_t(y * targetWidth + x)] = under;
        }
    }
    source.cache = nullptr;
    drawScaled(source, pixelTarget(target), d.left, d.top, d.width, d.height, d.quality);
    return target;
}

struct SmallPicturesKeepCopiesAndTables {
    SmallPicturesKeepCopiesAndTables()
    {
        setDrawnCopyMinimumPixels(0);
        setSummedTableMinimumPixels(0);
    }
    ~SmallPicturesKeepCopiesAndTables()
    {
        setDrawnCopyMinimumPixels(std::int64_t(1) << 20);
        setSummedTableMinimumPixels(std::int64_t(1) << 22);
        setScalerAvx2Allowed(true);
    }
};

} // namespace

// A masked picture drawn over a known colour gives the pixels of filling the drawn part with it and
// drawing through the mask, at every kind of factor (each shrinking path, the halved one and the
// summed table among them, identity, enlarging, nearest sampling), cut at the target's edges, both
// vector kernels; large pictures from their flattened copy and its table, small ones without.
TEST(DrawnOverColour, SamePixelsAsFillingThenDrawingThroughTheMask)
{
    const Draw draws[] = {
        {-3, -2, 240, 160, ScaleQuality::areaAverage},      // exactly 1/2
        {-100, -70, 384, 256, ScaleQuality::areaAverage},   // 0.8, cut on every side
        {5, 4, 144, 96, ScaleQuality::areaAverage},         // 0.3
        {7, -3, 55, 31, ScaleQuality::areaAverage},         // columns of about 9 pixels
        {2, 3, 30, 20, ScaleQuality::areaAverage},          // 1/16
        {1, 1, 5, 3, ScaleQuality::areaAverage},            // 0.01
        {-1, 2, 60, 7, ScaleQuality::areaAverage},          // 1/8 across, 1/45 down
        {-13, -11, 480, 320, ScaleQuality::areaAverage},    // identity
        {-400, -301, 1200, 800, ScaleQuality::areaAverage}, // 2.5 times
        {4, 4, 200, 130, ScaleQuality::nearest},
    };
    for (const bool large : {true, false}) {
        const SmallPicturesKeepCopiesAndTables small;
        if (!large) {
            setDrawnCopyMinimumPixels(std::int64_t(1) << 20);
            setSummedTableMinimumPixels(std::int64_t(1) << 22);
        }
        MaskedPicture picture(480, 320);
        for (const bool avx2 : {true, false}) {
            setScalerAvx2Allowed(avx2);
            for (const std::uint32_t under : {0xFF102030u, 0xFFFFFFFFu}) {
                for (const Draw& d : draws) {
                    SCOPED_TRACE(std::string(large ? "copy, " : "no copy, ") + (avx2 ? "avx2 " : "sse2 ") +
                                 std::to_string(d.width) + " x " + std::to_string(d.height) + " at " +
                                 std::to_string(d.left) + ", " + std::to_string(d.top) + " over " +
                                 std::to_string(under));
                    EXPECT_EQ(drawnOver(picture.source(), d, under),
                              filledThenDrawn(picture.source(), d, under));
                }
            }
        }
        const auto* copy = dynamic_cast<const scaling::DrawnCopy*>(picture.slot.copy.get());
        if (large) {
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->form(), scaling::DrawnForm::flattened);
            const auto* table = dynamic_cast<const scaling::SummedTable*>(picture.slot.value.get());
            ASSERT_NE(table, nullptr);
            EXPECT_EQ(table->channels(), 3) << "drawn as an opaque picture";
        } else {
            EXPECT_EQ(copy, nullptr);
        }
    }
}

// The copy follows the colour asked for: drawn over another colour (the face colour changed), the
// picture gets a new flattened copy and table; drawn over the target instead, it reads its own rows
// through the mask; and a copy first made for drawing over the target serves a known colour too.
TEST(DrawnOverColour, CopyFollowsTheColourAskedFor)
{
    const SmallPicturesKeepCopiesAndTables small;
    const Draw shrunk{3, 2, 50, 33, ScaleQuality::areaAverage};
    const Draw tableFactor{2, 3, 29, 19, ScaleQuality::areaAverage};
    const auto drawnThroughTheMask = [](DrawablePicture source, const Draw& d) {
        std::vector<std::uint32_t> target = startingTarget();
        source.cache = nullptr;
        drawScaled(source, pixelTarget(target), d.left, d.top, d.width, d.height, d.quality);
        return target;
    };
    {
        MaskedPicture picture(480, 320);
        for (const std::uint32_t under : {0xFF102030u, 0xFF102030u, 0xFFF0F0F0u, 0xFF000000u}) {
            SCOPED_TRACE(under);
            for (const Draw& d : {shrunk, tableFactor}) {
                EXPECT_EQ(drawnOver(picture.source(), d, under), filledThenDrawn(picture.source(), d, under));
            }
            const auto* copy = dynamic_cast<const scaling::DrawnCopy*>(picture.slot.copy.get());
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->form(), scaling::DrawnForm::flattened);
            EXPECT_EQ(copy->under(), under);
            ASSERT_NE(picture.slot.value, nullptr);
        }
        std::vector<std::uint32_t> target = startingTarget();
        for (const Draw& d : {shrunk, tableFactor}) {
            std::vector<std::uint32_t> overTarget = startingTarget();
            drawScaled(picture.source(), pixelTarget(overTarget), d.left, d.top, d.width, d.height,
                       d.quality);
            EXPECT_EQ(overTarget, drawnThroughTheMask(picture.source(), d)) << "drawn over the target";
        }
    }
    {
        MaskedPicture picture(480, 320);
        std::vector<std::uint32_t> overTarget = startingTarget();
        drawScaled(picture.source(), pixelTarget(overTarget), shrunk.left, shrunk.top, shrunk.width,
                   shrunk.height, shrunk.quality);
        EXPECT_EQ(overTarget, drawnThroughTheMask(picture.source(), shrunk));
        const DrawingCache* made = picture.slot.copy.get();
        for (const Draw& d : {shrunk, tableFactor}) {
            EXPECT_EQ(drawnOver(picture.source(), d, 0xFF102030u),
                      filledThenDrawn(picture.source(), d, 0xFF102030u));
        }
        EXPECT_EQ(picture.slot.copy.get(), made) << "the covered copy serves a colour too";
    }
}
