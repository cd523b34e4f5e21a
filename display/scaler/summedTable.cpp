#include "display/scaler/summedTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <immintrin.h>
#include <sys/mman.h>

namespace scaling {

namespace {

// Pictures below this many pixels are read fast enough directly (about 1 ms for 4 megapixels); tests
// lower it to check the table on small pictures.
std::int64_t minimumPixels = std::int64_t(1) << 22;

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

// One pixel's bytes (blue, green, red, alpha) as four 32-bit lanes, alpha cleared.
inline __m128i channelLanes(std::uint32_t pixel)
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(pixel & 0xFFFFFFu)), zero), zero);
}

// Row y + 1 of the table from row y and picture row y: S(x + 1, y + 1) = S(x + 1, y) + the sums of the
// row's first x + 1 pixels. Each store writes four words, the fourth landing on the next corner's first
// word, which the next store (or, after a row's last corner, the next row's zeroed first corner, or
// after the table's last corner the spare word at its end) writes again.
void buildRow(const std::uint32_t* pixels, std::int64_t width, DrawMode mode, const std::uint8_t* blend,
              const std::uint32_t* above, std::uint32_t* row)
{
    row[0] = row[1] = row[2] = 0;
    __m128i running = _mm_setzero_si128();
    for (std::int64_t x = 0; x < width; ++x) {
        running = _mm_add_epi32(running, channelLanes(drawnColour(mode, blend, pixels[x])));
        const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + 3 * (x + 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * (x + 1)), _mm_add_epi32(up, running));
    }
}

// The corner columns and coefficients of one target column along an axis (see summedTable.h), and
// the same for rows.
struct Corners {
    std::int64_t at[4];
    std::uint32_t coefficient[4]; // -wA, wA - d, d - wB, wB, wrapping
    std::uint32_t weight[3];      // wA, d, wB
};

Corners cornersOf(const Cover& cover, std::uint64_t pictureUnit)
{
    const bool single = cover.first == cover.last;
    const auto wA = std::uint32_t(cover.firstWeight);
    const auto d = std::uint32_t(pictureUnit);
    const std::uint32_t wB = single ? 0 : std::uint32_t(cover.lastWeight);
    const std::int64_t c1 = cover.first + 1;
    return {{cover.first, c1, std::max(cover.last, c1), std::max(cover.last + 1, c1)},
            {0u - wA, wA - d, d - wB, wB},
            {wA, d, wB}};
}

// u(r) of every visible target column for table row `words` (see summedTable.h), four lanes per
// column; columns holds per target column its four corner word offsets then four coefficients.
// Written once in plain vector arithmetic and built twice, so that the AVX2 build multiplies with
// pmulld and the baseline one with SSE2.
typedef std::uint32_t WordLanes __attribute__((vector_size(16)));

inline __attribute__((always_inline)) void sumsAcrossBody(const std::uint32_t* words,
                                                          const std::uint32_t* columns, std::int64_t count,
                                                          std::uint32_t* sums)
{
    // Corners a few columns ahead are asked for early: the loads miss the caches, each column a line
    // of its own, and the table is read in steps the processor's own prefetching does not follow far.
    constexpr std::int64_t ahead = 8;
    for (std::int64_t k = 0; k < count; ++k) {
        const std::uint32_t* column = columns + 8 * k;
        if (k + ahead < count) {
            __builtin_prefetch(words + column[8 * ahead], 0, 3);
        }
        WordLanes total = {0, 0, 0, 0};
        for (int m = 0; m < 4; ++m) {
            WordLanes corner;
            std::memcpy(&corner, words + column[m], sizeof corner);
            total += corner * column[4 + m];
        }
        std::memcpy(sums + 4 * k, &total, sizeof total);
    }
}

void sumsAcrossSse2(const std::uint32_t* words, const std::uint32_t* columns, std::int64_t count,
                    std::uint32_t* sums)
{
    sumsAcrossBody(words, columns, count, sums);
}

__attribute__((target("avx2"))) void sumsAcrossAvx2(const std::uint32_t* words, const std::uint32_t* columns,
                                                    std::int64_t count, std::uint32_t* sums)
{
    sumsAcrossBody(words, columns, count, sums);
}

// Lanes 0 and 2 (even) or 1 and 3 (odd, shifted down) of a band's sums times its weight, in 64 bits.
inline __m128i weighed(__m128i band, __m128i weight)
{
    return _mm_mul_epu32(band, weight);
}

