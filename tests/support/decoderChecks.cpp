/*
 * Checks that decoders give either nothing or a whole picture, whose pixels and any mask hold
 * exactly width * height entries. It runs the check over each proper prefix of one file and over
 * each file of a corpus folder. drawnPixels pushes a picture through the store and a fresh canvas,
 * then reads back the client area. pixelsOf and maskOf copy a picture's buffers into plain vectors
 * for comparisons.
 */
#include "tests/support/decoderChecks.h"

#include "display/canvas/canvas.h"
#include "display/store/pictureStore.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

void expectEveryTruncationWholeOrNothing(const std::vector<std::uint8_t>& file, const Decoder& decoder)
{
    // Lengths run from 0 to size - 1, so the empty prefix is tried and the whole file never is.
    for (std::size_t length = 0; length < file.size(); ++length) {
        // A copy of exactly that length, so that AddressSanitizer sees any read beyond it.
        const std::vector<std::uint8_t> prefix(file.begin(), file.begin() + std::ptrdiff_t(length));
        const auto picture = decoder(prefix);
        if (!picture) {
            continue;
        }
        // Both sides are widened to size_t before multiplying, so a large width and height cannot
        // overflow int arithmetic.
        const std::size_t area = std::size_t(picture->width) * std::size_t(picture->height);
        // An ASSERT failure returns from this helper, so once one prefix fails no later prefix is
        // decoded.
        ASSERT_GE(picture->width, 0) << "prefix of " << length << " bytes";
        ASSERT_GE(picture->height, 0) << "prefix of " << length << " bytes";
        ASSERT_EQ(picture->pixels.size(), area) << "prefix of " << length << " bytes";
        // An empty mask means no mask; only a mask that is present must match the area.
        if (!picture->mask.empty()) {
            ASSERT_EQ(picture->mask.size(), area) << "prefix of " << length << " bytes";
        }
    }
}

namespace {

void expectWhole(const std::optional<Picture>& picture)
{
    if (!picture) {
        return;
    }
    const std::size_t area = std::size_t(picture->width) * std::size_t(picture->height);
    ASSERT_GE(picture->width, 0);
    ASSERT_GE(picture->height, 0);
    ASSERT_EQ(picture->pixels.size(), area);
    if (!picture->mask.empty()) {
        ASSERT_EQ(picture->mask.size(), area);
    }
}

} // namespace

void expectWholeOrNothingOverCorpus(const std::string& corpusDir, const Decoder& decoder)
{
    const std::filesystem::path corpus(corpusDir);
    if (!std::filesystem::is_directory(corpus)) {
        // GTEST_SKIP marks the running test skipped and returns from this helper, so a missing
        // folder is not a failure.
        GTEST_SKIP() << "no picture corpus at " << corpus;
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        // The whole file is read as raw bytes; binary mode keeps every byte unchanged.
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        SCOPED_TRACE(entry.path().string());
        expectWhole(decoder(bytes));
        ++files;
    }
    // Fails when the folder and its subfolders hold no regular file at all.
    EXPECT_GT(files, 0u);
}

std::vector<std::uint32_t> drawnPixels(Picture picture, std::int32_t canvasWidth, std::int32_t canvasHeight,
                                       std::uint32_t background, std::int32_t width, std::int32_t height,
                                       int displayDepth)
{
    const std::int32_t id = addPicture(std::move(picture));
    CanvasSettings settings;
    settings.width = canvasWidth;
    settings.height = canvasHeight;
    settings.keepsStore = true;
    settings.backgroundColour =
        CanvasColour::fromRgb((background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF);
    Canvas canvas(settings);
    canvas.setDisplayDepth(displayDepth);
    canvas.clear();
    canvas.drawPicture(id, 0, 0, width, height);
    // The picture leaves the store right after drawing; the pixels read below come from the canvas
    // itself.
    unloadPicture(id);
    std::vector<std::uint32_t> out;
    // Rows are read in order, so pixel (x, y) ends up at index y * canvasWidth + x.
    for (std::int32_t y = 0; y < canvasHeight; ++y) {
        for (std::int32_t x = 0; x < canvasWidth; ++x) {
            out.push_back(canvas.pixel(x, y));
        }
    }
    return out;
}

std::vector<std::uint32_t> pixelsOf(const Picture& picture)
{
    return {picture.pixels.data(), picture.pixels.data() + picture.pixels.size()};
}

std::vector<std::uint8_t> maskOf(const Picture& picture)
{
    return {picture.mask.data(), picture.mask.data() + picture.mask.size()};
}
