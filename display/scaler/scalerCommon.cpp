#include "display/scaler/scalerCommon.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <immintrin.h>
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

// The memory the system reports it can give without swapping, in bytes; 0 when it does not say.
std::uint64_t availableMemory()
{
    std::FILE* file = std::fopen("/proc/meminfo", "re");
    if (file == nullptr) {
        return 0;
    }
    char line[256];
    std::uint64_t kilobytes = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long value = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &value) == 1) {
            kilobytes = value;
            break;
        }
    }
    std::fclose(file);
    return kilobytes * 1024;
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

namespace {

// The blend over white in integers: for each alpha a, a multiplier m and an offset b such that
// (c * m + b) >> 24 equals blendOverWhite(c, a) for every channel value c. They are found, and
// checked for all 256 values of c, once: for each alpha the exact results T(c) bound b to
// [T(c) 2^24 - c m, (T(c) + 1) 2^24 - c m), and the multiplier nearest to a / 255 in units of 2^-24
// (or one close to it) leaves that range open. The largest c * m + b, 255 * 2^24 - 1 < 2^32 for every
// alpha, fits an unsigned 32-bit lane.
struct BlendCoefficients {
    std::array<std::uint32_t, 256> multiplier{};
    std::array<std::uint32_t, 256> offset{};
    bool exact = true; // every alpha has its pair (else the rows go through the table)
};

const BlendCoefficients& blendCoefficients()
{
    static const BlendCoefficients coefficients = [] {
        BlendCoefficients k;
        constexpr std::int64_t one = std::int64_t(1) << 24;
        for (int alpha = 0; alpha < 256; ++alpha) {
            const std::int64_t nearest = std::int64_t(double(alpha) / 255.0 * double(one) + 0.5);
            bool found = false;
            for (std::int64_t step = 0; step <= 128 && !found; ++step) {
                for (const std::int64_t m : {nearest - step, nearest + step}) {
                    std::int64_t low = 0;
                    std::int64_t high = INT64_MAX;
                    for (int c = 0; c < 256; ++c) {
                        const std::int64_t exact = blendOverWhite(std::uint8_t(c), std::uint8_t(alpha));
                        low = std::max(low, exact * one - c * m);
                        high = std::min(high, (exact + 1) * one - c * m);
                    }
                    if (m >= 0 && low < high && 255 * m + low <= 0xFFFFFFFFll) {
                        k.multiplier[std::size_t(alpha)] = std::uint32_t(m);
                        k.offset[std::size_t(alpha)] = std::uint32_t(low);
                        found = true;
                        break;
                    }
                }
            }
            k.exact = k.exact && found;
        }
        return k;
    }();
    return coefficients;
}

// The channel at Shift of eight pixels, (c * m + b) >> 24, back in its place.
template <int Shift>
__attribute__((target("avx2"))) inline __m256i blendedChannelAvx2(__m256i words, __m256i m, __m256i b)
{
    const __m256i c = _mm256_and_si256(_mm256_srli_epi32(words, Shift), _mm256_set1_epi32(0xFF));
    return _mm256_slli_epi32(_mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(c, m), b), 24), Shift);
}

// Eight pixels a step; a step whose pixels are all opaque is copied. Returns the pixels done.
__attribute__((target("avx2"))) std::int64_t blendRowAvx2(const std::uint32_t* row, std::int64_t count,
                                                          std::uint32_t* out, const BlendCoefficients& k)
{
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    const auto* multipliers = reinterpret_cast<const int*>(k.multiplier.data());
    const auto* offsets = reinterpret_cast<const int*>(k.offset.data());
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
        const __m256i alpha = _mm256_srli_epi32(words, 24);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, byte)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), words);
            continue;
        }
        const __m256i m = _mm256_i32gather_epi32(multipliers, alpha, 4);
        const __m256i b = _mm256_i32gather_epi32(offsets, alpha, 4);
        const __m256i blended = _mm256_or_si256(
            _mm256_or_si256(blendedChannelAvx2<0>(words, m, b), blendedChannelAvx2<8>(words, m, b)),
            _mm256_or_si256(blendedChannelAvx2<16>(words, m, b), opaque));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), blended);
    }
    return i;
}

} // namespace

// Covered words (see drawnPictureRow): 0 where the mask is set, the colour with alpha 0xFF elsewhere.
VISTREL_AVX2_CLONES void coverRow(const std::uint32_t* row, const std::uint8_t* mask, std::int64_t count,
                                  std::uint32_t* out)
{
    if (mask == nullptr) {
        // The words carry the mask already: alpha 0 is transparent.
        for (std::int64_t i = 0; i < count; ++i) {
            out[i] = row[i] >> 24 == 0 ? 0u : row[i] | 0xFF000000u;
        }
        return;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        out[i] = mask[i] != 0 ? 0u : row[i] | 0xFF000000u;
    }
}

void blendRowOverWhite(const std::uint32_t* row, std::int64_t count, std::uint32_t* out)
{
    std::int64_t i = 0;
    const BlendCoefficients& k = blendCoefficients();
    if (useAvx2() && k.exact) {
        i = blendRowAvx2(row, count, out, k);
    }
    const std::uint8_t* blend = blendTable();
    for (; i < count; ++i) {
        out[i] = drawnColour(DrawMode::blendOverWhite, blend, row[i]);
    }
}

const std::uint32_t* drawnPictureRow(const DrawablePicture& source, std::int64_t t, std::int64_t from,
                                     std::int64_t count, std::vector<std::uint32_t>& converted)
{
    const std::int64_t start = t * std::int64_t(source.width) + from;
    const std::uint32_t* row = source.pixels + start;
    if (source.mode == DrawMode::opaque) {
        return row;
    }
    if (source.mode == DrawMode::masked && source.mask == nullptr) {
        return row; // covered words already
    }
    std::uint32_t* out = scratch(converted, std::size_t(count));
    if (source.mode == DrawMode::masked) {
        coverRow(row, source.mask + start, count, out);
    } else {
        blendRowOverWhite(row, count, out);
    }
    return out;
}

} // namespace scaling

void setScalerAvx2Allowed(bool allowed)
{
    scaling::avx2Allowed = allowed;
}
