#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Bounded little-endian reads from a file held in memory. Every read says whether the bytes were
// there, and none can be ignored; pos never passes the end, so size - pos cannot wrap. Fields at
// fixed offsets are read from a block of fixed size (take<count>()), where the compiler checks them.
class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    std::size_t pos() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    bool atEnd() const { return pos_ == bytes_.size(); }

    // Moves to an absolute offset; false (and no move) beyond the end.
    [[nodiscard]] bool seek(std::uint64_t offset)
    {
        if (offset > bytes_.size()) {
            return false;
        }
        pos_ = std::size_t(offset);
        return true;
    }
    [[nodiscard]] bool skip(std::uint64_t count)
    {
        if (count > remaining()) {
            return false;
        }
        pos_ += std::size_t(count);
        return true;
    }

    // The next count bytes, consumed; nothing (and nothing consumed) when fewer remain.
    [[nodiscard]] std::optional<std::span<const std::uint8_t>> take(std::uint64_t count)
    {
        if (count > remaining()) {
            return std::nullopt;
        }
        auto part = bytes_.subspan(pos_, std::size_t(count));
        pos_ += std::size_t(count);
        return part;
    }
    // The same for a count known when compiling: a block whose fields u8At, u16At and u32At read.
    template <std::size_t count> [[nodiscard]] std::optional<std::span<const std::uint8_t, count>> take()
    {
        if (count > remaining()) {
            return std::nullopt;
        }
        auto part = bytes_.subspan(pos_).first<count>();
        pos_ += count;
        return part;
    }

    [[nodiscard]] std::optional<std::uint8_t> u8()
    {
        if (remaining() < 1) {
            return std::nullopt;
        }
        return bytes_[pos_++];
    }
    [[nodiscard]] std::optional<std::uint16_t> u16()
    {
        if (remaining() < 2) {
            return std::nullopt;
        }
        const std::uint16_t value = std::uint16_t(bytes_[pos_] | bytes_[pos_ + 1] << 8);
        pos_ += 2;
        return value;
    }
    [[nodiscard]] std::optional<std::uint32_t> u32()
    {
        if (remaining() < 4) {
            return std::nullopt;
        }
        const std::uint32_t value = std::uint32_t(bytes_[pos_]) | std::uint32_t(bytes_[pos_ + 1]) << 8 |
                                    std::uint32_t(bytes_[pos_ + 2]) << 16 |
                                    std::uint32_t(bytes_[pos_ + 3]) << 24;
        pos_ += 4;
        return value;
    }
    [[nodiscard]] std::optional<std::int16_t> i16()
    {
        auto value = u16();
        return value ? std::optional<std::int16_t>(std::int16_t(*value)) : std::nullopt;
    }
    [[nodiscard]] std::optional<std::int32_t> i32()
    {
        auto value = u32();
        return value ? std::optional<std::int32_t>(std::int32_t(*value)) : std::nullopt;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Little-endian fields at fixed offsets of a block from take<count>(): a field that would pass the
// block's end does not compile.
template <std::size_t at, std::size_t count> std::uint8_t u8At(std::span<const std::uint8_t, count> block)
{
    static_assert(at < count, "the field lies beyond the block");
    return block[at];
}
template <std::size_t at, std::size_t count> std::uint16_t u16At(std::span<const std::uint8_t, count> block)
{
    static_assert(at + 2 <= count, "the field lies beyond the block");
    return std::uint16_t(block[at] | block[at + 1] << 8);
}
template <std::size_t at, std::size_t count> std::uint32_t u32At(std::span<const std::uint8_t, count> block)
{
    static_assert(at + 4 <= count, "the field lies beyond the block");
    return std::uint32_t(block[at]) | std::uint32_t(block[at + 1]) << 8 | std::uint32_t(block[at + 2]) << 16 |
           std::uint32_t(block[at + 3]) << 24;
}
// The same for a big-endian field (PNG's lengths and sizes).
template <std::size_t at, std::size_t count>
std::uint32_t u32BigEndianAt(std::span<const std::uint8_t, count> block)
{
    static_assert(at + 4 <= count, "the field lies beyond the block");
    return std::uint32_t(block[at]) << 24 | std::uint32_t(block[at + 1]) << 16 |
           std::uint32_t(block[at + 2]) << 8 | std::uint32_t(block[at + 3]);
}
