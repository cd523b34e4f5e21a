#include "display/scaler/summedTable.h"

#include "display/scaler/drawnCopy.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <vector>

namespace scaling {

namespace {

// Pictures below this many pixels are read fast enough directly (about 1 ms for 4 megapixels); tests
// lower it to check the table on small pictures.
std::int64_t minimumPixels = std::int64_t(1) << 22;

// The column sums of one band: band[i] = the sum of byte i (blue, green, red, alpha of picture column
// i / 4) over the band's tableRowStep rows, each at most 255 * tableRowStep < 2^16. The rows are summed
// in registers, so each band word is written once. Written once in plain arithmetic and built twice,
// so that the AVX2 build widens 16 bytes at a time.
inline __attribute__((always_inline)) void sumBandBody(const std::uint8_t* const* rows, std::int64_t lanes,
                                                       std::uint16_t* band)
{
    for (std::int64_t i = 0; i < lanes; ++i) {
        std::uint16_t sum = 0;
        for (std::int64_t r = 0; r < tableRowStep; ++r) {
            sum = std::uint16_t(sum + rows[r][i]);
        }
        band[i] = sum;
    }
}

void sumBandSse2(const std::uint8_t* const* rows, std::int64_t lanes, std::uint16_t* band)
{
    sumBandBody(rows, lanes, band);
}

__attribute__((target("avx2"))) void sumBandAvx2(const std::uint8_t* const* rows, std::int64_t lanes,
                                                 std::uint16_t* band)
{
    sumBandBody(rows, lanes, band);
}

// Table row j + 1 from table row j and the column sums of the band between them: S(x + 1, (j + 1) G) =
// S(x + 1, j G) + the band's sums over its first x + 1 columns. Each store but the row's last writes
// four words, the fourth landing on the next corner's first word, which the next store writes again;
// the last corner's words are written alone, so that a row never writes into the next (the two halves
// of the table are built side by side).
// With four channels (a masked picture's covered words, whose alpha sums are 255 times the covered
// area) every corner is four words and nothing is dropped.
template <int Channels>
void buildGridRow(const std::uint16_t* band, std::int64_t width, const std::uint32_t* above,
                  std::uint32_t* row)
{
    for (int c = 0; c < Channels; ++c) {
        row[c] = 0;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i kept = Channels == 4 ? _mm_set1_epi32(-1) : _mm_setr_epi32(-1, -1, -1, 0); // alpha dropped
    __m128i running = zero;
    // Corner x + 1: the row above's words there plus the running sums.
    auto corner = [&](std::int64_t x) {
        const __m128i sums = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(band + 4 * x));
        running = _mm_add_epi32(running, _mm_and_si128(_mm_unpacklo_epi16(sums, zero), kept));
        return _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(above + Channels * (x + 1))),
                             running);
    };
    std::int64_t x = 0;
    for (; x + 1 < width; ++x) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + Channels * (x + 1)), corner(x));
    }
    if (x < width) {
        std::uint32_t lanes[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), corner(x));
        std::memcpy(row + Channels * (x + 1), lanes, Channels * sizeof(std::uint32_t));
    }
}

// sums (+)= or (-)= lanes, wrapping.
VISTREL_AVX2_CLONES void addLanes(const std::uint32_t* lanes, std::int64_t count, std::uint32_t* sums)
{
    for (std::int64_t i = 0; i < count; ++i) {
        sums[i] += lanes[i];
    }
}

