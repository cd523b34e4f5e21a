#pragma once

// A picture's pixels in the form the shrinking paths read, made once and kept with the picture: a Png
// blended over white; a masked picture drawn over one known colour (a canvas face just cleared) with
// that colour in place of its transparent pixels; or a masked picture drawn over whatever the target
// holds as covered words (0 where the mask is set, the colour with alpha 0xFF elsewhere, see
// drawnPictureRow). Blending or masking a row costs more than reading it, so a large picture drawn
// again and again at sizes that read much of it would pay that on every redraw. With the copy, a Png
// and a masked picture over a known colour are drawn as opaque pictures (through every path and the
// summed table), and a masked one over the target reads 4 bytes a pixel instead of 5 and converts
// nothing, in the same colours.
//
// Why a masked picture over colour B may be drawn as an opaque one: each target pixel's average is
// (sum of w * colour over its covered picture pixels + B * the weight of its transparent ones) / total,
// which is, term for term, the average of an opaque picture holding B where the mask is set: the same
// integer sum divided by the same total, rounded the same way.

#include "display/scaler/scalerCommon.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace scaling {

// The form of a copy's words.
enum class DrawnForm {
    asIs,      // nothing needed converting: the picture's own words are drawn as an opaque picture's
    blended,   // a Png blended over white
    covered,   // a masked picture's covered words
    flattened, // a masked picture with a colour in place of its transparent pixels
};

class DrawnCopy : public DrawingCache {
  public:
    // The copy of the picture's drawn pixels in the given form (`under`: flattened's colour); asIs when
    // nothing needs converting (a Png whose pixels are all opaque, a masked picture with no pixel
    // masked); null when the memory cannot be had.
    static std::unique_ptr<DrawnCopy> build(const DrawablePicture& source, DrawnForm form,
                                            std::uint32_t under);

    const std::uint32_t* words() const { return words_; } // null: the picture's own words
    std::size_t bytes() const { return bytes_; }
    DrawnForm form() const { return form_; }
    std::uint32_t under() const { return under_; } // flattened's colour

    ~DrawnCopy() override;
    DrawnCopy(const DrawnCopy&) = delete;
    DrawnCopy& operator=(const DrawnCopy&) = delete;

  private:
    DrawnCopy(std::uint32_t* words, std::size_t bytes, DrawnForm form, std::uint32_t under)
        : words_(words), bytes_(bytes), form_(form), under_(under)
    {
    }

    std::uint32_t* words_; // mapped pages of its own
    std::size_t bytes_;
    DrawnForm form_;
    std::uint32_t under_;
};

// The picture the shrinking paths read. A Png or masked picture of at least the minimum size
// (setDrawnCopyMinimumPixels) that has a cache slot is read from its copy, made on its first
// shrinking draw, once, and only when the system reports twice its size available: a Png as an
// opaque picture over its blended words; a masked picture drawn over the colour `under` as an opaque
// picture over its flattened words, one drawn over the target as a masked one over its covered words
// with no mask (see DrawablePicture::mask); either as an opaque picture over its own words when nothing
// needed converting. The copy is made in the form the first draw asks for. A masked picture whose
// copy was flattened over another colour (the face colour changed) gets a new copy, its summed table
// going with the old one; one with a covered copy drawn over a colour is drawn from that (the caller
// fills the target under it first, see drawScaled); one with a flattened copy drawn over the target
// reads its own rows. Any other picture, or one whose copy was not made, as it is.
DrawablePicture drawnSource(const DrawablePicture& source, std::optional<std::uint32_t> under);

} // namespace scaling
