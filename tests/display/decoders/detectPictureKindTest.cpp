/*
 * Tests detectPictureKind against a table of 8-byte file heads, each with the kind it must give or
 * none. The accepted signatures are listed with their near misses: a byte off by one, case
 * changed, bytes swapped, or a little-endian word read the other way. One test also pads each head
 * to 300 bytes to show that later bytes never change the answer. The other cuts each head to every
 * length from 0 to 7 and expects no kind at all.
 */
#include "display/decoders/decoders.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

// One row of the table: a label for SCOPED_TRACE, the first bytes of a file and the answer
// expected for them.
struct DetectCase {
    const char* name;
    // Exactly 8 bytes, checked at the start of the first test. The second test slices this vector
    // up to 8 bytes, so a shorter entry would read past its end.
    std::vector<std::uint8_t> head;
    // nullopt means the head must match no kind. For example, the icon head {0, 0, 1, 0, 0, 0, 16,
    // 16} has an image count of 0 in bytes 4 and 5 and is rejected.
    std::optional<PictureKind> kind;
};

// Every signature with the bytes after it varied, and its near misses: each checked byte one step
// off, swapped, in the other case, or a 16-bit word read the wrong way round. The signatures begin
// with different bytes (42, FF, 89, 00, 47, 0A), and the two that share one part on a word (Icon and
// Cursor) or a byte (Pcx8 and Pcx1), so a near miss of one kind must not be taken for another either.
const DetectCase detectCases[] = {
    {"BMP", {'B', 'M', 0, 0, 0, 0, 0, 0}, PictureKind::Bmp},
    {"BMP, any bytes after", {'B', 'M', 0xFF, 0xD8, 0x89, 0x50, 0xFF, 0xFF}, PictureKind::Bmp},
    {"BMP one off in the second byte", {'B', 'N', 0, 0, 0, 0, 0, 0}, std::nullopt},
    {"BMP one off in the first byte", {'C', 'M', 0, 0, 0, 0, 0, 0}, std::nullopt},
    {"BMP in lower case", {'b', 'm', 0, 0, 0, 0, 0, 0}, std::nullopt},
    {"BMP swapped", {'M', 'B', 0, 0, 0, 0, 0, 0}, std::nullopt},

    {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F'}, PictureKind::Jpeg},
    {"JPEG, zeros after", {0xFF, 0xD8, 0, 0, 0, 0, 0, 0}, PictureKind::Jpeg},
    {"JPEG end marker", {0xFF, 0xD9, 0xFF, 0xE0, 0, 0, 0, 0}, std::nullopt},
    {"JPEG one off in the first byte", {0xFE, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0}, std::nullopt},
    {"JPEG swapped", {0xD8, 0xFF, 0xFF, 0xE0, 0, 0, 0, 0}, std::nullopt},

    {"PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, PictureKind::Png},
    {"PNG, only four bytes checked", {0x89, 'P', 'N', 'G', 0, 0, 0, 0}, PictureKind::Png},
    {"PNG one off in byte 0", {0x88, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, std::nullopt},
    {"PNG without its high bit", {0x09, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, std::nullopt},
    {"PNG one off in byte 1", {0x89, 'Q', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, std::nullopt},
    {"PNG one off in byte 2", {0x89, 'P', 'O', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, std::nullopt},
    {"PNG one off in byte 3", {0x89, 'P', 'N', 'F', 0x0D, 0x0A, 0x1A, 0x0A}, std::nullopt},
    {"PNG in lower case", {0x89, 'p', 'n', 'g', 0x0D, 0x0A, 0x1A, 0x0A}, std::nullopt},

    {"icon", {0, 0, 1, 0, 1, 0, 16, 16}, PictureKind::Icon},
    {"icon, count in the high byte", {0, 0, 1, 0, 0, 1, 0, 0}, PictureKind::Icon},
    {"icon, largest count", {0, 0, 1, 0, 0xFF, 0xFF, 0, 0}, PictureKind::Icon},
    {"icon with no images", {0, 0, 1, 0, 0, 0, 16, 16}, std::nullopt},
    {"icon, reserved word 1", {1, 0, 1, 0, 1, 0, 16, 16}, std::nullopt},
    {"icon, reserved word 256", {0, 1, 1, 0, 1, 0, 16, 16}, std::nullopt},
    {"icon, type word 256", {0, 0, 0, 1, 1, 0, 16, 16}, std::nullopt},
    {"icon, type word 257", {0, 0, 1, 1, 1, 0, 16, 16}, std::nullopt},
    {"type word 0", {0, 0, 0, 0, 1, 0, 16, 16}, std::nullopt},
    {"type word 3", {0, 0, 3, 0, 1, 0, 16, 16}, std::nullopt},

    {"cursor", {0, 0, 2, 0, 1, 0, 32, 32}, PictureKind::Cursor},
    {"cursor, count 0x8000", {0, 0, 2, 0, 0, 0x80, 32, 32}, PictureKind::Cursor},
    {"cursor with no images", {0, 0, 2, 0, 0, 0, 32, 32}, std::nullopt},
    {"cursor, type word 512", {0, 0, 0, 2, 1, 0, 32, 32}, std::nullopt},
    {"cursor, reserved word 2", {2, 0, 2, 0, 1, 0, 32, 32}, std::nullopt},

    {"GIF87a", {'G', 'I', 'F', '8', '7', 'a', 10, 0}, PictureKind::Gif},
    {"GIF89a", {'G', 'I', 'F', '8', '9', 'a', 10, 0}, PictureKind::Gif},
    {"GIF88a", {'G', 'I', 'F', '8', '8', 'a', 10, 0}, std::nullopt},
    {"GIF86a", {'G', 'I', 'F', '8', '6', 'a', 10, 0}, std::nullopt},
    {"GIF8:a", {'G', 'I', 'F', '8', ':', 'a', 10, 0}, std::nullopt},
    {"GIF87b", {'G', 'I', 'F', '8', '7', 'b', 10, 0}, std::nullopt},
    {"GIF89`", {'G', 'I', 'F', '8', '9', '`', 10, 0}, std::nullopt},
    {"GIF87A", {'G', 'I', 'F', '8', '7', 'A', 10, 0}, std::nullopt},
    {"GIF97a", {'G', 'I', 'F', '9', '7', 'a', 10, 0}, std::nullopt},
    {"GIF77a", {'G', 'I', 'F', '7', '7', 'a', 10, 0}, std::nullopt},
    {"GIG89a", {'G', 'I', 'G', '8', '9', 'a', 10, 0}, std::nullopt},
    {"GJF89a", {'G', 'J', 'F', '8', '9', 'a', 10, 0}, std::nullopt},
    {"HIF89a", {'H', 'I', 'F', '8', '9', 'a', 10, 0}, std::nullopt},
    {"gif89a", {'g', 'i', 'f', '8', '9', 'a', 10, 0}, std::nullopt},

    {"PCX 8-bit, version 5", {0x0A, 5, 1, 8, 0, 0, 0, 0}, PictureKind::Pcx8},
    {"PCX 8-bit, version 0", {0x0A, 0, 1, 8, 0, 0, 0, 0}, PictureKind::Pcx8},
    {"PCX 8-bit, version 3", {0x0A, 3, 1, 8, 0, 0, 0, 0}, PictureKind::Pcx8},
    {"PCX 8-bit, version 6", {0x0A, 6, 1, 8, 0, 0, 0, 0}, std::nullopt},
    {"PCX 8-bit, version 255", {0x0A, 0xFF, 1, 8, 0, 0, 0, 0}, std::nullopt},
    {"PCX 8-bit, not run-length", {0x0A, 5, 0, 8, 0, 0, 0, 0}, std::nullopt},
    {"PCX 8-bit, encoding 2", {0x0A, 5, 2, 8, 0, 0, 0, 0}, std::nullopt},
    {"PCX 7 bits", {0x0A, 5, 1, 7, 0, 0, 0, 0}, std::nullopt},
    {"PCX 9 bits", {0x0A, 5, 1, 9, 0, 0, 0, 0}, std::nullopt},
    {"PCX 8-bit, manufacturer 0B", {0x0B, 5, 1, 8, 0, 0, 0, 0}, std::nullopt},
    {"PCX 8-bit, manufacturer 09", {0x09, 5, 1, 8, 0, 0, 0, 0}, std::nullopt},

    {"PCX 1-bit", {0x0A, 3, 1, 1, 0, 0, 0, 0}, PictureKind::Pcx1},
    {"PCX 1-bit, version 2", {0x0A, 2, 1, 1, 0, 0, 0, 0}, std::nullopt},
    {"PCX 1-bit, version 4", {0x0A, 4, 1, 1, 0, 0, 0, 0}, std::nullopt},
    {"PCX 1-bit, version 5", {0x0A, 5, 1, 1, 0, 0, 0, 0}, std::nullopt},
    {"PCX 1-bit, not run-length", {0x0A, 3, 0, 1, 0, 0, 0, 0}, std::nullopt},
    {"PCX 0 bits", {0x0A, 3, 1, 0, 0, 0, 0, 0}, std::nullopt},
    {"PCX 2 bits", {0x0A, 3, 1, 2, 0, 0, 0, 0}, std::nullopt},
    {"PCX 1-bit, manufacturer 0B", {0x0B, 3, 1, 1, 0, 0, 0, 0}, std::nullopt},

    {"all zeros", {0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
    {"all FF", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
    {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o'}, std::nullopt},
};

} // namespace

// Each row is checked twice, alone and padded, against the same expected kind.
TEST(DetectPictureKind, EachRuleAndItsNearMisses)
{
    for (const DetectCase& c : detectCases) {
        SCOPED_TRACE(c.name);
        // An ASSERT stops the row at once if an entry has the wrong length, before later checks
        // can misread it.
        ASSERT_EQ(c.head.size(), 8u);
        // "PNG, only four bytes checked" expects Png with zeros after 89 'P' 'N' 'G'. Bytes 4 to 7
        // must therefore play no part in the PNG rule.
        EXPECT_EQ(detectPictureKind(c.head), c.kind);
        // The first 8 bytes decide alone, whatever follows them.
        std::vector<std::uint8_t> file = c.head;
        // 0xA5 fills bytes 8 to 299. A rule that looked past byte 7 would see this filler, and
        // "all zeros" or the icon words could then be matched or rejected differently.
        file.resize(300, 0xA5);
        EXPECT_EQ(detectPictureKind(file), c.kind);
    }
}

// Fewer than 8 bytes are never a picture, even when the signature itself is complete.
TEST(DetectPictureKind, FewerThanEightBytesMatchNothing)
{
    // Every row is cut, including those that must match nothing, so no short head of any kind can
    // produce a match.
    for (const DetectCase& c : detectCases) {
        SCOPED_TRACE(c.name);
        for (std::size_t length = 0; length < 8; ++length) {
            // For the PNG row, lengths 4 to 7 already hold the whole checked signature 89 'P' 'N'
            // 'G'. For the JPEG row, lengths 2 to 7 hold FF D8. Both must still give nullopt,
            // because the length rule comes before any signature.
            const std::vector<std::uint8_t> head(c.head.begin(), c.head.begin() + std::ptrdiff_t(length));
            // The streamed length tells which cut failed, since one row runs eight times under a
            // single trace.
            EXPECT_EQ(detectPictureKind(head), std::nullopt) << length << " bytes";
        }
    }
}
