#include "display/scaler/scalerCommon.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace scaling {

namespace {

bool avx2Allowed = true;

} // namespace

Axis makeAxis(std::int64_t pictureLength, std::int64_t destLength)
{
    const std::uint64_t g = std::gcd(std::uint64_t(pictureLength), std::uint64_t(destLength));
    return {std::uint64_t(destLength) / g, std::uint64_t(pictureLength) / g};
}

Cover coverOf(const Axis& axis, std::int64_t i)
{
    const Wide begin = Wide(std::uint64_t(i)) * axis.targetUnit;
    const Wide end = begin + axis.targetUnit;
    Cover cover;
    cover.first = std::int64_t(begin / axis.pictureUnit);
    cover.last = std::int64_t((end - 1) / axis.pictureUnit);
    if (cover.first == cover.last) {
        cover.firstWeight = cover.lastWeight = axis.targetUnit;
    } else {
        cover.firstWeight = std::uint64_t(Wide(cover.first + 1) * axis.pictureUnit - begin);
        cover.lastWeight = std::uint64_t(end - Wide(cover.last) * axis.pictureUnit);
    }
    return cover;
}

Visible visibleRange(std::int64_t origin, std::int64_t length, std::int64_t targetLength)
{
    const __int128 begin = std::max<__int128>(origin, 0);
    const __int128 end = std::min<__int128>(__int128(origin) + length, targetLength);
    return {std::int64_t(begin), std::int64_t(std::max(begin, end))};
}

bool useAvx2()
{
    static const bool present = __builtin_cpu_supports("avx2");
    return present && avx2Allowed;
}

const std::uint8_t* blendTable()
{
    static const std::array<std::uint8_t, 65536> table = [] {
        std::array<std::uint8_t, 65536> t{};
        for (int alpha = 0; alpha < 256; ++alpha) {
            for (int channel = 0; channel < 256; ++channel) {
                t[std::size_t(alpha * 256 + channel)] =
                    blendOverWhite(std::uint8_t(channel), std::uint8_t(alpha));
            }
        }
        return t;
    }();
    return table.data();
}

const std::uint32_t* drawnPictureRow(const DrawablePicture& source, std::int64_t t, std::int64_t from,
                                     std::int64_t count, std::vector<std::uint32_t>& converted)
{
    const std::uint32_t* row = source.pixels + t * std::int64_t(source.width) + from;
    if (source.mode != DrawMode::blendOverWhite) {
        return row;
    }
    std::uint32_t* out = scratch(converted, std::size_t(count));
    const std::uint8_t* blend = blendTable();
    for (std::int64_t i = 0; i < count; ++i) {
        out[i] = drawnColour(DrawMode::blendOverWhite, blend, row[i]);
    }
    return out;
}

} // namespace scaling

void setScalerAvx2Allowed(bool allowed)
{
    scaling::avx2Allowed = allowed;
}
