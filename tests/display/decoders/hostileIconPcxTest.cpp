/*
 * Builds a small valid icon file and a small valid PCX file with the test writers, then derives
 * hostile variants from them. Each variant either patches one header field with withU32 or
 * withU16, or cuts the file short with cutTo. Each variant is paired with the outcome expected
 * from decodeIconFile or decodePcx: refused, or loaded at a given size with given pixels. The icon
 * size cases also check that each decode finishes within five seconds.
 */
#include "tests/display/decoders/hostileCase.h"
#include "tests/support/iconWriter.h"
#include "tests/support/pcxWriter.h"

#include <chrono>

namespace {

const std::vector<std::uint32_t> fourColours = {0x102030, 0x405060, 0x708090, 0xA0B0C0};

std::uint32_t colour(std::uint32_t index)
{
    // Only indices 0 to 3 are valid. The result is the table colour made opaque, so colour(2) is
    // 0xFF708090.
    return 0xFF000000u | fourColours[index];
}

// One 8-bit 2 x 2 icon with a table of four colours: header 6 and one entry 16 bytes, then the
// image at 22: information header (40), table (16, from 62), colour rows (2 x 4, from 78), mask
// rows (2 x 4, from 86).
IconBitmap smallBitmap()
{
    IconBitmap bitmap;
    bitmap.width = 2;
    bitmap.height = 2;
    bitmap.bitsPerPixel = 8;
    bitmap.table = fourColours;
    bitmap.coloursUsed = 4;
    // The pixels are indices into the four-entry table, so the whole image loads as colour(0) to
    // colour(3).
    bitmap.pixels = {0, 1, 2, 3};
    return bitmap;
}

std::vector<std::uint8_t> iconOf(const IconBitmap& bitmap)
{
    IconEntry entry;
    // The directory entry keeps width and height in one byte each. Larger bitmaps would wrap here,
    // while the bitmap header keeps the full size.
    entry.width = std::uint8_t(bitmap.width);
    entry.height = std::uint8_t(bitmap.height);
    entry.data = iconBitmap(bitmap);
    return writeIconFile(1, {entry});
}

// The image follows the 6-byte file header and one 16-byte directory entry. The entry's size field
// sits 8 bytes into it (6 + 8 = 14), and its offset field sits 12 bytes into it (6 + 12 = 18).
constexpr std::size_t imageAt = 22;
constexpr std::size_t sizeFieldAt = 14;
constexpr std::size_t offsetFieldAt = 18;

TEST(HostileIcon, DeclaredSizes)
{
    const auto file = iconOf(smallBitmap());
    // The bitmap information header starts with its own 4-byte size, so width is at +4 and height
    // at +8.
    const std::size_t widthAt = imageAt + 4;
    const std::size_t heightAt = imageAt + 8; // twice the height
    std::vector<HostileCase> cases;
    for (std::uint64_t size : hostileSizes) {
        const std::string n = std::to_string(size);
        const auto s = std::uint32_t(size);
        Outcome width;
        Outcome height;
        // Only sizes 0 and 1 get a loading outcome. Every other hostile size keeps a
        // default-constructed Outcome.
        switch (size) {
        case 0:
            width = loadsAs(0, 2);
            height = loadsAs(2, 0);
            break;
        case 1:
            // One column: rows of a 1-wide 8-bit image take 4 bytes, as those of a 2-wide one. A
            // doubled height of 1 is a height of 0.
            width = loadsAs(1, 2, {colour(0), colour(2)});
            height = loadsAs(2, 0);
            break;
        default:
            break; // rows beyond the data, sizes over the cap, negative fields
        }
        // The size is put in each case name so a failure names the value that broke.
        cases.push_back({"width " + n, withU32(file, widthAt, s), width});
        cases.push_back({"doubled height " + n, withU32(file, heightAt, s), height});
    }
    // 2^16 x 2^16 is 0 in 32 bits.
    cases.push_back({"65536 x 65536", withU32(withU32(file, widthAt, 65536), heightAt, 131072), refused()});
    // No pixels, but 2^30 rows of no width: done at once.
    cases.push_back(
        {"0 x 968851456", withU32(withU32(file, widthAt, 0), heightAt, 0x737F0000u), loadsAs(0, 968851456)});
    // The five-second limit catches sizes that are accepted but then walked row by row. The second
    // example has 0x737F0000 / 2 = 968851456 rows.
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        expectOutcome(c, decodeIconFile);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
    }
}

