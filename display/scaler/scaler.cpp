#include "display/scaler/scaler.h"

#include "display/scaler/drawnCopy.h"
#include "display/scaler/paths.h"
#include "display/scaler/summedTable.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

namespace scaling {

namespace {

// Shrinking one way or both. Each picture row is summed across first, which reads it once and keeps
// nothing per picture column; but whole picture pixels across in short runs (px < 32, d = 1) are
// summed down first, the sums across then taken once per target row, unless they take the fused row
// step across first (with AVX2, runs of up to 16, target rows of more than one picture row, sums in
// 32 bits), which is faster (24 MP at 1/4, 1/5 and 1/8: 3 to 5.5 ms less a redraw).
void drawShrunkSomeWay(const DrawablePicture& source, PixelTarget target, const Placement& at,
                       Scratch& buffers)
{
    const Axis axisX = makeAxis(source.width, at.destWidth);
    const Axis axisY = makeAxis(source.height, at.destHeight);
    const bool fusedAcross = useAvx2() && axisX.targetUnit <= 16 && axisY.targetUnit > axisY.pictureUnit &&
                             Wide(axisX.targetUnit) * axisY.targetUnit <= narrowTotal;
    const bool shortWholeRuns = axisX.pictureUnit == 1 && axisX.targetUnit < 32 && !fusedAcross;
    const bool acrossFirst = shrinkAcrossFirstFits(source, at);
    const bool downFirst = shrinkDownFirstFits(source, at);
    if (acrossFirst && (!shortWholeRuns || !downFirst)) {
        drawShrunkAcrossFirst(source, target, at, buffers);
    } else if (downFirst) {
        drawShrunkDownFirst(source, target, at, buffers);
    } else {
        drawExact(source, target, at, buffers);
    }
}

// The visible part of the drawn picture set to one colour.
void fillVisible(PixelTarget target, const Placement& at, std::uint32_t colour)
{
    for (std::int64_t y = at.ys.begin; y < at.ys.end; ++y) {
        std::uint32_t* row = target.pixels + y * target.stride;
        std::fill(row + at.xs.begin, row + at.xs.end, colour);
    }
}

SecondDrawingThread secondThread = SecondDrawingThread::forLargeDraws;

// Whether a shrinking draw is large enough for a second thread to pay for its start (some tens of
// microseconds): about a megapixel of the picture read (all it covers, or from the summed table
// about one picture row's visible part for each target row) or a quarter of a megapixel written.
// A 100-megapixel picture drawn at 0.01 from its table (0.35 ms) gains nothing from a second
// thread; at 0.02 it takes 0.7 to 0.9 ms instead of 1 to 1.3.
bool worthTwoThreads(const DrawablePicture& source, const Placement& at, bool fromTable)
{
    const std::int64_t columns = at.xs.end - at.xs.begin;
    const std::int64_t rows = at.ys.end - at.ys.begin;
    if (secondThread != SecondDrawingThread::forLargeDraws) {
        return secondThread == SecondDrawingThread::always && rows >= 2;
    }
    if (rows < 16) {
        return false;
    }
    const double across = double(source.width) / double(at.destWidth);
    const double down = double(source.height) / double(at.destHeight);
    const double read = double(rows) * (fromTable ? 1 : down) * double(columns) * across;
    return read >= double(1 << 20) || double(rows) * double(columns) >= double(1 << 18);
}

} // namespace

} // namespace scaling

void drawScaled(const DrawablePicture& picture, PixelTarget target, std::int64_t left, std::int64_t top,
                std::int64_t destWidth, std::int64_t destHeight, ScaleQuality quality,
                std::optional<std::uint32_t> under)
{
    using namespace scaling;
    if (destWidth <= 0 || destHeight <= 0 || picture.width <= 0 || picture.height <= 0 ||
        picture.pixels == nullptr) {
        return;
    }
    const Placement at{left,
                       top,
                       destWidth,
                       destHeight,
                       visibleRange(left, destWidth, target.width),
                       visibleRange(top, destHeight, target.height)};
    if (at.xs.begin >= at.xs.end || at.ys.begin >= at.ys.end) {
        return;
    }
    // A large Png or masked picture shrunk is drawn from its copy in drawn form (enlarging reads too
    // few of its pixels for the copy to pay); a masked one over a known colour, as an opaque picture.
    const bool shrinking = destWidth < picture.width || destHeight < picture.height;
    const DrawablePicture source =
        shrinking && quality == ScaleQuality::areaAverage ? drawnSource(picture, under) : picture;
    if (under && source.mode == DrawMode::masked) {
        // Drawn through its mask over the colour put down first.
        fillVisible(target, at, *under | 0xFF000000u);
    }
    // Made (on the first draw that wants it) before the rows are shared out.
    const SummedTable* table =
        shrinking && quality == ScaleQuality::areaAverage ? summedTableFor(source, at) : nullptr;
    auto draw = [&](const Placement& part, Scratch& buffers) {
        if (quality == ScaleQuality::nearest) {
            drawNearest(source, target, part, buffers);
        } else if (!shrinking) {
            if (source.mode == DrawMode::masked) {
                // A target pixel covers at most 2 x 2 picture pixels: the exact sum, the target's own
                // colour joining it where masked.
                drawExact(source, target, part, buffers);
            } else {
                drawEnlarged(source, target, part, buffers);
            }
        } else if (table != nullptr) {
            drawFromSummedTable(source, *table, target, part, buffers);
        } else if (source.mode == DrawMode::masked) {
            // Summed as covered words (see drawnPictureRow), the target's colour added for the uncovered
            // share; sizes beyond the sums' bounds take the exact sum.
            if (shrinkAcrossFirstFits(source, part)) {
                drawShrunkAcrossFirst(source, target, part, buffers);
            } else {
                drawExact(source, target, part, buffers);
            }
        } else if (source.mode == DrawMode::opaque && destWidth * 2 == source.width &&
                   destHeight * 2 == source.height) {
            drawHalved(source, target, part);
        } else {
            drawShrunkSomeWay(source, target, part, buffers);
        }
    };
    // The scratch memory of each drawing thread is kept for the next draw (draws come from one thread
    // at a time).
    static Scratch buffers;
    static Scratch secondBuffers;
    if (!shrinking || quality != ScaleQuality::areaAverage ||
        !worthTwoThreads(source, at, table != nullptr)) {
        draw(at, buffers);
        return;
    }
    // Every target pixel depends on the picture alone (and, masked, on itself), so the visible rows
    // are drawn in two halves at once, the lower half by a second thread: the same pixels, in about
    // half the time where a draw reads much of the picture or writes many pixels.
    Placement upper = at;
    Placement lower = at;
    upper.ys.end = lower.ys.begin = at.ys.begin + (at.ys.end - at.ys.begin) / 2;
    // What the second thread could not draw (its scratch memory not to be had) goes to the caller as
    // it would from one thread, once both halves are done.
    std::exception_ptr secondFailed;
    std::thread second;
    try {
        second = std::thread([&] {
            try {
                draw(lower, secondBuffers);
            } catch (...) {
                secondFailed = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
    }
    struct Joined {
        std::thread& thread;
        ~Joined()
        {
            if (thread.joinable()) {
                thread.join();
            }
        }
    } joined{second};
    draw(upper, buffers);
    if (!second.joinable()) {
        draw(lower, buffers);
        return;
    }
    second.join();
    if (secondFailed) {
        std::rethrow_exception(secondFailed);
    }
}

void setScalerSecondThread(SecondDrawingThread use)
{
    scaling::secondThread = use;
}
