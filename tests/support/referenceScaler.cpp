/*
 * A slow per-pixel model of drawing a picture scaled onto a packed target array.
 * referenceDrawScaled clips the destination rectangle to the target. For each remaining pixel it
 * asks nearestAt or averageAt for a colour, passing the pixel's current value as the colour a
 * masked pixel shows. Both samplers read source pixels through transparent and
 * referenceDrawnColour, so the mask and blending rules sit in one place.
 */
#include "tests/support/referenceScaler.h"

#include <algorithm>
#include <cmath>

std::uint32_t referenceDrawnColour(const DrawablePicture& source, std::uint32_t pixel)
{
    // Outside blendOverWhite the alpha byte is ignored and forced to 0xFF.
    if (source.mode != DrawMode::blendOverWhite) {
        return pixel | 0xFF000000u;
    }
    const auto alpha = std::uint8_t(pixel >> 24);
    return opaquePixel(blendOverWhite(std::uint8_t(pixel >> 16), alpha),
                       blendOverWhite(std::uint8_t(pixel >> 8), alpha),
                       blendOverWhite(std::uint8_t(pixel), alpha));
}

namespace {

bool transparent(const DrawablePicture& source, std::int64_t index)
{
    // True only in masked mode with a mask present, where a nonzero mask byte marks the pixel
    // transparent; index is row-major, t * width + s.
    return source.mode == DrawMode::masked && source.mask != nullptr && source.mask[index] != 0;
}

std::uint32_t averageAt(const DrawablePicture& source, std::uint32_t under, std::int64_t i, std::int64_t j,
                        std::int64_t destWidth, std::int64_t destHeight)
{
    const double pw = source.width;
    const double ph = source.height;
    // Target column i covers [x0, x1) of the picture: for pw = 101 and destWidth = 126, column 0
    // covers [0, 0.8016) and column 1 covers [0.8016, 1.6032).
    const double x0 = double(i) * pw / double(destWidth);
    const double x1 = double(i + 1) * pw / double(destWidth);
    const double y0 = double(j) * ph / double(destHeight);
    const double y1 = double(j + 1) * ph / double(destHeight);
    double sums[3] = {0, 0, 0};
    const auto firstX = std::int64_t(std::floor(x0));
    const auto firstY = std::int64_t(std::floor(y0));
    // Rows run from floor(y0) while they start before y1 and lie inside the picture; wy is how
    // much of row t falls inside [y0, y1).
    for (std::int64_t t = firstY; t < source.height && double(t) < y1; ++t) {
        const double wy = std::min(y1, double(t + 1)) - std::max(y0, double(t));
        if (wy <= 0) {
            continue;
        }
        for (std::int64_t s = firstX; s < source.width && double(s) < x1; ++s) {
            const double wx = std::min(x1, double(s + 1)) - std::max(x0, double(s));
            if (wx <= 0) {
                continue;
            }
            const std::int64_t index = t * source.width + s;
            const std::uint32_t colour =
                transparent(source, index) ? under : referenceDrawnColour(source, source.pixels[index]);
            for (int c = 0; c < 3; ++c) {
                // c = 0, 1 and 2 pick red, green and blue at shifts 16, 8 and 0.
                sums[c] += wx * wy * double((colour >> (16 - 8 * c)) & 0xFF);
            }
        }
    }
    // Dividing by the covered area gives the weighted mean. When enlarging by 2 the area is 0.25,
    // one picture pixel covers all of it, and its colour comes back exactly.
    const double area = (x1 - x0) * (y1 - y0);
    std::uint32_t result = 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        // Each channel is rounded half up and clamped to 0..255; the result is always opaque.
        const double value = std::clamp(std::floor(sums[c] / area + 0.5), 0.0, 255.0);
        result |= std::uint32_t(value) << (16 - 8 * c);
    }
    return result;
}

std::uint32_t nearestAt(const DrawablePicture& source, std::uint32_t under, std::int64_t i, std::int64_t j,
                        std::int64_t destWidth, std::int64_t destHeight)
{
    // The pixel centre (i + 0.5) is mapped into the picture and clamped to the last column: for
    // width 101, destWidth 126 and i = 125 this gives floor(100.6) = 100.
    const auto s = std::min<std::int64_t>(
        std::int64_t(std::floor((double(i) + 0.5) * source.width / double(destWidth))), source.width - 1);
    const auto t = std::min<std::int64_t>(
        std::int64_t(std::floor((double(j) + 0.5) * source.height / double(destHeight))), source.height - 1);
    const std::int64_t index = t * source.width + s;
    return transparent(source, index) ? under : referenceDrawnColour(source, source.pixels[index]);
}

} // namespace

void referenceDrawScaled(const DrawablePicture& source, ReferenceTarget& target, std::int64_t left,
                         std::int64_t top, std::int64_t destWidth, std::int64_t destHeight, bool nearest)
{
    // An empty destination or picture leaves the target untouched and keeps the samplers from
    // dividing by zero.
    if (destWidth <= 0 || destHeight <= 0 || source.width <= 0 || source.height <= 0) {
        return;
    }
    // Only the overlap of the destination with [0, width) x [0, height) of the target is visited;
    // x - left and y - top give the sampler its position inside the destination.
    for (std::int64_t y = std::max<std::int64_t>(top, 0); y < std::min(top + destHeight, target.height);
         ++y) {
        for (std::int64_t x = std::max<std::int64_t>(left, 0); x < std::min(left + destWidth, target.width);
             ++x) {
            // out still holds the old colour when it is passed to a sampler, and that old colour
            // is what a transparent pixel shows.
            std::uint32_t& out = target.pixels[std::size_t(y * target.width + x)];
            out = nearest ? nearestAt(source, out, x - left, y - top, destWidth, destHeight)
                          : averageAt(source, out, x - left, y - top, destWidth, destHeight);
        }
    }
}

const char* drawModeName(DrawMode mode)
{
    switch (mode) {
    case DrawMode::opaque:
        return "opaque";
    case DrawMode::blendOverWhite:
        return "png";
    case DrawMode::masked:
        return "masked";
    }
    // Reached only for a value outside the listed modes.
    return "?";
}
