/*
 * Tests the PNG decoder and its path through the picture store, using files built in memory by
 * writePng. Decoded pictures are checked for kind, size and straight (unblended)
 * blue-green-red-alpha pixels, and RGB files are checked to come back with alpha 255. Pictures
 * added to the store must keep straight alpha every time they are rendered, while drawing blends
 * them over white. Broken, truncated, oversized and misnamed files must give nothing or a whole
 * picture. withHeaderSize rewrites the IHDR size and recomputes its CRC, so only the decoder's
 * size checks can refuse the result.
 */
#include "display/decoders/decoders.h"
#include "display/store/pictureStore.h"
#include "tests/support/decoderChecks.h"
#include "tests/support/pngWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <zlib.h>

namespace {

// The big-endian width and height of the IHDR chunk replaced, its CRC made right again.
std::vector<std::uint8_t> withHeaderSize(std::vector<std::uint8_t> png, std::uint32_t width,
                                         std::uint32_t height)
{
    // The IHDR data starts at byte 16, after the 8-byte signature and the chunk's length and type.
    // Width fills 16 to 19 and height 20 to 23, most significant byte first; 20000 (0x4E20)
    // becomes 00 00 4E 20.
    for (int i = 0; i < 4; ++i) {
        png[16 + std::size_t(i)] = std::uint8_t(width >> (24 - 8 * i));
        png[20 + std::size_t(i)] = std::uint8_t(height >> (24 - 8 * i));
    }
    // The CRC covers the chunk type at 12 and the 13 data bytes, 17 in all. It is stored right
    // after them, at 29 to 32, so a changed size still passes the CRC check.
    const uLong crc = crc32(0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) {
        png[29 + std::size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));
    }
    return png;
}

TEST(DecodePng, KeepsEveryColourTypeAsStraightBlueGreenRedAlpha)
{
    struct Case {
        const char* name;
        bool withAlpha;
        std::vector<std::uint32_t> written;
        std::vector<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"rgba keeps its alpha unblended",
         true,
         {0x80000000, 0x01000000, 0x00FFFFFF, 0xFF123456, 0x7F80C0E0, 0xFE010203},
         {0x80000000, 0x01000000, 0x00FFFFFF, 0xFF123456, 0x7F80C0E0, 0xFE010203}},
        {"rgb gets alpha 255",
         false,
         {0x00000000, 0x00FFFFFF, 0x00123456, 0x00ABCDEF, 0x00010203, 0x00FF0000},
         {0xFF000000, 0xFFFFFFFF, 0xFF123456, 0xFFABCDEF, 0xFF010203, 0xFFFF0000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fourth argument chooses an RGBA or an RGB file. In the RGB case the written alpha
        // bytes are zero, and the decoder must replace them with 255.
        const auto file = writePng(3, 2, c.written, c.withAlpha);
        ASSERT_FALSE(file.empty());
        const auto picture = decodePng(file);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->kind, PictureKind::Png);
        EXPECT_EQ(picture->width, 3);
        EXPECT_EQ(picture->height, 2);
        EXPECT_EQ(pixelsOf(*picture), c.expected);
        EXPECT_TRUE(picture->mask.empty());
    }
}

TEST(DecodePng, DrawsBlendedOverWhiteEveryTimeAndKeepsItsAlpha)
{
    // Black at alpha 128, 1, 0 and 255, then a colour at alpha 128 and an opaque one.
    const std::vector<std::uint32_t> written = {0x80000000, 0x01000000, 0x00000000,
                                                0xFF000000, 0x80C86432, 0xFF336699};
    auto picture = decodePng(writePng(6, 1, written));
    ASSERT_TRUE(picture);
    // The store takes the decoded picture by move and hands back the id used by renderPicture and
    // unloadPicture.
    const std::int32_t id = addPicture(std::move(*picture));
    // (200, 100, 50) at 128: f = 128 * 0.0039215688593685627; 255 * (1 - f) = 126.99999...
    const std::vector<std::uint32_t> expected = {0xFF7E7E7E, 0xFFFDFDFD, 0xFFFFFFFF,
                                                 0xFF000000, 0xFFE3B198, 0xFF336699};
    // Rendering twice shows that drawing does not write the blend back into the store. If it did,
    // the second round would see blended pixels instead of the written ones.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto source = renderPicture(id);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->mode, DrawMode::blendOverWhite);
        // The store keeps the straight alpha; the blend happens only on the way to the canvas.
        EXPECT_EQ(std::vector<std::uint32_t>(source->pixels, source->pixels + 6), written);
    }
    unloadPicture(id);
    // A red canvas shows that the blend is over white, not over what lies under the picture.
    auto again = decodePng(writePng(6, 1, written));
    ASSERT_TRUE(again);
    // On the red canvas the fully transparent third pixel must come out 0xFFFFFFFF, not red, and
    // the opaque last pixel must stay 0xFF336699.
    EXPECT_EQ(drawnPixels(std::move(*again), 6, 1, 0xFF0000), expected);
}

