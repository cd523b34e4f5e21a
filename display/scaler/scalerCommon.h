#pragma once

// What the scaler's drawing paths share: the geometry of one axis, the visible range, the colour a
// picture pixel is drawn in, the scratch memory and the choice of vector width.

#include "display/scaler/scaler.h"

#include <cstdint>
#include <cstring>
#include <vector>

// The hot loops are also built for AVX2 and chosen when the processor has it. clang cannot clone
// templates, so its builds (the fuzzers) keep the baseline code alone.
#if defined(__clang__)
#define VISTREL_AVX2_CLONES
#else
#define VISTREL_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif

namespace scaling {

using Wide = unsigned __int128;

struct Axis {
    std::uint64_t pictureUnit; // d: the length of one picture pixel
    std::uint64_t targetUnit;  // p: the length of one target pixel
};

Axis makeAxis(std::int64_t pictureLength, std::int64_t destLength);

// The picture pixels that target pixel i (counted from the drawn picture's edge) covers.
struct Cover {
    std::int64_t first;
    std::int64_t last;
    std::uint64_t firstWeight; // the overlap with `first`; p when first == last
    std::uint64_t lastWeight;  // the overlap with `last`; pixels between weigh d each
};

Cover coverOf(const Axis& axis, std::int64_t i);

inline bool sameCover(const Cover& a, const Cover& b)
{
    return a.first == b.first && a.last == b.last && a.firstWeight == b.firstWeight &&
           a.lastWeight == b.lastWeight;
}

// The weight of picture pixel s (first <= s <= last) in a cover.
inline std::uint64_t weightOf(const Cover& cover, std::int64_t s, std::uint64_t pictureUnit)
{
    if (s == cover.first) {
        return cover.firstWeight;
    }
    if (s == cover.last) {
        return cover.lastWeight;
    }
    return pictureUnit;
}

struct Visible {
    std::int64_t begin; // first target coordinate drawn
    std::int64_t end;   // one past the last
};

Visible visibleRange(std::int64_t origin, std::int64_t length, std::int64_t targetLength);

// One drawing call's placement: the scaled size, where it lies and the part of the target visible.
struct Placement {
    std::int64_t left;
    std::int64_t top;
    std::int64_t destWidth;
    std::int64_t destHeight;
    Visible xs;
    Visible ys;
};

// Target rows whose picture rows and weights equal the previous row's are copies of it.
class RowRepeat {
  public:
    explicit RowRepeat(std::int64_t count) : count_(count) {}

    // True when `out` was filled as a copy of the previous row drawn; otherwise remembers this row.
    bool copied(const Cover& rows, std::uint32_t* out)
    {
        if (previousOut_ != nullptr && sameCover(rows, previous_)) {
            std::memcpy(out, previousOut_, std::size_t(count_) * 4);
            previousOut_ = out;
            return true;
        }
        previous_ = rows;
        previousOut_ = out;
        return false;
    }

  private:
    std::int64_t count_;
    Cover previous_{-1, -1, 0, 0};
    std::uint32_t* previousOut_ = nullptr;
};

// Calls draw(rows, out) for each visible target row (the picture rows it covers, its first visible
// pixel) whose cover differs from the row above; a row with the same cover is a copy of that row.
// Masked pictures draw every row: where the mask lets the target show through, rows with the same
// cover differ by the target's own colours.
template <typename DrawRow>
void forEachTargetRow(PixelTarget target, const Placement& at, const Axis& axisY, DrawRow draw,
                      bool copyRepeatedRows = true)
{
    RowRepeat repeat(at.xs.end - at.xs.begin);
    for (std::int64_t y = at.ys.begin; y < at.ys.end; ++y) {
        std::uint32_t* out = target.pixels + y * target.stride + at.xs.begin;
        const Cover rows = coverOf(axisY, y - at.top);
        if (!copyRepeatedRows || !repeat.copied(rows, out)) {
            draw(rows, out);
        }
    }
}

// Calls column(k, cover) for the cover of each visible target column k (counted from xs.begin).
template <typename Column> void forEachVisibleColumn(const Axis& axisX, const Placement& at, Column column)
{
    for (std::int64_t k = 0; k < at.xs.end - at.xs.begin; ++k) {
        column(k, coverOf(axisX, at.xs.begin + k - at.left));
    }
}

// Makes the picture column ranges first[k]..last[k] relative to the first one; returns that column.
inline std::int64_t relativeToFirstColumn(std::int64_t* first, std::int64_t* last, std::int64_t count)
{
    const std::int64_t from = first[0];
    for (std::int64_t k = 0; k < count; ++k) {
        first[k] -= from;
        last[k] -= from;
    }
    return from;
}

// Totals px * py whose sums (at most 255 * total) are below 2^31, so that they convert to single
// precision as signed numbers.
constexpr std::uint64_t narrowTotal = 0x7FFFFFFFu / 255;

// Limits of the shrinking paths: accumulators of 255 * py fit 32 bits.
constexpr std::uint64_t maxAccumulatedUnit = 0xFFFFFFFFu / 255;

// The kernels written for both vector widths take AVX2 where the processor has it.
bool useAvx2();

// The memory the system reports it can give without swapping (MemAvailable), in bytes; 0 when it
// does not say. What the scaler keeps per picture is made only when twice its size is available.
std::uint64_t availableMemory();

// blendOverWhite for every alpha (high byte) and channel (low byte).
const std::uint8_t* blendTable();

// The colour a picture pixel is drawn in: Png pixels blended over white, every pixel opaque.
inline std::uint32_t drawnColour(DrawMode mode, const std::uint8_t* blend, std::uint32_t pixel)
{
    if (mode != DrawMode::blendOverWhite || pixel >= 0xFF000000u) {
        return pixel | 0xFF000000u;
    }
    const std::uint8_t* row = blend + (pixel >> 24) * 256;
    return 0xFF000000u | std::uint32_t(row[(pixel >> 16) & 0xFF]) << 16 |
           std::uint32_t(row[(pixel >> 8) & 0xFF]) << 8 | row[pixel & 0xFF];
}

// Grows buffer to at least count elements and returns its memory.
template <typename T> T* scratch(std::vector<T>& buffer, std::size_t count)
{
    if (buffer.size() < count) {
        buffer.resize(count);
    }
    return buffer.data();
}

// Picture row t, columns [from, from + count), in drawn colours: the store's own words for opaque
// pictures (their alpha is always 0xFF); a converted copy in `converted` for Png (blended over white,
// alpha 0xFF) and for masked pictures, whose rows the shrinking paths read as covered words: 0 where
// the mask makes the pixel transparent, the colour with alpha 0xFF elsewhere (a masked picture with no
// mask holds them already: its own words). Summed like any other words, their alpha lane is 255 times
// the covered weight, from which addUncovered (kernels.h) gives the transparent share its target
// colour.
const std::uint32_t* drawnPictureRow(const DrawablePicture& source, std::int64_t t, std::int64_t from,
                                     std::int64_t count, std::vector<std::uint32_t>& converted);

// Covered words (see drawnPictureRow) of count pixels into out; with a null mask, the words' own
// alpha 0 marks the transparent ones (a masked picture with no mask).
void coverRow(const std::uint32_t* row, const std::uint8_t* mask, std::int64_t count, std::uint32_t* out);

// Png pixels blended over white, count of them, into out (which may be row itself): exactly
// drawnColour's (blendOverWhite's) result, with AVX2 where allowed.
void blendRowOverWhite(const std::uint32_t* row, std::int64_t count, std::uint32_t* out);

} // namespace scaling
