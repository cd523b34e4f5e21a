#pragma once

// The scaler's drawing paths, one file each; scaler.h's table says which serves which factors.

#include "display/scaler/kernels.h"
#include "display/scaler/scalerCommon.h"

#include <cstdint>
#include <vector>

namespace scaling {

// Memory the paths reuse from draw to draw. Its size follows the visible part of the target (and,
// when shrinking, the picture columns behind it, a bounded multiple of it), never the scaled size.
struct Scratch {
    std::vector<std::int64_t> columnFirst;
    std::vector<std::int64_t> columnLast;
    std::vector<std::uint32_t> columnShare;
    std::vector<std::uint64_t> columnWeights;
    std::vector<ColumnSpan> columnSpans;
    std::vector<Cover> columnCovers;
    std::vector<std::uint32_t> columnQuadWeights;  // 8 per column: see twoQuadSumsAvx2
    std::vector<std::uint32_t> columnBlockWeights; // 16 per column and block: see sumBlockRowAcrossAvx2
    std::vector<std::uint32_t> columnSixWeights;   // 12 per column: see SixColumnsAvx2
    std::vector<std::int32_t> columnOrder;         // see MixedColumns
    std::vector<ColumnSpan> orderedSpans;
    std::vector<std::uint32_t> drawnRow; // a Png row blended over white
    std::vector<std::uint32_t> accumulator;
    std::vector<std::uint64_t> wideAccumulator;
    std::vector<std::uint16_t> filteredRows;
    std::vector<std::uint32_t> rowSumsA;
    std::vector<std::uint32_t> rowSumsB;
    std::vector<std::uint32_t> rowSumsC;
    std::vector<std::uint32_t> tableColumns;     // summed table: 8 words per target column
    std::vector<std::uint32_t> tableRows;        // summed table: the sums across of 4 table rows
    std::vector<std::uint32_t> tablePairWeights; // summed table: 4 per column and block of 8 pixels
    std::vector<std::uint32_t> tableSplitRow; // summed table: the sums across of the row its halves meet at
};

// enlarged.cpp: D >= P both ways.
void drawEnlarged(const DrawablePicture& source, PixelTarget target, const Placement& at, Scratch& buffers);

// shrunkDownFirst.cpp: the picture rows under a target row summed down into one accumulator per
// picture column, then across. Fits when 255 * py fits 32 bits and the picture columns behind the
// visible target columns are a bounded multiple of them.
bool shrinkDownFirstFits(const DrawablePicture& source, const Placement& at);
void drawShrunkDownFirst(const DrawablePicture& source, PixelTarget target, const Placement& at,
                         Scratch& buffers);

// shrunkAcrossFirst.cpp: each picture row summed across into one sum per target column, then down.
bool shrinkAcrossFirstFits(const DrawablePicture& source, const Placement& at);
void drawShrunkAcrossFirst(const DrawablePicture& source, PixelTarget target, const Placement& at,
                           Scratch& buffers);

// halved.cpp: opaque pictures at exactly half the size both ways.
void drawHalved(const DrawablePicture& source, PixelTarget target, const Placement& at);

// exact.cpp: the exact sum per target pixel in 128 bits (masks, and sizes beyond the others' bounds).
void drawExact(const DrawablePicture& source, PixelTarget target, const Placement& at, Scratch& buffers);

// nearest.cpp: the picture pixel under each target pixel's centre.
void drawNearest(const DrawablePicture& source, PixelTarget target, const Placement& at, Scratch& buffers);

} // namespace scaling
