/*
 * Implements Canvas: a pixel array of 32-bit words sized to the client area, which is the outer
 * size less one border pixel on each side when the border is a single line. It also holds the
 * system face colour that system-face CanvasColours resolve to. Drawing calls clip to the client
 * area using wide arithmetic, write into pixels_ directly or through the scaler's drawScaled, and
 * then report the changed rectangle through pixelsChanged. The size setters reallocate through
 * resizeArray and then call sizeChanged. Pictures are looked up by id in the picture store.
 */
#include "display/canvas/canvas.h"

#include "display/scaler/scaler.h"
#include "display/store/pictureStore.h"

#include <algorithm>
#include <cstring>

namespace {

// Every width and height is clamped to 0..32627. For example, setWidth(40000) gives 32627 and
// setWidth(-5) gives 0.
constexpr std::int32_t maxCanvasSize = 32627;

// Used until a lookup function is installed.
std::uint32_t storedSystemFace = 0xFFF0F0F0u;
// When set, this takes precedence over storedSystemFace.
std::uint32_t (*systemFaceLookup)() = nullptr;

} // namespace

std::uint32_t systemFaceColour()
{
    // A lookup's value is returned as the lookup gives it; resolve adds full alpha afterwards.
    return systemFaceLookup != nullptr ? systemFaceLookup() : storedSystemFace;
}

void setSystemFaceColour(std::uint32_t colour)
{
    // The stored colour is forced opaque, and any lookup is dropped so that this value is used
    // from now on.
    storedSystemFace = colour | 0xFF000000u;
    systemFaceLookup = nullptr;
}

void setSystemFaceLookup(std::uint32_t (*lookup)())
{
    // Passing nullptr goes back to the stored colour.
    systemFaceLookup = lookup;
}

std::uint32_t CanvasColour::resolve() const
{
    // Explicit colours are returned untouched, alpha included.
    return isSystemFace ? (systemFaceColour() | 0xFF000000u) : rgb;
}

// The constructor clamps the sizes and allocates a background-filled array, but does not call
// sizeChanged.
Canvas::Canvas(const CanvasSettings& settings)
    : width_(std::clamp(settings.width, 0, maxCanvasSize)),
      height_(std::clamp(settings.height, 0, maxCanvasSize)), borderStyle_(settings.borderStyle),
      backgroundColour_(settings.backgroundColour), keepsStore_(settings.keepsStore),
      visible_(settings.visible)
{
    resizeArray();
}

std::int32_t Canvas::clientWidth() const
{
    // For example, 画板's outer width 432 gives 430; an outer width of 1 with a border gives 0.
    return borderStyle_ == BorderStyle::singleLine ? std::max(width_ - 2, 0) : width_;
}

std::int32_t Canvas::clientHeight() const
{
    return borderStyle_ == BorderStyle::singleLine ? std::max(height_ - 2, 0) : height_;
}

// Each setter reallocates on its own, so setting width and then height copies the array twice.
void Canvas::setWidth(std::int32_t width)
{
    width_ = std::clamp(width, 0, maxCanvasSize);
    resizeArray();
    sizeChanged();
}

void Canvas::setHeight(std::int32_t height)
{
    height_ = std::clamp(height, 0, maxCanvasSize);
    resizeArray();
    sizeChanged();
}

void Canvas::setVisible(bool visible)
{
    visible_ = visible;
}

// A new array of the client size filled with the background colour, the old one's top-left part
// copied to the same place. A store is never smaller than 1 x 1.
void Canvas::resizeArray()
{
    std::int32_t newWidth = clientWidth();
    std::int32_t newHeight = clientHeight();
    // A canvas that keeps its store never has an empty array, even at a zero client size; other
    // canvases may.
    if (keepsStore_) {
        newWidth = std::max(newWidth, 1);
        newHeight = std::max(newHeight, 1);
    }
    // An empty array is never treated as up to date, so a zero-size canvas that does not keep its
    // store reallocates every time.
    if (newWidth == arrayWidth_ && newHeight == arrayHeight_ && !pixels_.empty()) {
        return;
    }
    // The background is resolved now, so new area takes the colour current at this moment.
    std::vector<std::uint32_t> fresh(std::size_t(newWidth) * std::size_t(newHeight),
                                     backgroundColour_.resolve());
    const std::int32_t keepWidth = std::min(newWidth, arrayWidth_);
    const std::int32_t keepHeight = std::min(newHeight, arrayHeight_);
    // For example, when the created handler grows the 88 x 72 back canvas to 1296 wide, the 88 x
    // 72 block is copied to the top left; growing the height to 1008 then copies all 1296 x 72.
    for (std::int32_t y = 0; keepWidth > 0 && y < keepHeight; ++y) {
        std::memcpy(fresh.data() + std::size_t(y) * std::size_t(newWidth),
                    pixels_.data() + std::size_t(y) * std::size_t(arrayWidth_), std::size_t(keepWidth) * 4);
    }
    pixels_ = std::move(fresh);
    // arrayWidth_ is the row stride that every drawing routine uses.
    arrayWidth_ = newWidth;
    arrayHeight_ = newHeight;
}

