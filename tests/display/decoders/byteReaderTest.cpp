/*
 * Checks ByteReader over six bytes: multi-byte reads are little-endian, a read past the end yields
 * nothing and leaves the position unchanged, and whole blocks from take<N> expose fields at fixed
 * offsets through u8At, u16At and u32At.
 */
#include "display/decoders/byteReader.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

const std::vector<std::uint8_t> sixBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0xF6};

} // namespace

TEST(ByteReader, ReadsLittleEndianAndRefusesWhatIsNotThereWithoutMoving)
{
    ByteReader reader(sixBytes);
    EXPECT_EQ(reader.u32(), 0x04030201u);
    // At position 4 only two bytes remain, so this read fails and pos() stays 4.
    EXPECT_EQ(reader.u32(), std::nullopt);
    EXPECT_EQ(reader.pos(), 4u);
    EXPECT_EQ(reader.i16(), std::int16_t(0xF605));
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.u8(), std::nullopt);
    EXPECT_FALSE(reader.skip(1));
    EXPECT_FALSE(reader.seek(7));
    EXPECT_EQ(reader.pos(), 6u);
    EXPECT_TRUE(reader.seek(6));
    EXPECT_EQ(reader.take(0)->size(), 0u);
}

TEST(ByteReader, FixedBlocksAreWholeOrNothingAndTheirFieldsReadInPlace)
{
    ByteReader reader(sixBytes);
    EXPECT_FALSE(reader.take<7>());
    EXPECT_EQ(reader.pos(), 0u);
    const auto block = reader.take<6>();
    ASSERT_TRUE(block);
    EXPECT_EQ(reader.pos(), 6u);
    EXPECT_EQ(u8At<5>(*block), 0xF6);
    EXPECT_EQ(u16At<4>(*block), 0xF605);
    EXPECT_EQ(u32At<2>(*block), 0xF6050403u);
    EXPECT_FALSE(reader.take<1>());
}
