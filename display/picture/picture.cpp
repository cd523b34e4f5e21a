/*
 * Checks picture sizes against the pixel limit and allocates the pixel store that decoders then
 * fill.
 */
#include "display/picture/picture.h"

std::optional<std::size_t> checkedPixelCount(std::int64_t width, std::int64_t height)
{
    if (width < 0 || height < 0) {
        return std::nullopt;
    }
    std::int64_t count = 0;
    // The product is taken in 64 bits with an overflow check, so 20000 x 20000 = 400000000 exceeds
    // 268435456 and is refused.
    if (__builtin_mul_overflow(width, height, &count) || count > maxPicturePixels) {
        return std::nullopt;
    }
    return std::size_t(count);
}

std::optional<Picture> allocatePicture(PictureKind kind, std::int64_t width, std::int64_t height)
{
    auto count = checkedPixelCount(width, height);
    // A height of 0 makes the count 0 whatever the width, so each side is also checked against the
    // 32-bit fields.
    if (!count || width > INT32_MAX || height > INT32_MAX) {
        return std::nullopt;
    }
    Picture picture;
    picture.kind = kind;
    picture.width = std::int32_t(width);
    picture.height = std::int32_t(height);
    // A block that the picture this one replaces gave up is taken when it fits.
    if (!picture.pixels.allocate(*count, true)) {
        return std::nullopt;
    }
    return picture;
}