VISTREL_AVX2_CLONES void subtractLanes(const std::uint32_t* lanes, std::int64_t count, std::uint32_t* sums)
{
    for (std::int64_t i = 0; i < count; ++i) {
        sums[i] -= lanes[i];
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
    // Far enough ahead that a memory latency's worth of lines is in flight; the corner pair c0, c1
    // may straddle two lines.
    constexpr std::int64_t ahead = 24;
    for (std::int64_t k = 0; k < count; ++k) {
        const std::uint32_t* column = columns + 8 * k;
        if (k + ahead < count) {
            __builtin_prefetch(words + column[8 * ahead], 0, 3);
            __builtin_prefetch(words + column[8 * ahead + 1] + 3, 0, 3);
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

// The picture rows of one step of u (see drawFromSummedTable) come to at most this many: the nearest
// table row is at most tableRowStep / 2 away, a kept row is used only when nearer, and below the last
// table row the rows down to the picture's bottom edge are fewer than tableRowStep.
constexpr int maxStepRows = int(tableRowStep - 1);

// Pair weights of one target column, per block of 8 picture pixels from its first: the weights of pixels
// (0, 1), (2, 3), (4, 5) and (6, 7), each pair as w0 | w1 << 16, zero past the column's last pixel
// (below 2^15: maxWeightAcross).
void setPairWeights(const Cover& cover, std::uint64_t pictureUnit, std::int64_t blocks, std::uint32_t* out)
{
    auto weight = [&](std::int64_t j) -> std::uint32_t {
        const std::int64_t s = cover.first + j;
        return s > cover.last ? 0 : std::uint32_t(weightOf(cover, s, pictureUnit));
    };
    for (std::int64_t b = 0; b < blocks; ++b) {
        for (int q = 0; q < 4; ++q) {
            out[4 * b + q] = weight(8 * b + 2 * q) | weight(8 * b + 2 * q + 1) << 16;
        }
    }
}

// One step of u: sums = base (+ or -) the picture rows, each summed across with the columns' weights,
// where base is u of table row `words` (sumsAcross) or, with words null, the kept u `from` (which sums
// may be). One pass over the columns, so that the table's corner reads, which wait on memory, overlap
// the rows' arithmetic. The rows (at most maxStepRows) are first added up in 16-bit lanes, byte pairs
// interleaved as pmaddwd takes them (at most 255 * maxStepRows per lane), then weighed once: each
// pmaddwd lane is below 2 * 255 * maxStepRows * 0x7FFF < 2^31, and the sum across, like everything
// added to u, is taken modulo 2^32 (see summedTable.h).
// Where a target row's edge row comes next (u of r2 and r2 + 1 in one pass), edgeSums = sums (+ or -)
// the edge row summed across, in the same pass.
struct TableStep {
    const std::uint32_t* words; // the table row to start from, or null
    const std::uint32_t* from;  // the kept u to start from when words is null
    const std::uint32_t* const* rows;
    int rowCount; // 0 to maxStepRows
    bool subtract;
    std::uint32_t* sums;
    const std::uint32_t* edgeRow; // or null
    bool edgeSubtract;
    std::uint32_t* edgeSums;
};

struct StepColumns {
    const std::uint32_t* corners; // 8 words per column: see sumsAcrossBody
    const ColumnSpan* spans;
    const std::uint32_t* pairWeights; // 4 words per column and block: see setPairWeights
    std::int64_t blocks;
    std::int64_t wholeBlockColumns; // the first columns, whose blocks lie within the rows
    std::int64_t count;
};

template <int Blocks>
__attribute__((target("avx2"))) inline __m256i rowsAcrossAvx2(const std::uint32_t* const* rows, int rowCount,
                                                              std::int64_t first,
                                                              const std::uint32_t* weights)
{
    const __m256i low = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1,
                                         1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i high = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8, -1,
                                          12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    __m256i lows[Blocks];
    __m256i highs[Blocks];
    for (int b = 0; b < Blocks; ++b) {
        lows[b] = _mm256_setzero_si256();
        highs[b] = _mm256_setzero_si256();
    }
    for (int i = 0; i < rowCount; ++i) {
        for (int b = 0; b < Blocks; ++b) {
            const __m256i eight =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[i] + first + 8 * b));
            lows[b] = _mm256_add_epi16(lows[b], _mm256_shuffle_epi8(eight, low));
            highs[b] = _mm256_add_epi16(highs[b], _mm256_shuffle_epi8(eight, high));
        }
    }
    __m256i total = _mm256_setzero_si256();
    for (int b = 0; b < Blocks; ++b) {
        const __m256i pairs =
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 4 * b)));
        total = _mm256_add_epi32(
            total, _mm256_add_epi32(
                       _mm256_madd_epi16(lows[b], _mm256_permutevar8x32_epi32(
                                                      pairs, _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2))),
                       _mm256_madd_epi16(highs[b], _mm256_permutevar8x32_epi32(
                                                       pairs, _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3)))));
    }
    return total; // pixels 0 to 3 of each block in the low half, 4 to 7 in the high one
}

__attribute__((target("avx2"))) inline __m128i cornersAcrossAvx2(const std::uint32_t* words,
                                                                 const std::uint32_t* column)
{
    __m128i total = _mm_setzero_si128();
    for (int m = 0; m < 4; ++m) {
        total = _mm_add_epi32(
            total, _mm_mullo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + column[m])),
                                   _mm_set1_epi32(int(column[4 + m]))));
    }
    return total;
}