// For example, with a client width of 430, left -10 and width 50 give right 40 and left 0, so
// columns 0..39 are drawn. The result lies inside the client area, so its values fit in 32 bits.
PixelRect Canvas::clipToClient(std::int64_t left, std::int64_t top, std::int64_t width,
                               std::int64_t height) const
{
    // In 128 bits: a wide drawing's left + width may leave 64 bits.
    const auto right = std::int64_t(std::min<__int128>(__int128(left) + width, clientWidth()));
    const auto bottom = std::int64_t(std::min<__int128>(__int128(top) + height, clientHeight()));
    left = std::max<std::int64_t>(left, 0);
    top = std::max<std::int64_t>(top, 0);
    // Areas entirely outside the client area, or with a non-positive size, give the empty
    // rectangle, which callers test through width == 0.
    if (right <= left || bottom <= top) {
        return {};
    }
    return {left, top, right - left, bottom - top};
}

void Canvas::clear()
{
    clear(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// A missing left or top means 0, and a missing width or height runs to the client edge. For
// example, clear(0, 100, nullopt, nullopt) on a 430 x 334 client area fills 0,100 to 430 x 234.
void Canvas::clear(std::optional<std::int32_t> left, std::optional<std::int32_t> top,
                   std::optional<std::int32_t> width, std::optional<std::int32_t> height)
{
    const std::int64_t x = left.value_or(0);
    const std::int64_t y = top.value_or(0);
    const std::int64_t w = width ? std::int64_t(*width) : clientWidth() - x;
    const std::int64_t h = height ? std::int64_t(*height) : clientHeight() - y;
    const PixelRect area = clipToClient(x, y, w, h);
    // An empty area returns before pixelsChanged, so nothing is reported.
    if (area.width == 0) {
        return;
    }
    const std::uint32_t colour = backgroundColour_.resolve();
    for (std::int64_t row = area.top; row < area.top + area.height; ++row) {
        std::uint32_t* line = pixels_.data() + row * arrayWidth_;
        std::fill(line + area.left, line + area.left + area.width, colour);
    }
    pixelsChanged(area);
}

// A width or height of -1 means the picture's own size, as drawPictureOver decides.
void Canvas::drawPicture(std::int32_t id, std::int32_t left, std::int32_t top, std::int32_t width,
                         std::int32_t height)
{
    drawPictureWide(id, left, top, width, height);
}

void Canvas::clearAndDrawPicture(std::int32_t id, std::int32_t left, std::int32_t top, std::int32_t width,
                                 std::int32_t height)
{
    const auto source = renderPicture(id);
    // With no picture the sizes stay as given, the covered area is empty, the whole canvas is
    // cleared and the draw below returns at once.
    const std::int64_t drawWidth = (source && width == -1) ? std::int64_t(source->width) : width;
    const std::int64_t drawHeight = (source && height == -1) ? std::int64_t(source->height) : height;
    const PixelRect covered = (source && drawWidth > 0 && drawHeight > 0)
                                  ? clipToClient(left, top, drawWidth, drawHeight)
                                  : PixelRect{};
    if (covered.width == 0) {
        clear();
    } else {
        // The bands above and below the picture, then the parts left and right of it.
        const auto coveredLeft = std::int32_t(covered.left);
        const auto coveredTop = std::int32_t(covered.top);
        const auto coveredRight = std::int32_t(covered.left + covered.width);
        const auto coveredBottom = std::int32_t(covered.top + covered.height);
        if (coveredTop > 0) {
            clear(0, 0, std::nullopt, coveredTop);
        }
        if (coveredBottom < clientHeight()) {
            clear(0, coveredBottom, std::nullopt, std::nullopt);
        }
        if (coveredLeft > 0) {
            clear(0, coveredTop, coveredLeft, coveredBottom - coveredTop);
        }
        if (coveredRight < clientWidth()) {
            clear(coveredRight, coveredTop, std::nullopt, coveredBottom - coveredTop);
        }
    }
    // Under the picture is the background colour, as if cleared: a masked picture's transparent pixels
    // show it.
    drawPictureOver(id, left, top, width, height, backgroundColour_.resolve());
}

// Unlike clearAndDrawPicture, this passes no colour for under the picture.
void Canvas::drawPictureWide(std::int32_t id, std::int64_t left, std::int64_t top, std::int64_t width,
                             std::int64_t height)
{
    drawPictureOver(id, left, top, width, height, std::nullopt);
}

void Canvas::drawPictureOver(std::int32_t id, std::int64_t left, std::int64_t top, std::int64_t width,
                             std::int64_t height, std::optional<std::uint32_t> under)
{
    const auto source = renderPicture(id);
    if (!source) {
        return;
    }
    // -1 takes the picture's size; any other size at or below zero draws nothing.
    const std::int64_t drawWidth = width == -1 ? std::int64_t(source->width) : width;
    const std::int64_t drawHeight = height == -1 ? std::int64_t(source->height) : height;
    if (drawWidth <= 0 || drawHeight <= 0) {
        return;
    }
    const PixelRect area = clipToClient(left, top, drawWidth, drawHeight);
    if (area.width == 0) {
        return;
    }
    // drawScaled gets the unclipped position and size; the clipped area only decides the early
    // return and what is reported.
    PixelTarget target{pixels_.data(), clientWidth(), clientHeight(), arrayWidth_};
    // Displays of more than 16 bits get area averaging; the rest get nearest-pixel scaling.
    drawScaled(*source, target, left, top, drawWidth, drawHeight,
               displayDepth_ > 16 ? ScaleQuality::areaAverage : ScaleQuality::nearest, under);
    pixelsChanged(area);
}

void Canvas::copyRect(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                      Canvas& target, std::int32_t destLeft, std::int32_t destTop)
{
    const std::int64_t x = left;
    const std::int64_t y = top;
    // A source starting exactly at the client edge passes this check and is then rejected by the
    // empty clip.
    if (width <= 0 || height <= 0 || x + width < 0 || y + height < 0 || x > clientWidth() ||
        y > clientHeight()) {
        return;
    }
    // Only source pixels inside this client area are copied; the rest of the target stays.
    const PixelRect from = clipToClient(x, y, width, height);
    if (from.width == 0) {
        return;
    }
    // For example, copying 432 x 336 from 432,336 of the 1296 x 1008 back canvas to 0,0 of the
    // view gives shifts of -432 and -336. The destination is then clipped to the 430 x 334 client
    // area.
    const std::int64_t shiftX = std::int64_t(destLeft) - x;
    const std::int64_t shiftY = std::int64_t(destTop) - y;
    const PixelRect to = target.clipToClient(from.left + shiftX, from.top + shiftY, from.width, from.height);
    if (to.width == 0) {
        return;
    }
    // The source is recomputed from the clipped destination so that both clips describe the same
    // pixels.
    const std::int64_t sourceLeft = to.left - shiftX;
    const std::int64_t sourceTop = to.top - shiftY;
    const std::size_t rowBytes = std::size_t(to.width) * 4;
    if (&target == this) {
        // Overlapping rows: copy in the direction that reads each row before it is overwritten.
        const bool downwards = to.top > sourceTop;
        for (std::int64_t i = 0; i < to.height; ++i) {
            const std::int64_t row = downwards ? to.height - 1 - i : i;
            std::memmove(pixels_.data() + (to.top + row) * arrayWidth_ + to.left,
                         pixels_.data() + (sourceTop + row) * arrayWidth_ + sourceLeft, rowBytes);
        }
    } else {
        for (std::int64_t row = 0; row < to.height; ++row) {
            std::memcpy(target.pixels_.data() + (to.top + row) * target.arrayWidth_ + to.left,
                        pixels_.data() + (sourceTop + row) * arrayWidth_ + sourceLeft, rowBytes);
        }
    }
    // Only the target is reported as changed.
    target.pixelsChanged(to);
}

std::int32_t Canvas::measurePictureWidth(std::int32_t id) const
{
    // The size comes from the picture store and does not depend on this canvas.
    return getPictureSize(id).width;
}

std::int32_t Canvas::measurePictureHeight(std::int32_t id) const
{
    return getPictureSize(id).height;
}

// Changes no pixels; it only reports the part of the area that lies inside the client area.
void Canvas::repaint(const PixelRect& area)
{
    const PixelRect clipped = clipToClient(area.left, area.top, area.width, area.height);
    if (clipped.width != 0) {
        pixelsChanged(clipped);
    }
}

// Called after every non-empty change; does nothing here.
void Canvas::pixelsChanged(const PixelRect&) {}

// Called by both size setters after reallocation; does nothing here.
void Canvas::sizeChanged() {}
