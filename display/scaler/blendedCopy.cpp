/*
 * Keeps a large blend-over-white picture's pixels blended once in its cache slot, so the picture
 * can be drawn as an opaque one. drawnSource calls BlendedCopy::build on the first call whose slot
 * has copyTried unset, and reuses the slot's copy after that. build gives an empty copy when every
 * pixel is already opaque. It gives null when memory is short or the mapping fails, and the
 * picture is then drawn as it is.
 */
#include "display/scaler/blendedCopy.h"

#include <sys/mman.h>

namespace scaling {

namespace {

// Pictures below this many pixels blend their rows as they are read (about a millisecond for a
// megapixel); tests lower it to check the copy on small pictures.
std::int64_t minimumPixels = std::int64_t(1) << 20;

// True when every pixel's alpha is 0xFF.
VISTREL_AVX2_CLONES bool allOpaque(const std::uint32_t* pixels, std::size_t count)
{
    constexpr std::size_t block = 4096;
    for (std::size_t start = 0; start < count; start += block) {
        const std::size_t end = std::min(count, start + block);
        std::uint32_t all = 0xFFFFFFFFu;
        for (std::size_t i = start; i < end; ++i) {
            all &= pixels[i];
        }
        // ANDing a block keeps a top byte of 0xFF only if every word in it has one. For example,
        // 0xFF000000 and 0x80FFFFFF give 0x80, so the scan stops at that block.
        if (all >> 24 != 0xFF) {
            return false;
        }
    }
    return true;
}

} // namespace

std::unique_ptr<BlendedCopy> BlendedCopy::build(const DrawablePicture& source)
{
    const std::size_t count = std::size_t(source.width) * std::size_t(source.height);
    if (allOpaque(source.pixels, count)) {
        return std::unique_ptr<BlendedCopy>(new BlendedCopy(nullptr, 0));
    }
    const std::size_t bytes = count * 4;
    if (availableMemory() < 2 * std::uint64_t(bytes)) {
        return nullptr;
    }
    void* block =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED) {
        return nullptr;
    }
    auto* words = static_cast<std::uint32_t*>(block);
    // Each row lands at the same offset as in the picture, so the copy keeps the picture's width
    // as its stride.
    for (std::int64_t y = 0; y < source.height; ++y) {
        const std::int64_t start = y * std::int64_t(source.width);
        blendRowOverWhite(source.pixels + start, source.width, words + start);
    }
    return std::unique_ptr<BlendedCopy>(new BlendedCopy(words, bytes));
}

BlendedCopy::~BlendedCopy()
{
    if (words_ != nullptr) {
        munmap(words_, bytes_);
    }
}

DrawablePicture drawnSource(const DrawablePicture& source)
{
    if (source.mode != DrawMode::blendOverWhite || source.cache == nullptr ||
        std::int64_t(source.width) * source.height < minimumPixels) {
        return source;
    }
    DrawingCacheSlot& slot = *source.cache;
    if (!slot.copyTried) {
        slot.copyTried = true;
        slot.copy = BlendedCopy::build(source);
    }
    const auto* copy = dynamic_cast<const BlendedCopy*>(slot.copy.get());
    if (copy == nullptr) {
        return source;
    }
    DrawablePicture drawn = source;
    drawn.mode = DrawMode::opaque;
    // An empty copy, made when every pixel is opaque, leaves the picture's own words in place, now
    // read as opaque.
    if (copy->words() != nullptr) {
        drawn.pixels = copy->words();
    }
    return drawn;
}

} // namespace scaling

void setBlendedCopyMinimumPixels(std::int64_t pixels)
{
    scaling::minimumPixels = pixels;
}