template <int Blocks>
__attribute__((target("avx2"))) void tableStepAvx2(const TableStep& step, const StepColumns& columns)
{
    constexpr std::int64_t ahead = 24; // as in sumsAcrossBody
    const std::uint32_t* const words = step.words;
    const std::uint32_t* const* rows = step.rows;
    const int rowCount = step.rowCount;
    const bool subtract = step.subtract;
    std::uint32_t* const sums = step.sums;
    const std::uint32_t* const corners = columns.corners;
    const ColumnSpan* const spans = columns.spans;
    const std::uint32_t* const weights = columns.pairWeights;
    const std::int64_t count = columns.count;
    const std::uint32_t* const edgeRow = step.edgeRow;
    std::int64_t k = 0;
    for (; k + 2 <= columns.wholeBlockColumns; k += 2) {
        __m256i base;
        if (words != nullptr) {
            for (std::int64_t j = k + ahead; j < k + ahead + 2 && j < count; ++j) {
                __builtin_prefetch(words + corners[8 * j], 0, 3);
                __builtin_prefetch(words + corners[8 * j + 1] + 3, 0, 3);
            }
            base = _mm256_setr_m128i(cornersAcrossAvx2(words, corners + 8 * k),
                                     cornersAcrossAvx2(words, corners + 8 * k + 8));
        } else {
            base = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step.from + 4 * k));
        }
        __m256i value = base;
        if (rowCount > 0) {
            const __m256i first =
                rowsAcrossAvx2<Blocks>(rows, rowCount, spans[k].first, weights + 4 * Blocks * k);
            const __m256i second =
                rowsAcrossAvx2<Blocks>(rows, rowCount, spans[k + 1].first, weights + 4 * Blocks * (k + 1));
            const __m256i across = _mm256_add_epi32(_mm256_permute2x128_si256(first, second, 0x20),
                                                    _mm256_permute2x128_si256(first, second, 0x31));
            value = subtract ? _mm256_sub_epi32(base, across) : _mm256_add_epi32(base, across);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + 4 * k), value);
        if (edgeRow != nullptr) {
            const __m256i edgeFirst =
                rowsAcrossAvx2<Blocks>(&edgeRow, 1, spans[k].first, weights + 4 * Blocks * k);
            const __m256i edgeSecond =
                rowsAcrossAvx2<Blocks>(&edgeRow, 1, spans[k + 1].first, weights + 4 * Blocks * (k + 1));
            const __m256i edge = _mm256_add_epi32(_mm256_permute2x128_si256(edgeFirst, edgeSecond, 0x20),
                                                  _mm256_permute2x128_si256(edgeFirst, edgeSecond, 0x31));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(step.edgeSums + 4 * k),
                                step.edgeSubtract ? _mm256_sub_epi32(value, edge)
                                                  : _mm256_add_epi32(value, edge));
        }
    }
    // The rest (the last columns, whose blocks would read past the rows) pixel by pixel.
    for (; k < count; ++k) {
        std::uint32_t lanes[4];
        if (words != nullptr) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), cornersAcrossAvx2(words, corners + 8 * k));
        } else {
            std::memcpy(lanes, step.from + 4 * k, sizeof lanes);
        }
        // Rows weighed pixel by pixel into lanes, added or subtracted.
        auto addRows = [&](const std::uint32_t* const* from, int n, bool minus, std::uint32_t* into) {
            const ColumnSpan span = spans[k];
            const std::uint32_t* pairs = weights + 4 * Blocks * k;
            for (std::int64_t s = 0; s <= span.last - span.first; ++s) {
                const std::uint32_t weight = (pairs[s / 2] >> (16 * (s % 2))) & 0xFFFF;
                for (int i = 0; i < n; ++i) {
                    const std::uint32_t pixel = from[i][span.first + s];
                    for (int c = 0; c < 4; ++c) {
                        const std::uint32_t term = weight * ((pixel >> (8 * c)) & 0xFF);
                        into[c] = minus ? into[c] - term : into[c] + term;
                    }
                }
            }
        };
        addRows(rows, rowCount, subtract, lanes);
        std::memcpy(sums + 4 * k, lanes, sizeof lanes);
        if (edgeRow != nullptr) {
            addRows(&edgeRow, 1, step.edgeSubtract, lanes);
            std::memcpy(step.edgeSums + 4 * k, lanes, sizeof lanes);
        }
    }
}

void tableStep(const TableStep& step, const StepColumns& columns)
{
    if (columns.blocks == 1) {
        tableStepAvx2<1>(step, columns);
    } else if (columns.blocks == 2) {
        tableStepAvx2<2>(step, columns);
    } else {
        tableStepAvx2<3>(step, columns);
    }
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

// The weighted band sums wyA W0 + dy W1 + wyB W2 of two target columns (words at..at + 7 of the four
// corner rows), in 64-bit lanes: blue and red of both columns in `even`, green and the fourth word in
// `odd` (each band below 2^32 and each product below 2^36: see summedTable.h).
struct WeighedBands {
    __m256i even;
    __m256i odd;
};

__attribute__((target("avx2"))) inline WeighedBands
weighedBandsAvx2(const std::uint32_t* u0, const std::uint32_t* u1, const std::uint32_t* u2,
                 const std::uint32_t* u3, std::int64_t at, __m256i wA, __m256i d, __m256i wB)
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u0 + at));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u1 + at));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u2 + at));
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u3 + at));
    const __m256i band0 = _mm256_sub_epi32(b, a);
    const __m256i band1 = _mm256_sub_epi32(c, b);
    const __m256i band2 = _mm256_sub_epi32(e, c);
    return {_mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(band0, wA), _mm256_mul_epu32(band1, d)),
                             _mm256_mul_epu32(band2, wB)),
            _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(band0, 32), wA),
                                              _mm256_mul_epu32(_mm256_srli_epi64(band1, 32), d)),
                             _mm256_mul_epu32(_mm256_srli_epi64(band2, 32), wB))};
}

