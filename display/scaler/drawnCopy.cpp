#include "display/scaler/drawnCopy.h"

#include <algorithm>
#include <sys/mman.h>

namespace scaling {

namespace {

// Pictures below this many pixels convert their rows as they are read (about a millisecond for a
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
        if (all >> 24 != 0xFF) {
            return false;
        }
    }
    return true;
}

// True when no mask byte is set.
VISTREL_AVX2_CLONES bool noneMasked(const std::uint8_t* mask, std::size_t count)
{
    constexpr std::size_t block = 4096;
    for (std::size_t start = 0; start < count; start += block) {
        const std::size_t end = std::min(count, start + block);
        std::uint8_t any = 0;
        for (std::size_t i = start; i < end; ++i) {
            any |= mask[i];
        }
        if (any != 0) {
            return false;
        }
    }
    return true;
}

// A masked row with `under` in place of its transparent pixels and every other pixel opaque; with a
// null mask, the words' own alpha 0 marks the transparent ones (as in coverRow).
VISTREL_AVX2_CLONES void flattenRow(const std::uint32_t* row, const std::uint8_t* mask, std::int64_t count,
                                    std::uint32_t under, std::uint32_t* out)
{
    if (mask == nullptr) {
        for (std::int64_t i = 0; i < count; ++i) {
            out[i] = row[i] >> 24 == 0 ? under : row[i] | 0xFF000000u;
        }
        return;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        out[i] = mask[i] != 0 ? under : row[i] | 0xFF000000u;
    }
}

} // namespace

std::unique_ptr<DrawnCopy> DrawnCopy::build(const DrawablePicture& source, DrawnForm form,
                                            std::uint32_t under)
{
    const std::size_t count = std::size_t(source.width) * std::size_t(source.height);
    const bool masked = source.mode == DrawMode::masked;
    if (allOpaque(source.pixels, count) &&
        (!masked || source.mask == nullptr || noneMasked(source.mask, count))) {
        return std::unique_ptr<DrawnCopy>(new DrawnCopy(nullptr, 0, DrawnForm::asIs, 0));
    }
    const std::size_t bytes = count * 4;
    if (availableMemory() < 2 * std::uint64_t(bytes)) {
        return nullptr;
    }
    // Its own pages, populated at once. Not asked for in large pages: on the virtual machines
    // measured, large pages drew the copy up to a third faster but made it anywhere from 30 ms to
    // 1.5 s for 100 MP (the host backing fresh memory), where small pages take a steady 200 ms. Nor
    // faulted in by a second thread ahead of the one filling it: that made it a quarter faster, but
    // the pages it gave drew 5 to 15 % slower at most factors.
    void* block =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED) {
        return nullptr;
    }
    auto* words = static_cast<std::uint32_t*>(block);
    for (std::int64_t y = 0; y < source.height; ++y) {
        const std::int64_t start = y * std::int64_t(source.width);
        const std::uint8_t* mask = source.mask == nullptr ? nullptr : source.mask + start;
        if (form == DrawnForm::flattened) {
            flattenRow(source.pixels + start, mask, source.width, under, words + start);
        } else if (form == DrawnForm::covered) {
            coverRow(source.pixels + start, mask, source.width, words + start);
        } else {
            blendRowOverWhite(source.pixels + start, source.width, words + start);
        }
    }
    return std::unique_ptr<DrawnCopy>(new DrawnCopy(words, bytes, form, under));
}

DrawnCopy::~DrawnCopy()
{
    if (words_ != nullptr) {
        munmap(words_, bytes_);
    }
}

DrawablePicture drawnSource(const DrawablePicture& source, std::optional<std::uint32_t> under)
{
    if (source.mode == DrawMode::opaque || source.cache == nullptr ||
        std::int64_t(source.width) * source.height < minimumPixels) {
        return source;
    }
    const bool masked = source.mode == DrawMode::masked;
    const DrawnForm wanted = !masked ? DrawnForm::blended : under ? DrawnForm::flattened : DrawnForm::covered;
    const std::uint32_t colour = under ? *under | 0xFF000000u : 0;
    DrawingCacheSlot& slot = *source.cache;
    const auto* copy = dynamic_cast<const DrawnCopy*>(slot.copy.get());
    if (copy != nullptr && copy->form() == DrawnForm::flattened && wanted == DrawnForm::flattened &&
        copy->under() != colour) {
        // Flattened over a colour no longer asked for: the old copy and the table summed from it go
        // first, then a new copy is made as on a first draw.
        slot.copy.reset();
        slot.value.reset();
        slot.tried = false;
        slot.copyTried = false;
    }
    if (!slot.copyTried) {
        slot.copyTried = true;
        slot.copy = DrawnCopy::build(source, wanted, colour);
    }
    copy = dynamic_cast<const DrawnCopy*>(slot.copy.get());
    if (copy == nullptr || (copy->form() == DrawnForm::flattened && wanted != DrawnForm::flattened)) {
        return source;
    }
    DrawablePicture drawn = source;
    drawn.mask = nullptr;
    if (copy->words() != nullptr) {
        drawn.pixels = copy->words();
    }
    drawn.mode = copy->form() == DrawnForm::covered ? DrawMode::masked : DrawMode::opaque;
    return drawn;
}

} // namespace scaling

void setDrawnCopyMinimumPixels(std::int64_t pixels)
{
    scaling::minimumPixels = pixels;
}
