#pragma once

// A Png's pixels blended over white once, kept with the picture: blending costs more than reading a
// pixel, so a large Png drawn again and again at sizes that read much of it would pay that cost on
// every redraw. With the copy, such a picture is drawn as an opaque one, through every path and the
// summed table, in the same colours.

#include "display/scaler/scalerCommon.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace scaling {

class BlendedCopy : public DrawingCache {
  public:
    // The copy of the picture's blended pixels; one with no words when every pixel is opaque (the
    // picture's own words are then its drawn colours); null when the memory cannot be had.
    static std::unique_ptr<BlendedCopy> build(const DrawablePicture& source);

    const std::uint32_t* words() const { return words_; } // null: the picture's own words
    std::size_t bytes() const { return bytes_; }

    ~BlendedCopy() override;
    BlendedCopy(const BlendedCopy&) = delete;
    BlendedCopy& operator=(const BlendedCopy&) = delete;

  private:
    BlendedCopy(std::uint32_t* words, std::size_t bytes) : words_(words), bytes_(bytes) {}

    std::uint32_t* words_; // mapped pages of its own
    std::size_t bytes_;
};

// The picture the shrinking paths read: a Png of at least the minimum size (setBlendedCopyMinimumPixels)
// that has a cache slot, as an opaque picture over its blended copy (made on the first shrinking draw,
// once, and only when the system reports twice its size available) or over its own words when all are
// opaque; any other picture, or a Png whose copy was not made, as it is.
DrawablePicture drawnSource(const DrawablePicture& source);

} // namespace scaling