// The three bands of each target column weighed together in 64 bits and divided: the pixels.
void finishRow(const std::uint32_t* u0, const std::uint32_t* u1, const std::uint32_t* u2,
               const std::uint32_t* u3, const Corners& rows, double inverseTotal, std::int64_t count,
               std::uint32_t* out)
{
    const __m128i wA = _mm_set1_epi32(int(rows.weight[0]));
    const __m128i d = _mm_set1_epi32(int(rows.weight[1]));
    const __m128i wB = _mm_set1_epi32(int(rows.weight[2]));
    // Doubles from 64-bit integers below 2^52: the integer's bits under the exponent of 2^52, less 2^52.
    const __m128i magicBits = _mm_set1_epi64x(0x4330000000000000);
    const __m128d magic = _mm_set1_pd(4503599627370496.0);
    const __m128d inverse = _mm_set1_pd(inverseTotal);
    const __m128d offset = _mm_set1_pd(roundingOffset);
    auto quotients = [&](__m128i sums) {
        const __m128d value = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(sums, magicBits)), magic);
        return _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(value, inverse), offset));
    };
    for (std::int64_t k = 0; k < count; ++k) {
        auto load = [k](const std::uint32_t* u) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 4 * k));
        };
        const __m128i a = load(u0);
        const __m128i b = load(u1);
        const __m128i c = load(u2);
        const __m128i e = load(u3);
        const __m128i band0 = _mm_sub_epi32(b, a);
        const __m128i band1 = _mm_sub_epi32(c, b);
        const __m128i band2 = _mm_sub_epi32(e, c);
        const __m128i even =
            _mm_add_epi64(_mm_add_epi64(weighed(band0, wA), weighed(band1, d)), weighed(band2, wB));
        const __m128i odd = _mm_add_epi64(
            _mm_add_epi64(weighed(_mm_srli_epi64(band0, 32), wA), weighed(_mm_srli_epi64(band1, 32), d)),
            weighed(_mm_srli_epi64(band2, 32), wB));
        // Blue and red from the even lanes, green (and the unused fourth) from the odd ones.
        const __m128i q = _mm_unpacklo_epi32(quotients(even), quotients(odd));
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(q, q), q);
        out[k] = std::uint32_t(_mm_cvtsi128_si32(packed)) | 0xFF000000u;
    }
}

bool factorServed(const DrawablePicture& source, const Placement& at)
{
    return source.mode != DrawMode::masked && at.destWidth * 16 <= source.width &&
           at.destHeight * 16 <= source.height;
}

// 255 * px * (rows in the middle band + 1) < 2^32 (the bands are exact in 32 bits), and the weights
// fit the 32-bit multiplies.
bool sumsFit(const DrawablePicture& source, const Placement& at)
{
    const Axis axisX = makeAxis(source.width, at.destWidth);
    const Axis axisY = makeAxis(source.height, at.destHeight);
    const Wide bandRows = axisY.targetUnit / axisY.pictureUnit + 2;
    return Wide(255) * axisX.targetUnit * bandRows <= 0xFFFFFFFFu && axisX.targetUnit <= 0xFFFFFFFFu &&
           axisY.targetUnit <= 0xFFFFFFFFu;
}

} // namespace

std::size_t summedTableBytes(const DrawablePicture& source)
{
    const std::uint64_t corners = std::uint64_t(source.width + 1) * std::uint64_t(source.height + 1);
    return std::size_t(3 * corners + 1) * 4;
}

std::unique_ptr<SummedTable> SummedTable::build(const DrawablePicture& source)
{
    const std::int64_t rowWords = 3 * (std::int64_t(source.width) + 1);
    const std::size_t words = summedTableBytes(source) / 4;
    // Pages of its own, given back whole when the picture goes. Not asked for in large pages: on the
    // virtual machines measured, faulting them in made the build seven times slower.
    void* block = mmap(nullptr, words * 4, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        return nullptr;
    }
    auto* table = static_cast<std::uint32_t*>(block);
    std::fill(table, table + rowWords + 1, 0u);
    const std::uint8_t* blend = blendTable();
    for (std::int64_t y = 0; y < source.height; ++y) {
        buildRow(source.pixels + y * std::int64_t(source.width), source.width, source.mode, blend,
                 table + y * rowWords, table + (y + 1) * rowWords);
    }
    return std::unique_ptr<SummedTable>(new SummedTable(table, words, source.width, source.height));
}