// finishRow with AVX2, two target columns a step (column k in the low half, k + 1 in the high one).
__attribute__((target("avx2"))) void finishRowAvx2(const std::uint32_t* u0, const std::uint32_t* u1,
                                                   const std::uint32_t* u2, const std::uint32_t* u3,
                                                   const Corners& rows, double inverseTotal,
                                                   std::int64_t count, std::uint32_t* out)
{
    const __m256i wA = _mm256_set1_epi32(int(rows.weight[0]));
    const __m256i d = _mm256_set1_epi32(int(rows.weight[1]));
    const __m256i wB = _mm256_set1_epi32(int(rows.weight[2]));
    const __m256i magicBits = _mm256_set1_epi64x(0x4330000000000000);
    const __m256d magic = _mm256_set1_pd(4503599627370496.0);
    const __m256d inverse = _mm256_set1_pd(inverseTotal);
    const __m256d offset = _mm256_set1_pd(roundingOffset);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    std::int64_t k = 0;
    for (; k + 2 <= count; k += 2) {
        const auto [even, odd] = weighedBandsAvx2(u0, u1, u2, u3, 4 * k, wA, d, wB);
        // Blue and red of both columns from the even lanes, green (and the unused fourth) from the odd.
        const __m128i qEven = _mm256_cvttpd_epi32(_mm256_add_pd(
            _mm256_mul_pd(_mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(even, magicBits)), magic),
                          inverse),
            offset));
        const __m128i qOdd = _mm256_cvttpd_epi32(_mm256_add_pd(
            _mm256_mul_pd(_mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(odd, magicBits)), magic),
                          inverse),
            offset));
        const __m128i q = _mm_packs_epi32(_mm_unpacklo_epi32(qEven, qOdd), _mm_unpackhi_epi32(qEven, qOdd));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_or_si128(_mm_packus_epi16(q, q), alpha));
    }
    if (k < count) {
        finishRow(u0 + 4 * k, u1 + 4 * k, u2 + 4 * k, u3 + 4 * k, rows, inverseTotal, count - k, out + k);
    }
}

// Masked pictures are served from their covered words (no mask: see drawnCopy.h), whose alpha gives
// each target pixel's covered area.
// finishRow for a masked picture's covered words: the alpha band sums give each target pixel's covered
// area times 255 (exact, so dividing by 255 is), and the target's own colour, out[k], is added for the
// rest before the division, as addUncovered does. A target row is a few hundred pixels at most here
// (1/16 of the picture or less), so this is plain 64-bit arithmetic.
void finishMaskedRow(const std::uint32_t* u0, const std::uint32_t* u1, const std::uint32_t* u2,
                     const std::uint32_t* u3, const Corners& rows, std::uint64_t total, std::int64_t count,
                     std::uint32_t* out)
{
    const double inverseTotal = 1.0 / double(total);
    for (std::int64_t k = 0; k < count; ++k) {
        std::uint64_t sums[4];
        for (int c = 0; c < 4; ++c) {
            const std::int64_t i = 4 * k + c;
            // The bands, exact in wrapping 32 bits (see summedTable.h), weighed in 64.
            const std::uint32_t band0 = u1[i] - u0[i];
            const std::uint32_t band1 = u2[i] - u1[i];
            const std::uint32_t band2 = u3[i] - u2[i];
            sums[c] = std::uint64_t(rows.weight[0]) * band0 + std::uint64_t(rows.weight[1]) * band1 +
                      std::uint64_t(rows.weight[2]) * band2;
        }
        const std::uint64_t uncovered = total - sums[3] / 255;
        const std::uint32_t under = out[k];
        std::uint32_t pixel = 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            const std::uint64_t sum = sums[c] + ((under >> (8 * c)) & 0xFF) * uncovered;
            pixel |= std::uint32_t(std::min<std::uint64_t>(roundedQuotient(sum, inverseTotal), 255))
                     << (8 * c);
        }
        out[k] = pixel;
    }
}