TEST(HostileIcon, OffsetsCountsAndIndices)
{
    const auto file = iconOf(smallBitmap());
    IconBitmap twoEntries = smallBitmap();
    // With only two entries, indices 2 and 3 fall outside the table. The expected result shows
    // them loading as opaque black rather than being refused.
    twoEntries.table = {fourColours[0], fourColours[1]};
    twoEntries.coloursUsed = 2;
    IconBitmap noMask = smallBitmap();
    noMask.withMask = false;
    IconBitmap alphaNoMask = smallBitmap();
    alphaNoMask.bitsPerPixel = 32;
    alphaNoMask.table.clear();
    alphaNoMask.coloursUsed = 0;
    alphaNoMask.pixels = {0xFF112233u, 0x00445566u, 0x80778899u, 0x7FAABBCCu};
    alphaNoMask.withMask = false;
    // The image count is the 16-bit field at byte 4 of the file header. Colours used sits 32 bytes
    // into the information header. "One past the end" declares the 22-to-end span plus one byte.
    const std::vector<HostileCase> cases = {
        {"image offset 0 (the file header)", withU32(file, offsetFieldAt, 0), refused()},
        {"image offset 6 (the directory)", withU32(file, offsetFieldAt, 6), refused()},
        {"image offset at the end", withU32(file, offsetFieldAt, std::uint32_t(file.size())), refused()},
        {"image offset 2^32 - 1", withU32(file, offsetFieldAt, 0xFFFFFFFFu), refused()},
        {"image size 0", withU32(file, sizeFieldAt, 0), refused()},
        {"image size one past the end", withU32(file, sizeFieldAt, std::uint32_t(file.size() - imageAt + 1)),
         refused()},
        {"image size 2^32 - 1", withU32(file, sizeFieldAt, 0xFFFFFFFFu), refused()},
        {"65535 images, one in the file", withU16(file, 4, 0xFFFF), refused()},
        {"colours used 2^32 - 1", withU32(file, imageAt + 32, 0xFFFFFFFFu), refused()},
        {"header size 2^32 - 1", withU32(file, imageAt, 0xFFFFFFFFu), refused()},
        {"indices 2 and 3 with 2 entries", iconOf(twoEntries),
         loadsAs(2, 2, {colour(0), colour(1), 0xFF000000u, 0xFF000000u})},
        {"8 bits without the mask", iconOf(noMask), refused()},
        // Alpha stands in for a missing mask; the pixels come out opaque.
        {"32 bits with alpha, without the mask", iconOf(alphaNoMask),
         loadsAs(2, 2, {0xFF112233u, 0xFF445566u, 0xFF778899u, 0xFFAABBCCu})},
    };
    for (const auto& c : cases) {
        expectOutcome(c, decodeIconFile);
    }
}

TEST(HostileIcon, TruncationAtEveryStructuralBoundary)
{
    const auto file = iconOf(smallBitmap());
    // Cut points follow the layout: 14 is mid-entry (6 to 22), 42 is mid information header, 70 is
    // mid table (62 to 78), 82 is mid colour rows (78 to 86), and 90 is mid mask rows (86 to 94).
    const std::vector<HostileCase> cases = {
        {"file header only", cutTo(file, 6), refused()},
        {"half the directory", cutTo(file, 14), refused()},
        {"directory, no image", cutTo(file, imageAt), refused()},
        {"half the information header", cutTo(file, imageAt + 20), refused()},
        {"half the table", cutTo(file, 70), refused()},
        {"one colour row", cutTo(file, 82), refused()},
        {"one mask row", cutTo(file, 90), refused()},
        {"whole", file, loadsAs(2, 2, {colour(0), colour(1), colour(2), colour(3)})},
    };
    for (const auto& c : cases) {
        expectOutcome(c, decodeIconFile);
    }
}

// An 8-bit PCX of 3 x 2 with 4 bytes per line and a palette whose entry i is (i, 255 - i, 7):
// the 128-byte header, the run-length data, the 0C marker and 768 bytes of palette.
PcxFile smallPcx()
{
    PcxFile pcx;
    // The window is inclusive, so xmax 2 and ymax 1 give 3 x 2. Four bytes per line leave one
    // padding byte per line, the trailing 0, which never shows up as a pixel.
    pcx.xmax = 2;
    pcx.ymax = 1;
    pcx.bytesPerLine = 4;
    pcx.lines = {10, 200, 255, 0, 3, 3, 3, 0};
    std::vector<std::uint32_t> palette;
    for (std::uint32_t i = 0; i < 256; ++i) {
        // Red carries the index and green its complement, so each of the 256 entries differs and a
        // wrong lookup shows.
        palette.push_back(i << 16 | (255 - i) << 8 | 7);
    }
    pcx.palette = palette;
    return pcx;
}