SummedTable::~SummedTable()
{
    munmap(data_, words_ * 4);
}

const SummedTable* summedTableFor(const DrawablePicture& source, const Placement& at)
{
    if (!factorServed(source, at) || !sumsFit(source, at)) {
        return nullptr;
    }
    return summedTableOf(source);
}

const SummedTable* summedTableOf(const DrawablePicture& source)
{
    if (source.cache == nullptr || source.mode == DrawMode::masked ||
        std::int64_t(source.width) * source.height < minimumPixels) {
        return nullptr;
    }
    DrawingCacheSlot& slot = *source.cache;
    if (!slot.tried) {
        slot.tried = true;
        // Within four times the picture's own memory, and only with as much again left over.
        const std::size_t bytes = summedTableBytes(source);
        if (bytes <= 16 * std::uint64_t(source.width) * std::uint64_t(source.height) &&
            availableMemory() >= 2 * std::uint64_t(bytes)) {
            slot.value = SummedTable::build(source);
        }
    }
    return dynamic_cast<const SummedTable*>(slot.value.get());
}

void drawFromSummedTable(const SummedTable& table, PixelTarget target, const Placement& at, Scratch& buffers)
{
    const Axis axisX = makeAxis(table.width(), at.destWidth);
    const Axis axisY = makeAxis(table.height(), at.destHeight);
    const std::int64_t count = at.xs.end - at.xs.begin;
    std::uint32_t* columns = scratch(buffers.tableColumns, std::size_t(8 * count));
    forEachVisibleColumn(axisX, at, [&](std::int64_t k, const Cover& cover) {
        const Corners corners = cornersOf(cover, axisX.pictureUnit);
        for (int m = 0; m < 4; ++m) {
            columns[8 * k + m] = std::uint32_t(3 * corners.at[m]);
            columns[8 * k + 4 + m] = corners.coefficient[m];
        }
    });
    // u of up to four table rows, kept by row: the next target row's top corners are usually this
    // one's bottom corners.
    std::uint32_t* kept = scratch(buffers.tableRows, std::size_t(16 * count));
    std::int64_t keptRow[4] = {-1, -1, -1, -1};
    const bool avx2 = useAvx2();
    auto sumsOf = [&](std::int64_t r, const std::int64_t* needed) -> const std::uint32_t* {
        int free = -1;
        for (int slot = 0; slot < 4; ++slot) {
            if (keptRow[slot] == r) {
                return kept + slot * 4 * count;
            }
            if (free < 0 && std::find(needed, needed + 4, keptRow[slot]) == needed + 4) {
                free = slot;
            }
        }
        keptRow[free] = r;
        std::uint32_t* sums = kept + free * 4 * count;
        const std::uint32_t* words = table.words() + r * table.rowWords();
        if (avx2) {
            sumsAcrossAvx2(words, columns, count, sums);
        } else {
            sumsAcrossSse2(words, columns, count, sums);
        }
        return sums;
    };
    const double inverseTotal = 1.0 / double(axisX.targetUnit * axisY.targetUnit);
    forEachTargetRow(target, at, axisY, [&](const Cover& rows, std::uint32_t* out) {
        const Corners corners = cornersOf(rows, axisY.pictureUnit);
        // Where a band's weight equals the whole rows' (the box edge on a pixel edge), its inner
        // corner row drops out: wA (u1 - u0) + d (u2 - u1) = d (u2 - u0) when wA = d. Such a row is
        // not read, and the neighbouring band takes its place.
        const bool topWhole = corners.weight[0] == corners.weight[1];
        const bool bottomWhole = corners.weight[2] == corners.weight[1];
        const std::uint32_t* u[4];
        u[0] = sumsOf(corners.at[0], corners.at);
        u[3] = sumsOf(corners.at[3], corners.at);
        u[1] = topWhole ? u[0] : sumsOf(corners.at[1], corners.at);
        u[2] = bottomWhole ? u[3] : sumsOf(corners.at[2], corners.at);
        finishRow(u[0], u[1], u[2], u[3], corners, inverseTotal, count, out);
    });
}

} // namespace scaling

void setSummedTableMinimumPixels(std::int64_t pixels)
{
    scaling::minimumPixels = pixels;
}

std::size_t prepareSummedTable(const DrawablePicture& source)
{
    const scaling::SummedTable* table = scaling::summedTableOf(source);
    return table == nullptr ? 0 : table->bytes();
}