// finishMaskedRow with AVX2, two target columns a step, in double precision: the band sums (below
// 255 * total < 2^36), the covered area (the alpha sums over 255, exact, rounded to the integer it is)
// and each colour times the uncovered area are whole numbers below 2^53, so every product and sum is
// exact and the quotients are roundedQuotient's.
__attribute__((target("avx2"))) void finishMaskedRowAvx2(const std::uint32_t* u0, const std::uint32_t* u1,
                                                         const std::uint32_t* u2, const std::uint32_t* u3,
                                                         const Corners& rows, std::uint64_t total,
                                                         std::int64_t count, std::uint32_t* out)
{
    const __m256i wA = _mm256_set1_epi32(int(rows.weight[0]));
    const __m256i d = _mm256_set1_epi32(int(rows.weight[1]));
    const __m256i wB = _mm256_set1_epi32(int(rows.weight[2]));
    const __m256i magicBits = _mm256_set1_epi64x(0x4330000000000000);
    const __m256d magic = _mm256_set1_pd(4503599627370496.0);
    const __m256d inverse = _mm256_set1_pd(1.0 / double(total));
    const __m256d offset = _mm256_set1_pd(roundingOffset);
    const __m256d totals = _mm256_set1_pd(double(total));
    const __m256d inverse255 = _mm256_set1_pd(1.0 / 255);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    std::int64_t k = 0;
    for (; k + 2 <= count; k += 2) {
        const auto [even, odd] = weighedBandsAvx2(u0, u1, u2, u3, 4 * k, wA, d, wB);
        // Blue and red (even lanes), green and the alpha sums (odd lanes) of both columns, as doubles.
        const __m256d evenSums = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(even, magicBits)), magic);
        const __m256d oddSums = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(odd, magicBits)), magic);
        const __m256d covered = _mm256_round_pd(_mm256_mul_pd(oddSums, inverse255),
                                                _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        // Each column's uncovered area in both of its lanes.
        const __m256d uncovered = _mm256_permute4x64_pd(_mm256_sub_pd(totals, covered), 0xF5);
        // The target's own colours, channel by channel in the same lanes.
        const __m256i under =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + k)));
        const __m256d underEven =
            _mm256_sub_pd(_mm256_castsi256_pd(
                              _mm256_or_si256(_mm256_and_si256(under, _mm256_set1_epi64x(0xFF)), magicBits)),
                          magic);
        const __m256d underOdd = _mm256_sub_pd(
            _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(under, 32), magicBits)), magic);
        const __m256d evenTotal = _mm256_add_pd(evenSums, _mm256_mul_pd(underEven, uncovered));
        const __m256d oddTotal = _mm256_add_pd(oddSums, _mm256_mul_pd(underOdd, uncovered));
        const __m128i qEven = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(evenTotal, inverse), offset));
        const __m128i qOdd = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(oddTotal, inverse), offset));
        const __m128i q = _mm_packs_epi32(_mm_unpacklo_epi32(qEven, qOdd), _mm_unpackhi_epi32(qEven, qOdd));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_or_si128(_mm_packus_epi16(q, q), alpha));
    }
    if (k < count) {
        finishMaskedRow(u0 + 4 * k, u1 + 4 * k, u2 + 4 * k, u3 + 4 * k, rows, total, count - k, out + k);
    }
}

bool factorServed(const DrawablePicture& source, const Placement& at)
{
    return (source.mode != DrawMode::masked || source.mask == nullptr) && at.destWidth * 16 <= source.width &&
           at.destHeight * 16 <= source.height;
}

// 255 * px * (rows in the middle band + 1) < 2^32 (the bands are exact in 32 bits), the weights fit
// the 32-bit multiplies, and those of the outer pixels across the 16-bit ones of sumRowAcross.
bool sumsFit(const DrawablePicture& source, const Placement& at)
{
    const Axis axisX = makeAxis(source.width, at.destWidth);
    const Axis axisY = makeAxis(source.height, at.destHeight);
    const Wide bandRows = axisY.targetUnit / axisY.pictureUnit + 2;
    return Wide(255) * axisX.targetUnit * bandRows <= 0xFFFFFFFFu && axisX.targetUnit <= 0xFFFFFFFFu &&
           axisY.targetUnit <= 0xFFFFFFFFu && axisX.pictureUnit <= maxWeightAcross;
}

} // namespace

std::size_t summedTableBytes(const DrawablePicture& source)
{
    const std::uint64_t corners = std::uint64_t(source.width + 1) * std::uint64_t(tableRowsOf(source.height));
    return std::size_t(std::uint64_t(channelsOf(source)) * corners + 1) * 4;
}

