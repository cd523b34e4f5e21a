#pragma once

// A picture's pixels in the form the shrinking paths read, made once and kept with the picture: a Png
// blended over white, or a masked picture as covered words (0 where the mask is set, the colour with
// alpha 0xFF elsewhere, see drawnPictureRow). Blending or masking a row costs more than reading it, so
// a large picture drawn again and again at sizes that read much of it would pay that on every redraw.
// With the copy, a Png is drawn as an opaque picture (through every path and the summed table), and a
// masked one reads 4 bytes a pixel instead of 5 and converts nothing, in the same colours.

#include "display/scaler/scalerCommon.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace scaling {

class DrawnCopy : public DrawingCache {
  public:
    // The copy of the picture's drawn pixels; one with no words when nothing needs converting (a Png
    // whose pixels are all opaque, a masked picture with no pixel masked: the picture's own words are
    // then drawn as an opaque picture's); null when the memory cannot be had.
    static std::unique_ptr<DrawnCopy> build(const DrawablePicture& source);

    const std::uint32_t* words() const { return words_; } // null: the picture's own words
    std::size_t bytes() const { return bytes_; }

    ~DrawnCopy() override;
    DrawnCopy(const DrawnCopy&) = delete;
    DrawnCopy& operator=(const DrawnCopy&) = delete;

  private:
    DrawnCopy(std::uint32_t* words, std::size_t bytes) : words_(words), bytes_(bytes) {}

    std::uint32_t* words_; // mapped pages of its own
    std::size_t bytes_;
};

// The picture the shrinking paths read. A Png or masked picture of at least the minimum size
// (setDrawnCopyMinimumPixels) that has a cache slot is read from its copy, made on its first
// shrinking draw, once, and only when the system reports twice its size available: a Png as an
// opaque picture over its blended words, a masked picture as a masked one over its covered words
// with no mask (see DrawablePicture::mask), either as an opaque picture over its own words when
// nothing needed converting. Any other picture, or one whose copy was not made, as it is.
DrawablePicture drawnSource(const DrawablePicture& source);

} // namespace scaling