TEST(DecodePng, RefusesBrokenAndOversizedFiles)
{
    const auto good = writePng(2, 2, {0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000});
    auto badCrc = good;
    // Byte 20 is the high byte of the height, so the chunk still parses and only its CRC no longer
    // matches.
    badCrc[20] ^= 0x01; // height changed, CRC left as it was
    auto badData = good;
    badData[badData.size() - 20] ^= 0xFF; // inside the compressed rows or their checksum
    // This is a complete GIF header, which gives a signature that is well formed but not PNG.
    const std::vector<std::uint8_t> notPng = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
    };
    const Case cases[] = {
        {"empty", {}},
        {"signature only", std::vector<std::uint8_t>(good.begin(), good.begin() + 8)},
        {"header CRC wrong", badCrc},
        {"image data corrupt", badData},
        {"not a PNG", notPng},
        // 20000 x 20000 is over the store's cap: refused before a row is inflated.
        {"too many pixels", withHeaderSize(good, 20000, 20000)},
        {"image data shorter than the header says", withHeaderSize(good, 2, 3000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decodePng(c.file));
    }
}

TEST(DecodePng, PngNamedAsJpegLoadsAsPng)
{
    const auto file = writePng(2, 1, {0x80000000, 0xFF00FF00});
    // The process id in the name keeps test runs in separate processes from sharing one temporary
    // file.
    const auto path =
        std::filesystem::temp_directory_path() / ("vistrel-" + std::to_string(getpid()) + "-photo.jpg");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    // The loader has to pick the decoder from the file's bytes, not from the .jpg extension. An id
    // of 0 means the load failed.
    const std::int32_t id = loadPicture(path.string());
    // The file is removed before any assertion, so a failing ASSERT cannot leave it behind.
    std::filesystem::remove(path);
    ASSERT_NE(id, 0);
    EXPECT_EQ(getPictureSize(id).width, 2);
    EXPECT_EQ(getPictureSize(id).height, 1);
    const auto source = renderPicture(id);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->mode, DrawMode::blendOverWhite);
    // Straight alpha 0x80 on black shows the PNG path was taken, with nothing blended in the
    // store.
    EXPECT_EQ(source->pixels[0], 0x80000000u);
    unloadPicture(id);
}

TEST(DecodePng, EveryTruncationGivesAWholePictureOrNothing)
{
    std::vector<std::uint32_t> pixels;
    for (std::uint32_t i = 0; i < 7 * 5; ++i) {
        // Multiplying by 0x05030107 spreads the 35 values over all four bytes, so alpha varies
        // from pixel to pixel too.
        pixels.push_back(i * 0x05030107u);
    }
    expectEveryTruncationWholeOrNothing(writePng(7, 5, pixels), decodePng);
    // The same pixels written as RGB without alpha cover the second colour type.
    expectEveryTruncationWholeOrNothing(writePng(7, 5, pixels, false), decodePng);
}

TEST(DecodePng, EveryCorpusFileGivesAWholePictureOrNothing)
{
    // The corpus directory comes from the VISTREL_SHARED_DIR macro, set outside these files.
    expectWholeOrNothingOverCorpus(VISTREL_SHARED_DIR "/corpus", decodePng);
}

} // namespace