std::uint32_t paletteColour(std::uint32_t i)
{
    return 0xFF000000u | i << 16 | (255 - i) << 8 | 7;
}

std::uint32_t grey(std::uint32_t i)
{
    // The expected colour when no palette is read: the index is used as a grey level.
    return 0xFF000000u | i << 16 | i << 8 | i;
}

TEST(HostilePcx, DeclaredSizesAndLineLengths)
{
    const auto file = writePcx(smallPcx());
    const std::vector<std::uint32_t> whole = {paletteColour(10), paletteColour(200), paletteColour(255),
                                              paletteColour(3),  paletteColour(3),   paletteColour(3)};
    // The window fields are signed 16 bits: widths of 2^31 - 1 and more cannot be written.
    const auto window = [&file](std::int16_t xmin, std::int16_t xmax, std::int16_t ymin, std::int16_t ymax) {
        // The window fields are xmin at 4, ymin at 6, xmax at 8 and ymax at 10, with width = xmax
        // - xmin + 1. So (0, -1) gives 0, (0, 32767) gives 32768, and (-32768, 32767) gives 65536.
        return withU16(withU16(withU16(withU16(file, 4, std::uint16_t(xmin)), 8, std::uint16_t(xmax)), 6,
                               std::uint16_t(ymin)),
                       10, std::uint16_t(ymax));
    };
    const std::vector<HostileCase> cases = {
        {"width 0", window(0, -1, 0, 1), refused()},
        {"width 1", window(0, 0, 0, 1), loadsAs(1, 2, {paletteColour(10), paletteColour(3)})},
        {"width 2^15, wider than a line", window(0, 32767, 0, 1), refused()},
        {"width 2^16", window(-32768, 32767, 0, 1), refused()},
        {"width negative", window(32767, -32768, 0, 1), refused()},
        {"height 0", window(0, 2, 0, -1), refused()},
        {"height 1", window(0, 2, 0, 0), loadsAs(3, 1, {whole.begin(), whole.begin() + 3})},
        {"height 2^15, beyond the data", window(0, 2, 0, 32767), refused()},
        {"height 2^16, beyond the data", window(0, 2, -32768, 32767), refused()},
        {"bytes per line 0", withU16(file, 66, 0), refused()},
        {"bytes per line 1", withU16(file, 66, 1), refused()},
        {"bytes per line 2^15", withU16(file, 66, 0x8000), refused()},
        {"bytes per line 2^16 - 1", withU16(file, 66, 0xFFFF), refused()},
        // 65536 x 65536 is 2^32 pixels: 0 in 32 bits.
        {"65536 x 65536, 2^16 - 1 bytes per line", withU16(window(-32768, 32767, -32768, 32767), 66, 0xFFFF),
         refused()},
        {"4 planes",
         [&file] {
             auto out = file;
             // Byte 65 is the plane count. Only the size of the result is pinned down here.
             out[65] = 4;
             return out;
         }(),
         loadsAs(3, 2)},
        {"whole", file, loadsAs(3, 2, whole)},
    };
    for (const auto& c : cases) {
        expectOutcome(c, decodePcx);
    }
}

TEST(HostilePcx, TruncationAndRuns)
{
    const auto file = writePcx(smallPcx());
    // The file ends with a one-byte marker and a 768-byte palette, so 769 bytes back is where the
    // run-length data stops.
    const std::size_t dataEnd = file.size() - 769;
    // The data codes as 0A, C1 C8, C1 FF, 00, C3 03, 00: the run byte C3 is at 6.
    ASSERT_EQ(file.at(128 + 6), 0xC3);
    const std::vector<std::uint32_t> ramp = {grey(10), grey(200), grey(255), grey(3), grey(3), grey(3)};
    const std::vector<HostileCase> cases = {
        {"half the header", cutTo(file, 64), refused()},
        {"header only", cutTo(file, 128), refused()},
        {"one row of data", cutTo(file, 128 + 4), refused()},
        {"image data without a palette", cutTo(file, dataEnd), loadsAs(3, 2, ramp)},
        {"marker and half the palette", cutTo(file, dataEnd + 1 + 384), loadsAs(3, 2, ramp)},
        {"run byte without its value", cutTo(file, 128 + 7), refused()},
        {"run cut short", cutTo(file, 128 + 8), refused()},
    };
    for (const auto& c : cases) {
        expectOutcome(c, decodePcx);
    }
}

} // namespace