std::unique_ptr<SummedTable> SummedTable::build(const DrawablePicture& source)
{
    const std::int64_t width = source.width;
    const int channels = channelsOf(source);
    const std::int64_t rowWords = channels * (width + 1);
    const std::size_t words = summedTableBytes(source) / 4;
    // Pages of its own, given back whole when the picture goes. Not asked for in large pages: on the
    // virtual machines measured, faulting them in made the build several times slower.
    void* block = mmap(nullptr, words * 4, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        return nullptr;
    }
    auto* table = static_cast<std::uint32_t*>(block);
    const std::int64_t gridRows = tableRowsOf(source.height);
    // The two halves side by side: rows up to `split` from row 0, the ones below as if row split were
    // row 0, from its zeros (each holds its sums less row split's; see SummedTable::split).
    const std::int64_t split = gridRows / 2;
    // Table rows first + 1 .. end, row `first` taken to hold `start`; buffers of the building thread's own.
    struct Half {
        std::int64_t first;
        std::int64_t end;
        const std::uint32_t* start;
        std::vector<std::uint16_t> band;
        std::vector<std::uint32_t> converted; // Png rows blended over white, a band at a time
    };
    auto halfOf = [&](std::int64_t first, std::int64_t end, const std::uint32_t* start) {
        return Half{first, end, start, std::vector<std::uint16_t>(std::size_t(4 * width)),
                    std::vector<std::uint32_t>(
                        source.mode == DrawMode::blendOverWhite ? std::size_t(tableRowStep * width) : 0)};
    };
    Half top = halfOf(0, split, table);
    Half bottom = halfOf(split, gridRows - 1, table);
    std::fill(table, table + rowWords, 0u);
    table[words - 1] = 0;
    const bool avx2 = useAvx2();
    auto buildHalf = [&](Half& half) {
        for (std::int64_t j = half.first; j < half.end; ++j) {
            const std::uint8_t* rows[tableRowStep];
            for (std::int64_t r = 0; r < tableRowStep; ++r) {
                const std::uint32_t* row = source.pixels + (j * tableRowStep + r) * width;
                if (source.mode == DrawMode::blendOverWhite) {
                    std::uint32_t* out = half.converted.data() + r * width;
                    blendRowOverWhite(row, width, out);
                    row = out;
                }
                rows[r] = reinterpret_cast<const std::uint8_t*>(row);
            }
            if (avx2) {
                sumBandAvx2(rows, 4 * width, half.band.data());
            } else {
                sumBandSse2(rows, 4 * width, half.band.data());
            }
            const std::uint32_t* above = j == half.first ? half.start : table + j * rowWords;
            if (channels == 4) {
                buildGridRow<4>(half.band.data(), width, above, table + (j + 1) * rowWords);
            } else {
                buildGridRow<3>(half.band.data(), width, above, table + (j + 1) * rowWords);
            }
        }
    };
    // Most of the time goes to the system handing out the table's fresh pages, which the two threads
    // ask for side by side. With no second thread to be had, one builds both.
    std::thread second;
    try {
        second = std::thread([&] { buildHalf(bottom); });
    } catch (const std::system_error&) {
    }
    buildHalf(top);
    if (second.joinable()) {
        second.join();
    } else {
        buildHalf(bottom);
    }
    return std::unique_ptr<SummedTable>(
        new SummedTable(table, words, source.width, source.height, channels, split));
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
    if (source.cache == nullptr || (source.mode == DrawMode::masked && source.mask != nullptr) ||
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

void drawFromSummedTable(const DrawablePicture& source, const SummedTable& table, PixelTarget target,
                         const Placement& at, Scratch& buffers)
{
    const Axis axisX = makeAxis(table.width(), at.destWidth);
    const Axis axisY = makeAxis(table.height(), at.destHeight);
    const std::int64_t count = at.xs.end - at.xs.begin;
    std::uint32_t* columns = scratch(buffers.tableColumns, std::size_t(8 * count));
    ColumnSpan* spans = scratch(buffers.columnSpans, std::size_t(count));
    const std::int64_t from = coverOf(axisX, at.xs.begin - at.left).first;
    forEachVisibleColumn(axisX, at, [&](std::int64_t k, const Cover& cover) {
        const Corners corners = cornersOf(cover, axisX.pictureUnit);
        for (int m = 0; m < 4; ++m) {
            columns[8 * k + m] = std::uint32_t(table.channels() * corners.at[m]);
            columns[8 * k + 4 + m] = corners.coefficient[m];
        }
        // The same weights for the picture rows summed across directly (a column covers at least 16
        // picture pixels here, so first < last).
        spans[k] = {std::int32_t(cover.first - from), std::int32_t(cover.last - from),
                    corners.weight[0] | corners.weight[2] << 16, 0, 0};
    });
    const std::int64_t span = spans[count - 1].last + 1;
    // With AVX2 and columns of up to 24 pixels (from 1/16 to about 1/22), the picture rows between are
    // summed across in the same pass as the table row's corners are read (tableStep).
    std::int64_t widest = 0;
    for (std::int64_t k = 0; k < count; ++k) {
        widest = std::max<std::int64_t>(widest, spans[k].last - spans[k].first + 1);
    }
    StepColumns stepColumns{columns, spans, nullptr, (widest + 7) / 8, 0, count};
    const bool blockRows = useAvx2() && stepColumns.blocks <= 3;
    if (blockRows) {
        std::uint32_t* pairWeights =
            scratch(buffers.tablePairWeights, std::size_t(4 * stepColumns.blocks * count));
        forEachVisibleColumn(axisX, at, [&](std::int64_t k, const Cover& cover) {
            setPairWeights(cover, axisX.pictureUnit, stepColumns.blocks,
                           pairWeights + 4 * stepColumns.blocks * k);
        });
        stepColumns.pairWeights = pairWeights;
        while (stepColumns.wholeBlockColumns < count &&
               spans[stepColumns.wholeBlockColumns].first + 8 * stepColumns.blocks <= span) {
            ++stepColumns.wholeBlockColumns;
        }
    }
    // Picture rows in drawn colours, up to maxStepRows and an edge row at once (Png rows converted, each
    // into its own part of drawnRow).
    std::uint32_t* converted = source.mode == DrawMode::blendOverWhite
                                   ? scratch(buffers.drawnRow, std::size_t((maxStepRows + 1) * span))
                                   : nullptr;
    auto pictureRow = [&](std::int64_t t, int i) -> const std::uint32_t* {
        const std::uint32_t* row = source.pixels + t * std::int64_t(table.width()) + from;
        if (converted == nullptr) {
            return row; // opaque words, or a masked picture's covered words
        }
        blendRowOverWhite(row, span, converted + i * span);
        return converted + i * span;
    };
    // u of up to four rows, kept by row: the next target row's top corners are usually this one's
    // bottom corners.
    std::uint32_t* kept = scratch(buffers.tableRows, std::size_t(16 * count));
    std::uint32_t* across = scratch(buffers.rowSumsA, std::size_t(4 * count)); // one picture row's sums
    std::int64_t keptRow[4] = {-1, -1, -1, -1};
    const bool avx2 = useAvx2();
    const std::int64_t lastGridRow = (tableRowsOf(table.height()) - 1) * tableRowStep;
    // u of table row split, added to the u of every table row after it (see SummedTable::split).
    std::uint32_t* splitSums = scratch(buffers.tableSplitRow, std::size_t(4 * count));
    (avx2 ? sumsAcrossAvx2 : sumsAcrossSse2)(table.words() + table.split() * table.rowWords(), columns, count,
                                             splitSums);
    // u(r) for any corner row r, in wrapping 32-bit lanes: from the table row nearest to it, or from a
    // row already kept when that is nearer, plus (or minus) the picture rows between, each summed
    // across with the same weights. Since u(t + 1) - u(t) is exactly picture row t summed across, the
    // words equal modulo 2^32 those a table row at r would give, and the bands taken from them below
    // are exact under the same bound (see summedTable.h).
    // With `second` (r + 1 or r - 1, on the far side of r from where it starts), u(second) is kept too,
    // from the same pass: r's sums plus or minus the edge row between.
    auto sumsOf = [&](std::int64_t r, const std::int64_t* needed,
                      std::int64_t second = -1) -> const std::uint32_t* {
        int free = -1;
        for (int slot = 0; slot < 4; ++slot) {
            if (keptRow[slot] == r) {
                return kept + slot * 4 * count;
            }
            if (free < 0 && std::find(needed, needed + 4, keptRow[slot]) == needed + 4) {
                free = slot;
            }
        }
        const std::int64_t grid = std::min((r + tableRowStep / 2) / tableRowStep * tableRowStep, lastGridRow);
        // A table row costs about as much to read as a picture row to sum across.
        std::int64_t start = grid;
        std::int64_t cost = std::abs(r - grid) + 1;
        int startSlot = -1;
        for (int slot = 0; slot < 4; ++slot) {
            if (keptRow[slot] >= 0 && std::abs(r - keptRow[slot]) < cost) {
                start = keptRow[slot];
                cost = std::abs(r - start);
                startSlot = slot;
            }
        }
        std::uint32_t* sums = kept + free * 4 * count;
        keptRow[free] = r;
        const std::uint32_t* words =
            startSlot < 0 ? table.words() + (start / tableRowStep) * table.rowWords() : nullptr;
        const std::int64_t low = std::min(start, r);
        const std::int64_t rowCount = std::max(start, r) - low;
        int secondSlot = -1;
        if (second >= 0 && std::find(keptRow, keptRow + 4, second) == keptRow + 4 &&
            (second - r) * (r - start) >= 0) {
            for (int slot = 0; slot < 4 && secondSlot < 0; ++slot) {
                if (slot != free && std::find(needed, needed + 4, keptRow[slot]) == needed + 4) {
                    secondSlot = slot;
                }
            }
        }
        if (blockRows && (rowCount > 0 || secondSlot >= 0)) {
            const std::uint32_t* rows[maxStepRows];
            for (int i = 0; i < rowCount; ++i) {
                rows[i] = pictureRow(low + i, i);
            }
            const std::uint32_t* base = startSlot < 0 ? nullptr : kept + startSlot * 4 * count;
            TableStep step{words, base, rows, int(rowCount), r < start, sums, nullptr, false, nullptr};
            if (secondSlot >= 0) {
                step.edgeRow = pictureRow(std::min(r, second), int(rowCount));
                step.edgeSubtract = second < r;
                step.edgeSums = kept + secondSlot * 4 * count;
                keptRow[secondSlot] = second;
            }
            tableStep(step, stepColumns);
            if (words != nullptr && start / tableRowStep > table.split()) {
                addLanes(splitSums, 4 * count, sums);
                if (secondSlot >= 0) {
                    addLanes(splitSums, 4 * count, step.edgeSums);
                }
            }
            return sums;
        }
        if (words != nullptr) {
            (avx2 ? sumsAcrossAvx2 : sumsAcrossSse2)(words, columns, count, sums);
            if (start / tableRowStep > table.split()) {
                addLanes(splitSums, 4 * count, sums);
            }
        } else if (startSlot != free) {
            std::memcpy(sums, kept + startSlot * 4 * count, std::size_t(16 * count));
        }
        for (std::int64_t t = low; t < low + rowCount; ++t) {
            sumRowAcross(pictureRow(t, 0), spans, count, std::uint32_t(axisX.pictureUnit), across);
            if (start < r) {
                addLanes(across, 4 * count, sums);
            } else {
                subtractLanes(across, 4 * count, sums);
            }
        }
        return sums;
    };
    const double inverseTotal = 1.0 / double(axisX.targetUnit * axisY.targetUnit);
    // Covered words: the target shows through, so every row is drawn over its own target.
    const bool masked = source.mode == DrawMode::masked;
    forEachTargetRow(
        target, at, axisY,
        [&](const Cover& rows, std::uint32_t* out) {
            const Corners corners = cornersOf(rows, axisY.pictureUnit);
            // Where a band's weight equals the whole rows' (the box edge on a pixel edge), its inner
            // corner row drops out: wA (u1 - u0) + d (u2 - u1) = d (u2 - u0) when wA = d. Such a row is
            // not read, and the neighbouring band takes its place.
            const bool topWhole = corners.weight[0] == corners.weight[1];
            const bool bottomWhole = corners.weight[2] == corners.weight[1];
            const std::uint32_t* u[4];
            u[0] = sumsOf(corners.at[0], corners.at);
            u[1] = topWhole ? u[0] : sumsOf(corners.at[1], corners.at);
            if (bottomWhole) {
                u[3] = sumsOf(corners.at[3], corners.at);
                u[2] = u[3];
            } else {
                // r3 = r2 + 1: the pair comes from one table row, the nearer one to both, and the edge row
                // r2 summed across once (the second of the pair is the first plus or minus it).
                const std::int64_t r2 = corners.at[2];
                const std::int64_t below = r2 / tableRowStep * tableRowStep;
                const std::int64_t above = below + tableRowStep;
                if (above <= lastGridRow && above - r2 < r2 + 1 - below) {
                    u[3] = sumsOf(r2 + 1, corners.at, r2);
                    u[2] = sumsOf(r2, corners.at);
                } else {
                    u[2] = sumsOf(r2, corners.at, r2 + 1);
                    u[3] = sumsOf(r2 + 1, corners.at);
                }
            }
            if (masked) {
                (avx2 ? finishMaskedRowAvx2 : finishMaskedRow)(
                    u[0], u[1], u[2], u[3], corners, axisX.targetUnit * axisY.targetUnit, count, out);
            } else {
                (avx2 ? finishRowAvx2 : finishRow)(u[0], u[1], u[2], u[3], corners, inverseTotal, count, out);
            }
        },
        !masked);
}

} // namespace scaling

void setSummedTableMinimumPixels(std::int64_t pixels)
{
    scaling::minimumPixels = pixels;
}

std::size_t prepareSummedTable(const DrawablePicture& source, std::optional<std::uint32_t> under)
{
    const scaling::SummedTable* table = scaling::summedTableOf(scaling::drawnSource(source, under));
    return table == nullptr ? 0 : table->bytes();
}
