#pragma once

#include <cstdint>
#include <memory>

// How a picture's pixels reach a canvas.
enum class DrawMode {
    opaque,         // the words' colours as they are
    blendOverWhite, // each pixel blended over white by its alpha first (see blendOverWhite)
    masked,         // pixels whose mask byte is non-zero leave the canvas unchanged
};

// Something drawing code computes once from a picture's pixels and keeps while the picture lives (the
// scaler's summed table, its copy of a Png blended or of a masked picture's covered words). Whoever owns the
// pixels owns one slot per picture and releases its contents with the pixels, so nothing kept can outlive or
// mismatch them.
class DrawingCache {
  public:
    virtual ~DrawingCache() = default;
};

struct DrawingCacheSlot {
    std::unique_ptr<DrawingCache> value; // the summed table
    bool tried = false; // set by the drawing code once it has decided to build (or not): at most once
    std::unique_ptr<DrawingCache> copy; // the pixels in the colours they are drawn in
    bool copyTried = false;             // as `tried`, for `copy`
};

// A picture in drawable form: a view of the store's own pixels, valid until the picture is
// unloaded. Nothing is copied; the drawing code applies the mode while it samples.
struct DrawablePicture {
    const std::uint32_t* pixels = nullptr; // width * height words 0xAARRGGBB, rows packed
    // masked only: width * height bytes, non-zero = transparent; null when the pixels carry the mask
    // themselves as covered words (0 where transparent, alpha 0xFF elsewhere: the scaler's own copy)
    const std::uint8_t* mask = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    DrawMode mode = DrawMode::opaque;
    DrawingCacheSlot* cache = nullptr; // the picture's own slot; null: nothing is kept between draws
};

// The alpha blend over white of a Png pixel channel c with alpha a: with f the single-precision
// number nearest to 1/255 times a, the integer part of c * f + 255 * (1 - f) in double precision.
std::uint8_t blendOverWhite(std::uint8_t channel, std::uint8_t alpha);
