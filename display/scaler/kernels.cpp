#include "display/scaler/kernels.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>
#include <type_traits>

namespace scaling {

// ---- enlarging ----

// One picture row filtered across into 16-bit lanes, four per target column (blue, green, red, alpha):
// (share * first + (4096 - share) * second) >> 5, at most 255 * 128 < 2^15, so a picture channel is
// kept to 1/128 (truncated: within 1/128 below the exact filter). sharePairs[k] = share | (4096 -
// share) << 16, the weights of pmaddwd.
void filterRowAcross(const std::uint32_t* row, std::int64_t count, const std::int64_t* first,
                     const std::int64_t* second, const std::uint32_t* sharePairs, std::uint16_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    auto filtered = [&](std::int64_t k) {
        const __m128i pair = _mm_unpacklo_epi8(
            _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(row[first[k]])), _mm_cvtsi32_si128(int(row[second[k]]))),
            zero);
        return _mm_srli_epi32(_mm_madd_epi16(pair, _mm_set1_epi32(int(sharePairs[k]))), 5);
    };
    std::int64_t k = 0;
    for (; k + 2 <= count; k += 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k),
                         _mm_packs_epi32(filtered(k), filtered(k + 1)));
    }
    if (k < count) {
        const __m128i last = filtered(k);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * k), _mm_packs_epi32(last, last));
    }
}

// Two filtered rows blended down: (upperShare * upper + (4096 - upperShare) * lower + 2^18) >> 19 per
// channel (pmaddwd: at most 255 * 128 * 4096 < 2^31). The error: 1/8192 of 255 for each share, 1/128
// from the filter across and 1/2 from rounding, below 1 in all.
void blendRowsDown(const std::uint16_t* upper, const std::uint16_t* lower, std::int64_t count,
                   std::uint32_t upperShare, std::uint32_t* out)
{
    const __m128i weights = _mm_set1_epi32(int(upperShare | (shareOne - upperShare) << 16));
    const __m128i half = _mm_set1_epi32(1 << 18);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    // Target pixels k and k + 1 as four 32-bit lanes each, packed into 16-bit lanes.
    auto twoPixels = [&](std::int64_t k) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + 4 * k));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + 4 * k));
        const __m128i first =
            _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u, l), weights), half), 19);
        const __m128i second =
            _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(u, l), weights), half), 19);
        return _mm_packs_epi32(first, second);
    };
    std::int64_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128i packed = _mm_packus_epi16(twoPixels(k), twoPixels(k + 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_or_si128(packed, alpha));
    }
    for (; k < count; ++k) {
        const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper + 4 * k));
        const __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower + 4 * k));
        const __m128i value =
            _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u, l), weights), half), 19);
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(value, value), value);
        out[k] = std::uint32_t(_mm_cvtsi128_si32(packed)) | 0xFF000000u;
    }
}

// ---- shrinking ----

template <typename Sum>
VISTREL_AVX2_CLONES void accumulateRow(const std::uint32_t* row, std::int64_t pixels, std::uint32_t weight,
                                       bool firstRow, Sum* acc)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(row);
    const std::int64_t n = 4 * pixels;
    const auto w = Sum(weight);
    if (firstRow) {
        for (std::int64_t i = 0; i < n; ++i) {
            acc[i] = Sum(w * bytes[i]);
        }
    } else if (weight == 1) {
        for (std::int64_t i = 0; i < n; ++i) {
            acc[i] = Sum(acc[i] + bytes[i]);
        }
    } else {
        for (std::int64_t i = 0; i < n; ++i) {
            acc[i] = Sum(acc[i] + w * bytes[i]);
        }
    }
}

// Two pixels' lanes (a masked picture's covered-word sums) with their target colours under[0] and
// under[1] added for the uncovered weight: A / 255 through the multiplier 0x80808081 and a shift of 39,
// exact for every A below 2^32; under_c * (total - A / 255) + sum_c <= 255 * total < 2^31.
__attribute__((target("avx2"))) inline __m256i withUncoveredAvx2(__m256i lanes, __m128i under, __m256i totals)
{
    const __m256i covered = _mm256_shuffle_epi32(
        _mm256_srli_epi64(
            _mm256_mul_epu32(_mm256_shuffle_epi32(lanes, 0xFF), _mm256_set1_epi32(int(0x80808081u))), 39),
        0x00);
    const __m256i colours = _mm256_cvtepu8_epi32(under);
    return _mm256_add_epi32(lanes, _mm256_mullo_epi32(colours, _mm256_sub_epi32(totals, covered)));
}

__attribute__((target("avx2"))) inline __m256i withUncoveredAvx2(__m256i lanes, const std::uint32_t* under,
                                                                 __m256i totals)
{
    return withUncoveredAvx2(lanes, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(under)), totals);
}

// addUncovered for 32-bit sums, two pixels a step.
__attribute__((target("avx2"))) std::int64_t addUncoveredAvx2(std::uint32_t* sums, std::int64_t count,
                                                              std::uint32_t total, const std::uint32_t* under)
{
    const __m256i totals = _mm256_set1_epi32(int(total));
    std::int64_t k = 0;
    for (; k + 2 <= count; k += 2) {
        const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + 4 * k));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + 4 * k),
                            withUncoveredAvx2(lanes, under + k, totals));
    }
    return k;
}

template <typename Sum>
void addUncovered(Sum* sums, std::int64_t count, std::uint64_t total, const std::uint32_t* under)
{
    std::int64_t k = 0;
    if constexpr (std::is_same_v<Sum, std::uint32_t>) {
        if (useAvx2()) {
            k = addUncoveredAvx2(sums, count, std::uint32_t(total), under);
        }
    }
    for (; k < count; ++k) {
        const Sum uncovered = Sum(total) - sums[4 * k + 3] / 255;
        for (int c = 0; c < 4; ++c) {
            sums[4 * k + c] += Sum((under[k] >> (8 * c)) & 0xFF) * uncovered;
        }
    }
}

// Exact rounded quotients (see roundedQuotient) of four lanes below 2^31, through doubles.
inline __m128i roundedQuotientsSse2(__m128i sums, __m128d inverse, __m128d offset)
{
    auto two = [&](__m128i pair) {
        return _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(pair), inverse), offset));
    };
    return _mm_unpacklo_epi64(two(sums), two(_mm_unpackhi_epi64(sums, sums)));
}

// The same for eight lanes with AVX2.
__attribute__((target("avx2"))) inline __m256i roundedQuotientsAvx2(__m256i sums, __m256d inverse,
                                                                    __m256d offset)
{
    const __m128i low = _mm256_cvttpd_epi32(
        _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(sums)), inverse), offset));
    const __m128i high = _mm256_cvttpd_epi32(
        _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(sums, 1)), inverse), offset));
    return _mm256_set_m128i(high, low);
}

// The same through integerQuotientFor's multiplier (totals below integerTotalLimit, sums up to 255 *
// total): N = 2 sum + total, multiplied in its even lanes and its odd ones, t = the products' high
// words; then the narrow form's t >> (shift - 32) or the wide form's (t + ((N - t) >> 1)) >> shift
// (shiftBy is the one of the two that applies).
template <bool Wide>
__attribute__((target("avx2"))) inline __m256i integerQuotientsAvx2(__m256i sums, __m256i totals,
                                                                    __m256i multiplier, __m128i shiftBy)
{
    const __m256i twice = _mm256_add_epi32(_mm256_add_epi32(sums, sums), totals);
    const __m256i t = _mm256_blend_epi32(_mm256_srli_epi64(_mm256_mul_epu32(twice, multiplier), 32),
                                         _mm256_mul_epu32(_mm256_srli_epi64(twice, 32), multiplier), 0xAA);
    if constexpr (Wide) {
        return _mm256_srl_epi32(_mm256_add_epi32(t, _mm256_srli_epi32(_mm256_sub_epi32(twice, t), 1)),
                                shiftBy);
    } else {
        return _mm256_srl_epi32(t, shiftBy);
    }
}

// How the narrow sums are divided: totals up to smallTotal in single precision (see
// smallRoundingOffset), those below integerTotalLimit in integers (integerQuotientFor, its narrow or
// wide form), larger ones in double; or chosen for each step (any).
enum class Quotients { small, integer, integerWide, wide, any };

// The kind of division that serves total.
inline Quotients quotientsFor(std::uint64_t total)
{
    if (total <= smallTotal) {
        return Quotients::small;
    }
    const IntegerQuotient integer = integerQuotientFor(total);
    if (integer.multiplier != 0) {
        return integer.wide ? Quotients::integerWide : Quotients::integer;
    }
    return Quotients::wide;
}

// Two pixels' rounded quotients: their lanes folded when masked (see addUncoveredAvx2), then divided.
template <bool Masked, Quotients By>
__attribute__((target("avx2"))) inline __m256i
narrowQuotientsAvx2(const std::uint32_t* acc, const std::uint32_t* under, __m256i totals, double inverseTotal,
                    __m256i multiplier, __m128i shift)
{
    __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc));
    if constexpr (Masked) {
        lanes = withUncoveredAvx2(lanes, under, totals);
    }
    if constexpr (By == Quotients::small) {
        return _mm256_cvttps_epi32(
            _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(lanes), _mm256_set1_ps(float(inverseTotal))),
                          _mm256_set1_ps(smallRoundingOffset)));
    } else if constexpr (By == Quotients::integer || By == Quotients::integerWide) {
        return integerQuotientsAvx2<By == Quotients::integerWide>(lanes, totals, multiplier, shift);
    } else {
        return roundedQuotientsAvx2(lanes, _mm256_set1_pd(inverseTotal), _mm256_set1_pd(roundingOffset));
    }
}

// The rounded quotients acc / total as pixels, where 255 * total < 2^31, exactly. Four pixels at a
// time with AVX2 (the rest through the SSE2 loop below). Masked: each pixel's sums take the target's
// own colour (out[k], read before it is written) for the uncovered weight first, as addUncovered does.
template <bool Masked, Quotients By>
__attribute__((target("avx2"))) std::int64_t divideNarrowAvx2(const std::uint32_t* acc, std::int64_t count,
                                                              std::uint32_t total, std::uint32_t* out)
{
    const double inverseTotal = 1.0 / double(total);
    const IntegerQuotient integer = integerQuotientFor(total);
    const __m256i totals = _mm256_set1_epi32(int(total));
    const __m256i multiplier = _mm256_set1_epi64x(std::int64_t(integer.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(integer.wide ? integer.shift : integer.shift - 32);
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    std::int64_t k = 0;
    for (; k + 4 <= count; k += 4) {
        // Pixels k, k + 1 in a, k + 2, k + 3 in b; packing keeps 128-bit halves apart (k, k + 2 | k + 1,
        // k + 3), put in order by 64-bit pieces.
        const __m256i a =
            narrowQuotientsAvx2<Masked, By>(acc + 4 * k, out + k, totals, inverseTotal, multiplier, shift);
        const __m256i b = narrowQuotientsAvx2<Masked, By>(acc + 4 * k + 8, out + k + 2, totals, inverseTotal,
                                                          multiplier, shift);
        const __m256i words = _mm256_packs_epi32(a, b);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const __m256i ordered = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         _mm256_castsi256_si128(_mm256_or_si256(ordered, alpha)));
    }
    return k;
}

template <bool Masked>
std::int64_t divideNarrowAvx2(const std::uint32_t* acc, std::int64_t count, std::uint32_t total,
                              std::uint32_t* out)
{
    switch (quotientsFor(total)) {
    case Quotients::small:
        return divideNarrowAvx2<Masked, Quotients::small>(acc, count, total, out);
    case Quotients::integer:
        return divideNarrowAvx2<Masked, Quotients::integer>(acc, count, total, out);
    case Quotients::integerWide:
        return divideNarrowAvx2<Masked, Quotients::integerWide>(acc, count, total, out);
    default:
        return divideNarrowAvx2<Masked, Quotients::wide>(acc, count, total, out);
    }
}

std::int64_t divideNarrowAvx2(const std::uint32_t* acc, std::int64_t count, std::uint32_t total, bool masked,
                              std::uint32_t* out)
{
    return masked ? divideNarrowAvx2<true>(acc, count, total, out)
                  : divideNarrowAvx2<false>(acc, count, total, out);
}

void divideNarrow(const std::uint32_t* acc, std::int64_t count, std::uint32_t total, std::uint32_t* out)
{
    std::int64_t done = 0;
    if (useAvx2()) {
        done = divideNarrowAvx2(acc, count, total, false, out);
        acc += 4 * done;
        out += done;
        count -= done;
    }
    const __m128d inverse = _mm_set1_pd(1.0 / double(total));
    const __m128d offset = _mm_set1_pd(roundingOffset);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    auto quotient = [&](std::int64_t k) {
        return roundedQuotientsSse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + 4 * k)), inverse,
                                    offset);
    };
    std::int64_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(quotient(k), quotient(k + 1)),
                                                _mm_packs_epi32(quotient(k + 2), quotient(k + 3)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_or_si128(packed, alpha));
    }
    for (; k < count; ++k) {
        const __m128i q = quotient(k);
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(q, q), q);
        out[k] = std::uint32_t(_mm_cvtsi128_si32(packed)) | 0xFF000000u;
    }
}

void divideNarrowMasked(std::uint32_t* acc, std::int64_t count, std::uint32_t total, std::uint32_t* out)
{
    std::int64_t done = 0;
    if (useAvx2()) {
        done = divideNarrowAvx2(acc, count, total, true, out);
    }
    addUncovered(acc + 4 * done, count - done, total, out + done);
    divideNarrow(acc + 4 * done, count - done, total, out + done);
}

// The same for wide sums (up to 255 * total < 2^37).
template <typename Sum>
void divideWide(const Sum* acc, std::int64_t count, std::uint64_t total, std::uint32_t* out)
{
    const double inverse = 1.0 / double(total);
    for (std::int64_t k = 0; k < count; ++k) {
        std::uint32_t pixel = 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            const std::uint64_t value = roundedQuotient(acc[4 * k + c], inverse);
            pixel |= std::uint32_t(std::min<std::uint64_t>(value, 255)) << (8 * c);
        }
        out[k] = pixel;
    }
}

// Four lanes below 2^32 as doubles: converted as signed, their top bit flipped, then 2^31 added back.
__attribute__((target("avx2"))) inline __m256d unsignedLanesAvx2(const std::uint32_t* lanes)
{
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes));
    return _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(words, _mm_set1_epi32(int(0x80000000u)))),
                         _mm256_set1_pd(2147483648.0));
}

// The even 32-bit lanes of first, last and inner (Inner: or without inner) times their weights (in the
// low halves of 64-bit lanes), added, as doubles: the bit pattern of 2^52 or-ed in and 2^52 taken away.
template <bool Inner>
__attribute__((target("avx2"))) inline __m256d weightedSumsAvx2(__m256i first, __m256i last, __m256i inner,
                                                                __m256i firstWeights, __m256i lastWeights,
                                                                __m256i innerWeights)
{
    __m256i sums =
        _mm256_add_epi64(_mm256_mul_epu32(first, firstWeights), _mm256_mul_epu32(last, lastWeights));
    if constexpr (Inner) {
        sums = _mm256_add_epi64(sums, _mm256_mul_epu32(inner, innerWeights));
    }
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(sums, _mm256_set1_epi64x(0x4330000000000000))),
                         _mm256_set1_pd(4503599627370496.0));
}

// The green lanes of pixels 0 to 3 (two registers of two pixels each) in the even 32-bit lanes, in
// the order 0, 2, 1, 3.
__attribute__((target("avx2"))) inline __m256i greensAvx2(__m256i pixels01, __m256i pixels23)
{
    return _mm256_blend_epi32(_mm256_shuffle_epi32(pixels01, 0x01), _mm256_shuffle_epi32(pixels23, 0x10),
                              0x44);
}

__attribute__((target("avx2"))) inline __m256i loadLanesAvx2(const std::uint32_t* lanes)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
}

// divideSplit with AVX2: each pixel's lanes times the weights as 32 x 32-bit products (pmuludq,
// exact) in 64-bit sums, at most 255 * total < 2^37, made doubles exactly through the bit pattern of
// 2^52 (exact below 2^52) and divided as roundedQuotient does: the same exact sums, so the same pixels
// as one lane at a time. Four pixels a step without their alpha lanes (blue and red of two pixels in
// a register, the four greens in a third), or, masked and for the rest, two pixels a step (their even
// lanes, blue and red, in one register and the odd ones, green and alpha, in another), and the last
// pixel of an odd count alone, its four lanes in one register. Masked: the alpha lane, 255 times the
// covered weight and exact in double, times the double nearest 1/255 lies within 2^-23 of the covered
// weight (below 2^29), so rounding gives it exactly; the target's colour times the rest is added
// exactly (the sum stays below 2^37).
template <bool Masked, bool Indexed, bool Inner>
__attribute__((target("avx2"))) void divideSplitAvx2(const SplitRowSums& rows, std::int64_t count,
                                                     std::uint64_t total, std::uint32_t* out)
{
    const __m256d inverse = _mm256_set1_pd(1.0 / double(total));
    const __m256d offset = _mm256_set1_pd(roundingOffset);
    const __m256d totals = _mm256_set1_pd(double(total));
    const __m256d inverse255 = _mm256_set1_pd(1.0 / 255);
    const __m256i firstWeights = _mm256_set1_epi64x(std::int64_t(rows.firstWeight));
    const __m256i lastWeights = _mm256_set1_epi64x(std::int64_t(rows.lastWeight));
    const __m256i innerWeights = _mm256_set1_epi64x(std::int64_t(rows.innerWeight));
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    const std::int32_t* const columnOf = rows.columnOf;
    auto at = [&](std::int64_t k) { return Indexed ? std::int64_t(columnOf[k]) : k; };
    std::int64_t k = 0;
    if constexpr (!Masked) {
        // Four pixels a step, their alpha lanes left out: blue and red of pixels 0, 1 and of 2, 3 in
        // two registers, the four greens in a third.
        for (; k + 4 <= count; k += 4) {
            const __m256i first01 = loadLanesAvx2(rows.first + 4 * k);
            const __m256i first23 = loadLanesAvx2(rows.first + 4 * k + 8);
            const __m256i last01 = loadLanesAvx2(rows.last + 4 * k);
            const __m256i last23 = loadLanesAvx2(rows.last + 4 * k + 8);
            const __m256i inner01 = loadLanesAvx2(rows.inner + 4 * k);
            const __m256i inner23 = loadLanesAvx2(rows.inner + 4 * k + 8);
            const __m256d blueRed01 =
                weightedSumsAvx2<Inner>(first01, last01, inner01, firstWeights, lastWeights, innerWeights);
            const __m256d blueRed23 =
                weightedSumsAvx2<Inner>(first23, last23, inner23, firstWeights, lastWeights, innerWeights);
            const __m256d greens = weightedSumsAvx2<Inner>(
                greensAvx2(first01, first23), greensAvx2(last01, last23), greensAvx2(inner01, inner23),
                firstWeights, lastWeights, innerWeights);
            // Blue | red << 16 in each pixel's word, green (put back in order 0 to 3) shifted in.
            const __m128i blueRed = _mm_packs_epi32(
                _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(blueRed01, inverse), offset)),
                _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(blueRed23, inverse), offset)));
            const __m128i green = _mm_shuffle_epi32(
                _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(greens, inverse), offset)), 0xD8);
            const __m128i pixels = _mm_or_si128(_mm_or_si128(blueRed, _mm_slli_epi32(green, 8)), alpha);
            if constexpr (Indexed) {
                out[at(k)] = std::uint32_t(_mm_cvtsi128_si32(pixels));
                out[at(k + 1)] = std::uint32_t(_mm_extract_epi32(pixels, 1));
                out[at(k + 2)] = std::uint32_t(_mm_extract_epi32(pixels, 2));
                out[at(k + 3)] = std::uint32_t(_mm_extract_epi32(pixels, 3));
            } else {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), pixels);
            }
        }
    }
    for (; k + 2 <= count; k += 2) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.first + 4 * k));
        const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.last + 4 * k));
        const __m256i inner = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.inner + 4 * k));
        __m256d even = weightedSumsAvx2<Inner>(first, last, inner, firstWeights, lastWeights, innerWeights);
        __m256d odd =
            weightedSumsAvx2<Inner>(_mm256_srli_epi64(first, 32), _mm256_srli_epi64(last, 32),
                                    _mm256_srli_epi64(inner, 32), firstWeights, lastWeights, innerWeights);
        if constexpr (Masked) {
            // The alpha sums (odd lanes 1 and 3) give each pixel's covered weight, taken by both its lanes.
            const __m256d uncovered =
                _mm256_sub_pd(totals, _mm256_round_pd(_mm256_mul_pd(_mm256_permute_pd(odd, 0xF), inverse255),
                                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
            const __m128i under =
                Indexed ? _mm_setr_epi32(int(rows.under[at(k)]), int(rows.under[at(k + 1)]), 0, 0)
                        : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.under + k));
            const __m128i evenColours = _mm_shuffle_epi8(
                under, _mm_setr_epi8(0, -1, -1, -1, 2, -1, -1, -1, 4, -1, -1, -1, 6, -1, -1, -1));
            const __m128i oddColours = _mm_shuffle_epi8(
                under, _mm_setr_epi8(1, -1, -1, -1, 3, -1, -1, -1, 5, -1, -1, -1, 7, -1, -1, -1));
            even = _mm256_add_pd(even, _mm256_mul_pd(_mm256_cvtepi32_pd(evenColours), uncovered));
            odd = _mm256_add_pd(odd, _mm256_mul_pd(_mm256_cvtepi32_pd(oddColours), uncovered));
        }
        const __m128i evenQuotients =
            _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(even, inverse), offset));
        const __m128i oddQuotients = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(odd, inverse), offset));
        const __m128i words = _mm_packs_epi32(_mm_unpacklo_epi32(evenQuotients, oddQuotients),
                                              _mm_unpackhi_epi32(evenQuotients, oddQuotients));
        const __m128i pixels = _mm_or_si128(_mm_packus_epi16(words, words), alpha);
        if constexpr (Indexed) {
            out[at(k)] = std::uint32_t(_mm_cvtsi128_si32(pixels));
            out[at(k + 1)] = std::uint32_t(_mm_extract_epi32(pixels, 1));
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), pixels);
        }
    }
    if (k < count) {
        const __m256d firstWeight = _mm256_set1_pd(double(rows.firstWeight));
        const __m256d lastWeight = _mm256_set1_pd(double(rows.lastWeight));
        const __m256d innerWeight = _mm256_set1_pd(double(rows.innerWeight));
        __m256d sum =
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(unsignedLanesAvx2(rows.first + 4 * k), firstWeight),
                                        _mm256_mul_pd(unsignedLanesAvx2(rows.last + 4 * k), lastWeight)),
                          _mm256_mul_pd(unsignedLanesAvx2(rows.inner + 4 * k), innerWeight));
        if constexpr (Masked) {
            const __m256d covered =
                _mm256_round_pd(_mm256_mul_pd(_mm256_permute4x64_pd(sum, 0xFF), inverse255),
                                _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            const __m256d colours =
                _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(rows.under[at(k)]))));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(colours, _mm256_sub_pd(totals, covered)));
        }
        const __m128i q = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(sum, inverse), offset));
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(q, q), q);
        out[at(k)] = std::uint32_t(_mm_cvtsi128_si32(packed)) | 0xFF000000u;
    }
}

void divideSplit(const SplitRowSums& rows, std::int64_t count, std::uint64_t total, std::uint32_t* out)
{
    if (useAvx2()) {
        // Built with and without the inner rows (none where a target row covers two picture rows).
        const bool masked = rows.under != nullptr;
        auto run = [&](auto inner) {
            constexpr bool Inner = decltype(inner)::value;
            if (rows.columnOf != nullptr) {
                masked ? divideSplitAvx2<true, true, Inner>(rows, count, total, out)
                       : divideSplitAvx2<false, true, Inner>(rows, count, total, out);
            } else {
                masked ? divideSplitAvx2<true, false, Inner>(rows, count, total, out)
                       : divideSplitAvx2<false, false, Inner>(rows, count, total, out);
            }
        };
        rows.innerWeight != 0 ? run(std::true_type{}) : run(std::false_type{});
        return;
    }
    const double inverse = 1.0 / double(total);
    auto sumOf = [&](std::int64_t i) {
        return rows.firstWeight * rows.first[i] + rows.lastWeight * rows.last[i] +
               rows.innerWeight * rows.inner[i];
    };
    for (std::int64_t k = 0; k < count; ++k) {
        const std::int64_t column = rows.columnOf == nullptr ? k : rows.columnOf[k];
        const std::uint64_t uncovered = rows.under == nullptr ? 0 : total - sumOf(4 * k + 3) / 255;
        std::uint32_t pixel = 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            const std::uint64_t sum =
                sumOf(4 * k + c) +
                (rows.under == nullptr ? 0 : ((rows.under[column] >> (8 * c)) & 0xFF) * uncovered);
            pixel |= std::uint32_t(std::min<std::uint64_t>(roundedQuotient(sum, inverse), 255)) << (8 * c);
        }
        out[column] = pixel;
    }
}

// Four 32-bit lanes, one per byte of a pixel (blue, green, red, alpha).
typedef std::uint32_t Lanes __attribute__((vector_size(16)));
typedef float FloatLanes __attribute__((vector_size(16)));
typedef std::uint16_t NarrowLanes __attribute__((vector_size(8)));

inline Lanes loadLanes(const std::uint32_t* acc)
{
    Lanes v;
    std::memcpy(&v, acc, sizeof v);
    return v;
}

inline Lanes loadLanes(const std::uint16_t* acc)
{
    NarrowLanes v;
    std::memcpy(&v, acc, sizeof v);
    return __builtin_convertvector(v, Lanes);
}

// Each target pixel's accumulator columns, first[k]..last[k], all of weight 1, summed into sums[4k..4k+3]
// (at most 255 * px * py <= 255 * maxAccumulatedUnit, so 32 bits hold them).
template <typename Sum>
VISTREL_AVX2_CLONES void sumWholeColumns(const Sum* acc, const std::int64_t* first, const std::int64_t* last,
                                         std::int64_t count, std::uint32_t* sums)
{
    for (std::int64_t k = 0; k < count; ++k) {
        Lanes sum = loadLanes(acc + 4 * first[k]);
        for (std::int64_t s = first[k] + 1; s <= last[k]; ++s) {
            sum += loadLanes(acc + 4 * s);
        }
        std::memcpy(sums + 4 * k, &sum, sizeof sum);
    }
}

// The channel sums (blue, green, red, alpha in four 32-bit lanes) of `count` pixels, four (SSE2) or
// eight (AVX2) at a time in 16-bit lanes, each lane getting one byte per step and flushed to 32 bits
// every 256 steps (255 * 256 < 2^16).

// Two pixels' channels in 16-bit lanes (0..3 and 4..7) added into one pixel's in 32-bit lanes.
inline __m128i foldTwoPixels(__m128i words)
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_add_epi32(_mm_unpacklo_epi16(words, zero), _mm_unpackhi_epi16(words, zero));
}

inline __m128i widenPixel(std::uint32_t pixel)
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(pixel)), zero), zero);
}

inline __m128i sumRunSse2(const std::uint32_t* pixels, std::int64_t count)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    std::int64_t i = 0;
    while (count - i >= 4) {
        const std::int64_t end = i + std::min<std::int64_t>((count - i) / 4, 256) * 4;
        __m128i low = zero;
        __m128i high = zero;
        for (; i < end; i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(v, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(v, zero));
        }
        total = _mm_add_epi32(total, _mm_add_epi32(foldTwoPixels(low), foldTwoPixels(high)));
    }
    for (; i < count; ++i) {
        total = _mm_add_epi32(total, widenPixel(pixels[i]));
    }
    return total;
}

__attribute__((target("avx2"))) inline __m128i sumRunAvx2(const std::uint32_t* pixels, std::int64_t count)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i total = zero;
    std::int64_t i = 0;
    while (count - i >= 8) {
        const std::int64_t end = i + std::min<std::int64_t>((count - i) / 8, 256) * 8;
        __m256i low = zero;
        __m256i high = zero;
        for (; i < end; i += 8) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i));
            low = _mm256_add_epi16(low, _mm256_unpacklo_epi8(v, zero));
            high = _mm256_add_epi16(high, _mm256_unpackhi_epi8(v, zero));
        }
        const __m256i sum = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_unpacklo_epi16(low, zero), _mm256_unpackhi_epi16(low, zero)),
            _mm256_add_epi32(_mm256_unpacklo_epi16(high, zero), _mm256_unpackhi_epi16(high, zero)));
        total = _mm256_add_epi32(total, sum);
    }
    return _mm_add_epi32(_mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1)),
                         sumRunSse2(pixels + i, count - i));
}

// R of one target column: the outer pixels, their channels interleaved in 16-bit lanes, times their
// weights (pmaddwd), plus d times the whole pixels between.
inline __m128i outerSum(const std::uint32_t* row, const ColumnSpan& span)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i outer = _mm_unpacklo_epi8(
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(row[span.first])), _mm_cvtsi32_si128(int(row[span.last]))),
        zero);
    return _mm_madd_epi16(outer, _mm_set1_epi32(int(span.weights)));
}

// d * sums in 32-bit lanes (the products fit: at most 255 * px).
inline __m128i timesUnit(__m128i sums, __m128i unit)
{
    const __m128i even = _mm_mul_epu32(sums, unit);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(sums, 32), unit);
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(even, odd), _mm_unpackhi_epi32(even, odd));
}

// One picture row summed across: sums[4k + c] = R of target column k, channel c (alpha unused).
// Two neighbouring pixels' channels interleaved in 16-bit lanes (blue, blue', green, green', ...) times
// the weights w0 | w1 << 16.
inline __m128i pairSum(const std::uint32_t* pixels, std::uint32_t weights)
{
    const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels));
    const __m128i interleaved =
        _mm_unpacklo_epi8(_mm_unpacklo_epi8(two, _mm_srli_si128(two, 4)), _mm_setzero_si128());
    return _mm_madd_epi16(interleaved, _mm_set1_epi32(int(weights)));
}

// Stores a column's sums, or with Add adds them to what is there (the inner rows of a split target
// row, see sumShortRowAcross).
template <bool Add> inline void putSums(std::uint32_t* sums, __m128i sum)
{
    auto* at = reinterpret_cast<__m128i*>(sums);
    _mm_storeu_si128(at, Add ? _mm_add_epi32(_mm_loadu_si128(at), sum) : sum);
}

template <bool Add> __attribute__((target("avx2"))) inline void putSums(std::uint32_t* sums, __m256i sum)
{
    auto* at = reinterpret_cast<__m256i*>(sums);
    _mm256_storeu_si256(at, Add ? _mm256_add_epi32(_mm256_loadu_si256(at), sum) : sum);
}

// A picture row summed across where every column covers 2 to 4 picture pixels: two weighted pairs.
template <bool Add>
void sumShortRowAcrossSse2(const std::uint32_t* row, const ColumnSpan* spans, std::int64_t count,
                           std::uint32_t* sums)
{
    for (std::int64_t k = 0; k < count; ++k) {
        const ColumnSpan span = spans[k];
        putSums<Add>(sums + 4 * k, _mm_add_epi32(pairSum(row + span.first, span.pairAtFirst),
                                                 pairSum(row + span.last - 1, span.pairAtLast)));
    }
}

// Columns k and k + 1 with AVX2, one per 128-bit half: four picture pixels from each column's first,
// their bytes interleaved into 16-bit lanes by pixel pairs (0 and 1, then 2 and 3; no shuffle crosses
// the halves) and multiplied with pmaddwd by quadWeights[8k..8k+15]: w0 | w1 << 16 for k, for k + 1,
// then w2 | w3 << 16 for k, for k + 1, each four times, zero beyond a column's last pixel. The
// products are at most 2 * 255 * 0x7FFF < 2^31 and a column's sum at most 255 * p.
__attribute__((target("avx2"))) inline __m256i
twoQuadSumsAvx2(const std::uint32_t* row, const ColumnSpan* spans, const std::uint32_t* quadWeights)
{
    const __m256i low = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1,
                                         1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i high = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8, -1,
                                          12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const __m256i pixels = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(row + spans[1].first),
                                               reinterpret_cast<const __m128i*>(row + spans[0].first));
    const __m256i* weights = reinterpret_cast<const __m256i*>(quadWeights);
    return _mm256_add_epi32(
        _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, low), _mm256_loadu_si256(weights)),
        _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, high), _mm256_loadu_si256(weights + 1)));
}

// The same with AVX2 for the columns whose four pixels lie within the row (`wholeQuads` of them, a
// prefix since firsts only grow); the rest through the pairs.
template <bool Add>
__attribute__((target("avx2"))) void
sumShortRowAcrossAvx2(const std::uint32_t* row, const ColumnSpan* spans, const std::uint32_t* quadWeights,
                      std::int64_t wholeQuads, std::int64_t count, std::uint32_t* sums)
{
    std::int64_t k = 0;
    for (; k + 2 <= wholeQuads; k += 2) {
        putSums<Add>(sums + 4 * k, twoQuadSumsAvx2(row, spans + k, quadWeights + 8 * k));
    }
    sumShortRowAcrossSse2<Add>(row, spans + k, count - k, sums + 4 * k);
}

// The weighted sum of one column's blocks (see sumBlockRowAcrossAvx2), pixels 0 to 3 of each block
// in the low half, 4 to 7 in the high one.
template <int Blocks>
__attribute__((target("avx2"))) inline __m256i
blockHalvesAvx2(const std::uint32_t* pixels, const __m256i* weights, __m256i low, __m256i high)
{
    __m256i total = _mm256_setzero_si256();
    for (int b = 0; b < Blocks; ++b) {
        const __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 8 * b));
        total = _mm256_add_epi32(
            total, _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(eight, low),
                                                      _mm256_loadu_si256(weights + 2 * b)),
                                    _mm256_madd_epi16(_mm256_shuffle_epi8(eight, high),
                                                      _mm256_loadu_si256(weights + 2 * b + 1))));
    }
    return total;
}

// Columns of up to 8 (blocks = 1) or 16 (blocks = 2) picture pixels with AVX2, one column per
// register, two columns a step (their halves added pairwise into one register and stored at once): each
// block's eight pixels loaded at once (0 to 3 in the low half, 4 to 7 in the high one), their bytes
// interleaved into 16-bit lanes by pixel pairs as twoQuadSumsAvx2 does, and weighted by pmaddwd with the
// column's precomputed weights (blockWeights: per column and block two vectors, pairs (0, 1) | (4, 5) and (2,
// 3) | (6, 7), zero past the column's last pixel). Products and pair sums are below 2 * 255 * 0x7FFF < 2^31
// and a column's sum at most 255 * p < 2^32.
template <int Blocks, bool Add>
__attribute__((target("avx2"))) void
sumBlockRowAcrossAvx2(const std::uint32_t* row, const ColumnSpan* spans, const std::uint32_t* blockWeights,
                      std::int64_t count, std::uint32_t* sums, const std::uint32_t* prefetchRow)
{
    const __m256i low = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1,
                                         1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i high = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8, -1,
                                          12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const auto* weights = reinterpret_cast<const __m256i*>(blockWeights);
    std::int64_t k = 0;
    // Two columns a step: their halves added pairwise into one register, stored at once.
    for (; k + 2 <= count; k += 2, weights += 4 * Blocks) {
        _mm_prefetch(reinterpret_cast<const char*>(prefetchRow + spans[k].first), _MM_HINT_T0);
        const __m256i first = blockHalvesAvx2<Blocks>(row + spans[k].first, weights, low, high);
        const __m256i second =
            blockHalvesAvx2<Blocks>(row + spans[k + 1].first, weights + 2 * Blocks, low, high);
        putSums<Add>(sums + 4 * k, _mm256_add_epi32(_mm256_permute2x128_si256(first, second, 0x20),
                                                    _mm256_permute2x128_si256(first, second, 0x31)));
    }
    for (; k < count; ++k, weights += 2 * Blocks) {
        const __m256i total = blockHalvesAvx2<Blocks>(row + spans[k].first, weights, low, high);
        putSums<Add>(sums + 4 * k,
                     _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1)));
    }
}

template <bool Add>
void sumRowAcrossSse2(const std::uint32_t* row, const ColumnSpan* spans, std::int64_t count,
                      std::uint32_t pictureUnit, std::uint32_t* sums)
{
    const __m128i unit = _mm_set1_epi32(int(pictureUnit));
    for (std::int64_t k = 0; k < count; ++k) {
        const ColumnSpan span = spans[k];
        __m128i sum = outerSum(row, span);
        if (span.last - span.first > 1) {
            sum = _mm_add_epi32(
                sum, timesUnit(sumRunSse2(row + span.first + 1, span.last - span.first - 1), unit));
        }
        putSums<Add>(sums + 4 * k, sum);
    }
}

template <bool Add>
__attribute__((target("avx2"))) void sumRowAcrossAvx2(const std::uint32_t* row, const ColumnSpan* spans,
                                                      std::int64_t count, std::uint32_t pictureUnit,
                                                      std::uint32_t* sums)
{
    const __m128i unit = _mm_set1_epi32(int(pictureUnit));
    for (std::int64_t k = 0; k < count; ++k) {
        const ColumnSpan span = spans[k];
        __m128i sum = outerSum(row, span);
        if (span.last - span.first > 1) {
            sum = _mm_add_epi32(
                sum, _mm_mullo_epi32(sumRunAvx2(row + span.first + 1, span.last - span.first - 1), unit));
        }
        putSums<Add>(sums + 4 * k, sum);
    }
}

template <bool Add>
void sumRowAcrossWith(const std::uint32_t* row, const ColumnSpan* spans, std::int64_t count,
                      std::uint32_t pictureUnit, std::uint32_t* sums)
{
    if (useAvx2()) {
        sumRowAcrossAvx2<Add>(row, spans, count, pictureUnit, sums);
    } else {
        sumRowAcrossSse2<Add>(row, spans, count, pictureUnit, sums);
    }
}

void sumRowAcross(const std::uint32_t* row, const ColumnSpan* spans, std::int64_t count,
                  std::uint32_t pictureUnit, std::uint32_t* sums)
{
    sumRowAcrossWith<false>(row, spans, count, pictureUnit, sums);
}

template <bool Add>
void sumBlockRowAcrossWith(const std::uint32_t* row, const ColumnSpan* spans,
                           const std::uint32_t* blockWeights, std::int64_t blocks,
                           std::int64_t wholeBlockColumns, std::int64_t count, std::uint32_t pictureUnit,
                           std::uint32_t* sums, const std::uint32_t* prefetchRow)
{
    std::int64_t k = 0;
    if (useAvx2() && blocks == 1) {
        sumBlockRowAcrossAvx2<1, Add>(row, spans, blockWeights, wholeBlockColumns, sums, prefetchRow);
        k = wholeBlockColumns;
    } else if (useAvx2() && blocks == 2) {
        sumBlockRowAcrossAvx2<2, Add>(row, spans, blockWeights, wholeBlockColumns, sums, prefetchRow);
        k = wholeBlockColumns;
    }
    sumRowAcrossWith<Add>(row, spans + k, count - k, pictureUnit, sums + 4 * k);
}

void sumBlockRowAcross(const std::uint32_t* row, const ColumnSpan* spans, const std::uint32_t* blockWeights,
                       std::int64_t blocks, std::int64_t wholeBlockColumns, std::int64_t count,
                       std::uint32_t pictureUnit, std::uint32_t* sums, const std::uint32_t* prefetchRow,
                       bool add)
{
    if (add) {
        sumBlockRowAcrossWith<true>(row, spans, blockWeights, blocks, wholeBlockColumns, count, pictureUnit,
                                    sums, prefetchRow);
    } else {
        sumBlockRowAcrossWith<false>(row, spans, blockWeights, blocks, wholeBlockColumns, count, pictureUnit,
                                     sums, prefetchRow);
    }
}

// ---- picture rows weighted straight into the target rows ----
//
// One picture row of a shrink where target rows cover at least two picture rows, with AVX2, its sums
// across (R of each column) kept in registers instead of stored and read again: acc (+)= weight * R for
// each column; where the row is shared with the next target row, nextAcc = nextWeight * R; and on the
// target row's last picture row, instead of storing acc, the rounded quotients acc / total go to out.
// R is at most 255 * px and acc at most 255 * px * py = 255 * total < 2^31 (the caller's narrow
// bound), so the products and sums fit 32 bits; the quotients are those of divideNarrow (through a
// single-precision reciprocal for totals up to smallTotal), exact.
//
// The columns come from a source of sums: two(k), columns k and k + 1 in the low and high halves,
// for the first `paired` columns (which the source can read whole), and one(k) for the rest. Where
// the columns are kept in an order of their own (Indexed, see MixedColumns), the accumulators follow
// that order and each pixel goes out to its column: the order is the same for every picture row, so
// only the way out changes.

// Columns of 2 to 4 picture pixels: twoQuadSumsAvx2, and the two weighted pairs for the rest.
struct QuadColumnsAvx2 {
    const std::uint32_t* row;
    const ColumnSpan* spans;
    const std::uint32_t* quadWeights;

    __attribute__((target("avx2"), always_inline)) __m256i two(std::int64_t k) const
    {
        return twoQuadSumsAvx2(row, spans + k, quadWeights + 8 * k);
    }

    __attribute__((target("avx2"), always_inline)) __m128i one(std::int64_t k) const
    {
        const ColumnSpan span = spans[k];
        return _mm_add_epi32(pairSum(row + span.first, span.pairAtFirst),
                             pairSum(row + span.last - 1, span.pairAtLast));
    }
};

// R of any column, as sumRowAcrossAvx2 takes it.
__attribute__((target("avx2"))) inline __m128i columnSumAvx2(const std::uint32_t* row, const ColumnSpan& span,
                                                             std::uint32_t pictureUnit)
{
    __m128i sum = outerSum(row, span);
    if (span.last - span.first > 1) {
        sum = _mm_add_epi32(sum, _mm_mullo_epi32(sumRunAvx2(row + span.first + 1, span.last - span.first - 1),
                                                 _mm_set1_epi32(int(pictureUnit))));
    }
    return sum;
}

// Columns of 5 or 6 picture pixels: pixels 0 to 3 of the two columns as twoQuadSumsAvx2 takes them,
// pixels 4 and 5 of both in one more register (their bytes interleaved by the pair, then widened to
// 16-bit lanes, column k in the low half), all weighted by pmaddwd: sixWeights holds 24 words per
// two columns, the pairs (0, 1), (2, 3) and (4, 5) of column k then k + 1, each four times, zero past
// a column's last pixel. Products and sums as in twoQuadSumsAvx2.
struct SixColumnsAvx2 {
    const std::uint32_t* row;
    const ColumnSpan* spans;
    const std::uint32_t* sixWeights;
    std::uint32_t pictureUnit;

    __attribute__((target("avx2"), always_inline)) __m256i two(std::int64_t k) const
    {
        const std::uint32_t* weights = sixWeights + 12 * k;
        const __m256i quads = twoQuadSumsAvx2(row, spans + k, weights);
        const __m128i pairs = _mm_unpacklo_epi64(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + spans[k].first + 4)),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + spans[k + 1].first + 4)));
        const __m128i interleaved =
            _mm_shuffle_epi8(pairs, _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15));
        return _mm256_add_epi32(
            quads, _mm256_madd_epi16(_mm256_cvtepu8_epi16(interleaved),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 16))));
    }

    __attribute__((target("avx2"), always_inline)) __m128i one(std::int64_t k) const
    {
        return columnSumAvx2(row, spans[k], pictureUnit);
    }
};

// Columns of up to 8 * Blocks picture pixels: blockHalvesAvx2 for each of the two, their halves added
// pairwise; the rest (whose blocks would read past the row) as sumRowAcrossAvx2 sums them.
template <int Blocks> struct BlockColumnsAvx2 {
    const std::uint32_t* row;
    const ColumnSpan* spans;
    const std::uint32_t* blockWeights;
    std::uint32_t pictureUnit;

    __attribute__((target("avx2"), always_inline)) __m256i two(std::int64_t k) const
    {
        const __m256i low = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4,
                                             -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
        const __m256i high = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8,
                                              -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
        const auto* weights = reinterpret_cast<const __m256i*>(blockWeights) + 2 * Blocks * k;
        const __m256i first = blockHalvesAvx2<Blocks>(row + spans[k].first, weights, low, high);
        const __m256i second =
            blockHalvesAvx2<Blocks>(row + spans[k + 1].first, weights + 2 * Blocks, low, high);
        return _mm256_add_epi32(_mm256_permute2x128_si256(first, second, 0x20),
                                _mm256_permute2x128_si256(first, second, 0x31));
    }

    __attribute__((target("avx2"), always_inline)) __m128i one(std::int64_t k) const
    {
        return columnSumAvx2(row, spans[k], pictureUnit);
    }
};

// Built once for each combination of the step's first row, output, shared row and kind of division
// (the last where the step finishes a target row), so that the loop carries no tests of them.
template <bool FirstRow, bool Finish, bool Share, bool Masked, bool Indexed, Quotients By, typename Columns>
__attribute__((target("avx2"))) void accumulateRowAvx2(const Columns& source, const std::int32_t* columnOf,
                                                       const ColumnSpan* spans, std::int64_t paired,
                                                       std::int64_t count, const RowStep& step)
{
    // Locals, so that the stores below do not make the compiler load the step or the source again.
    const Columns columns = source;
    std::uint32_t* const acc = step.acc;
    std::uint32_t* const nextAcc = step.nextAcc;
    std::uint32_t* const out = step.out;
    const std::uint32_t* const prefetchRow = step.prefetchRow;
    const __m256i weight = _mm256_set1_epi32(int(step.weight));
    const __m256i nextWeight = _mm256_set1_epi32(int(step.nextWeight));
    const __m256d inverse = _mm256_set1_pd(step.inverseTotal);
    const __m256d offset = _mm256_set1_pd(roundingOffset);
    const Quotients by = By == Quotients::any ? quotientsFor(step.total) : By;
    const __m256 smallInverse = _mm256_set1_ps(float(step.inverseTotal));
    const __m256 smallOffset = _mm256_set1_ps(smallRoundingOffset);
    const IntegerQuotient integer = integerQuotientFor(step.total);
    const __m256i totals = _mm256_set1_epi32(int(step.total));
    const __m256i multiplier = _mm256_set1_epi64x(std::int64_t(integer.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(integer.wide ? integer.shift : integer.shift - 32);
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    std::int64_t k = 0;
    for (; k + 2 <= paired; k += 2) {
        _mm_prefetch(reinterpret_cast<const char*>(prefetchRow + spans[k].first), _MM_HINT_T0);
        const __m256i sum = columns.two(k);
        __m256i value = _mm256_mullo_epi32(sum, weight);
        if constexpr (!FirstRow) {
            value =
                _mm256_add_epi32(value, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + 4 * k)));
        }
        if constexpr (Finish) {
            if constexpr (Masked) {
                const __m128i under =
                    Indexed ? _mm_setr_epi32(int(out[columnOf[k]]), int(out[columnOf[k + 1]]), 0, 0)
                            : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + k));
                value = withUncoveredAvx2(value, under, totals);
            }
            __m256i q;
            if (by == Quotients::small) {
                q = _mm256_cvttps_epi32(
                    _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(value), smallInverse), smallOffset));
            } else if (by == Quotients::integer) {
                q = integerQuotientsAvx2<false>(value, totals, multiplier, shift);
            } else if (by == Quotients::integerWide) {
                q = integerQuotientsAvx2<true>(value, totals, multiplier, shift);
            } else {
                q = roundedQuotientsAvx2(value, inverse, offset);
            }
            // The low byte of each quotient gathered into the first word of its half (column k in the
            // low half, k + 1 in the high one), then the two words together.
            const __m256i bytes = _mm256_shuffle_epi8(
                q, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
                                    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
            const __m256i pixels = _mm256_permutevar8x32_epi32(_mm256_or_si256(bytes, alpha),
                                                               _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
            if constexpr (Indexed) {
                out[columnOf[k]] = std::uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(pixels)));
                out[columnOf[k + 1]] = std::uint32_t(_mm_extract_epi32(_mm256_castsi256_si128(pixels), 1));
            } else {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm256_castsi256_si128(pixels));
            }
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + 4 * k), value);
        }
        if constexpr (Share) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(nextAcc + 4 * k),
                                _mm256_mullo_epi32(sum, nextWeight));
        }
    }
    for (; k < count; ++k) {
        const __m128i sum = columns.one(k);
        __m128i value = _mm_mullo_epi32(sum, _mm256_castsi256_si128(weight));
        if constexpr (!FirstRow) {
            value = _mm_add_epi32(value, _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + 4 * k)));
        }
        if constexpr (Finish) {
            if constexpr (Masked) {
                std::uint32_t lanes[4];
                _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), value);
                addUncovered(lanes, 1, step.total, out + (Indexed ? columnOf[k] : k));
                value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes));
            }
            const __m128i q =
                roundedQuotientsSse2(value, _mm256_castpd256_pd128(inverse), _mm256_castpd256_pd128(offset));
            const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(q, q), q);
            out[Indexed ? columnOf[k] : k] = std::uint32_t(_mm_cvtsi128_si32(packed)) | 0xFF000000u;
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + 4 * k), value);
        }
        if constexpr (Share) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(nextAcc + 4 * k),
                             _mm_mullo_epi32(sum, _mm256_castsi256_si128(nextWeight)));
        }
    }
}

template <bool Indexed, typename Columns>
void accumulateRowWith(const Columns& columns, const std::int32_t* columnOf, const ColumnSpan* spans,
                       std::int64_t paired, std::int64_t count, const RowStep& step)
{
    const bool finish = step.out != nullptr;
    const bool share = step.nextAcc != nullptr;
    using Yes = std::true_type;
    using No = std::false_type;
    // A step that finishes a target row other than on its first picture row (the fused shrink's only
    // kind) with its division built in; the others choose theirs at run time, or have none.
    auto run = [&](auto first, auto fin, auto sh, auto masked) {
        constexpr bool First = decltype(first)::value;
        constexpr bool Finish = decltype(fin)::value;
        constexpr bool Share = decltype(sh)::value;
        constexpr bool Masked = decltype(masked)::value;
        auto with = [&](auto by) {
            accumulateRowAvx2<First, Finish, Share, Masked, Indexed, decltype(by)::value>(
                columns, columnOf, spans, paired, count, step);
        };
        using Kind = Quotients;
        if constexpr (Finish && !First) {
            switch (quotientsFor(step.total)) {
            case Kind::small:
                return with(std::integral_constant<Kind, Kind::small>{});
            case Kind::integer:
                return with(std::integral_constant<Kind, Kind::integer>{});
            case Kind::integerWide:
                return with(std::integral_constant<Kind, Kind::integerWide>{});
            default:
                return with(std::integral_constant<Kind, Kind::wide>{});
            }
        } else {
            with(std::integral_constant<Kind, Kind::any>{});
        }
    };
    if (finish && step.masked) {
        // Built apart, so that the opaque steps carry no test of it.
        if (step.firstRow) {
            share ? run(Yes{}, Yes{}, Yes{}, Yes{}) : run(Yes{}, Yes{}, No{}, Yes{});
        } else {
            share ? run(No{}, Yes{}, Yes{}, Yes{}) : run(No{}, Yes{}, No{}, Yes{});
        }
        return;
    }
    if (step.firstRow) {
        finish ? (share ? run(Yes{}, Yes{}, Yes{}, No{}) : run(Yes{}, Yes{}, No{}, No{}))
               : (share ? run(Yes{}, No{}, Yes{}, No{}) : run(Yes{}, No{}, No{}, No{}));
    } else {
        finish ? (share ? run(No{}, Yes{}, Yes{}, No{}) : run(No{}, Yes{}, No{}, No{}))
               : (share ? run(No{}, No{}, Yes{}, No{}) : run(No{}, No{}, No{}, No{}));
    }
}

void accumulateShortRow(const std::uint32_t* row, const ColumnSpan* spans, const std::uint32_t* quadWeights,
                        std::int64_t wholeQuads, std::int64_t count, const RowStep& step)
{
    accumulateRowWith<false>(QuadColumnsAvx2{row, spans, quadWeights}, nullptr, spans, wholeQuads, count,
                             step);
}

void accumulateMixedRow(const std::uint32_t* row, const MixedColumns& columns, const RowStep& step)
{
    const std::int64_t q = columns.quadColumns;
    accumulateRowWith<true>(QuadColumnsAvx2{row, columns.spans, columns.quadWeights}, columns.columnOf,
                            columns.spans, q, q, step);
    // The following segments from position `at` on.
    auto from = [&](std::int64_t at) {
        RowStep rest = step;
        rest.acc += 4 * at;
        if (rest.nextAcc != nullptr) {
            rest.nextAcc += 4 * at;
        }
        return rest;
    };
    const std::int64_t x = columns.sixColumns;
    const ColumnSpan* spans = columns.spans + q;
    accumulateRowWith<true>(SixColumnsAvx2{row, spans, columns.sixWeights, columns.pictureUnit},
                            columns.columnOf + q, spans, x, x, from(q));
    spans += x;
    const std::int64_t b = q + x;
    if (columns.blocks == 1) {
        accumulateRowWith<true>(BlockColumnsAvx2<1>{row, spans, columns.blockWeights, columns.pictureUnit},
                                columns.columnOf + b, spans, columns.blockColumns, columns.count - b,
                                from(b));
    } else {
        accumulateRowWith<true>(BlockColumnsAvx2<2>{row, spans, columns.blockWeights, columns.pictureUnit},
                                columns.columnOf + b, spans, columns.blockColumns, columns.count - b,
                                from(b));
    }
}

void setBlockWeights(const Cover& cover, std::uint64_t pictureUnit, std::int64_t blocks, std::uint32_t* out)
{
    auto weight = [&](std::int64_t j) -> std::uint32_t {
        const std::int64_t s = cover.first + j;
        return s > cover.last ? 0 : std::uint32_t(weightOf(cover, s, pictureUnit));
    };
    for (std::int64_t b = 0; b < blocks; ++b) {
        for (int lane = 0; lane < 8; ++lane) {
            const std::int64_t j = 8 * b + (lane < 4 ? 0 : 4);
            out[16 * b + lane] = weight(j) | weight(j + 1) << 16;
            out[16 * b + 8 + lane] = weight(j + 2) | weight(j + 3) << 16;
        }
    }
}

// acc (+)= weight * sums over 4 * count lanes.
template <typename Sum>
VISTREL_AVX2_CLONES void addWeighted(const std::uint32_t* sums, std::int64_t lanes, std::uint32_t weight,
                                     bool firstRow, Sum* acc)
{
    if (firstRow) {
        for (std::int64_t i = 0; i < lanes; ++i) {
            acc[i] = Sum(weight) * sums[i];
        }
    } else {
        for (std::int64_t i = 0; i < lanes; ++i) {
            acc[i] += Sum(weight) * sums[i];
        }
    }
}

void sumShortRowAcross(const std::uint32_t* row, const ColumnSpan* spans, const std::uint32_t* quadWeights,
                       std::int64_t wholeQuads, std::int64_t count, std::uint32_t* sums, bool add)
{
    if (useAvx2()) {
        add ? sumShortRowAcrossAvx2<true>(row, spans, quadWeights, wholeQuads, count, sums)
            : sumShortRowAcrossAvx2<false>(row, spans, quadWeights, wholeQuads, count, sums);
    } else {
        add ? sumShortRowAcrossSse2<true>(row, spans, count, sums)
            : sumShortRowAcrossSse2<false>(row, spans, count, sums);
    }
}

// ---- halving ----
//
// Exactly half the size both ways: every target pixel is the plain average of a 2 x 2 block,
// (a + b + c + d + 2) >> 2 per channel, rounded to nearest like the box average.

// 2 x 2 blocks of rows r0 and r1 (2 * count pixels each) into count pixels, SSE2.
void halveRowsSse2(const std::uint32_t* r0, const std::uint32_t* r1, std::int64_t count, std::uint32_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    // Four picture pixels of each row into two target pixels in 16-bit lanes.
    auto pairs = [&](std::int64_t i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + i));
        const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
        const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high));
        return _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
    };
    std::int64_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128i packed = _mm_packus_epi16(pairs(2 * k), pairs(2 * k + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_or_si128(packed, alpha));
    }
    for (; k < count; ++k) {
        std::uint32_t pixel = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const std::uint32_t sum = ((r0[2 * k] >> shift) & 0xFF) + ((r0[2 * k + 1] >> shift) & 0xFF) +
                                      ((r1[2 * k] >> shift) & 0xFF) + ((r1[2 * k + 1] >> shift) & 0xFF);
            pixel |= ((sum + 2) >> 2) << shift;
        }
        out[k] = pixel;
    }
}

// Eight picture pixels of rows r0 and r1 into four target pixels in 16-bit lanes: 0, 1 in the low
// half, 2, 3 in the high one.
__attribute__((target("avx2"))) inline __m256i halvedPairsAvx2(const std::uint32_t* r0,
                                                               const std::uint32_t* r1)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1));
    const __m256i low = _mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
    const __m256i high = _mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
    const __m256i sum = _mm256_add_epi16(_mm256_unpacklo_epi64(low, high), _mm256_unpackhi_epi64(low, high));
    return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(2)), 2);
}

// The same eight target pixels at a time with AVX2; the rest through the SSE2 version.
__attribute__((target("avx2"))) void halveRowsAvx2(const std::uint32_t* r0, const std::uint32_t* r1,
                                                   std::int64_t count, std::uint32_t* out)
{
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    std::int64_t k = 0;
    for (; k + 8 <= count; k += 8) {
        // Packing keeps 128-bit halves apart: 0 1 4 5 | 2 3 6 7, put in order by 64-bit pieces.
        const __m256i packed =
            _mm256_permute4x64_epi64(_mm256_packus_epi16(halvedPairsAvx2(r0 + 2 * k, r1 + 2 * k),
                                                         halvedPairsAvx2(r0 + 2 * k + 8, r1 + 2 * k + 8)),
                                     0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_or_si256(packed, alpha));
    }
    halveRowsSse2(r0 + 2 * k, r1 + 2 * k, count - k, out + k);
}

void halveRows(const std::uint32_t* r0, const std::uint32_t* r1, std::int64_t count, std::uint32_t* out)
{
    if (useAvx2()) {
        halveRowsAvx2(r0, r1, count, out);
    } else {
        halveRowsSse2(r0, r1, count, out);
    }
}

template void accumulateRow<std::uint16_t>(const std::uint32_t*, std::int64_t, std::uint32_t, bool,
                                           std::uint16_t*);
template void accumulateRow<std::uint32_t>(const std::uint32_t*, std::int64_t, std::uint32_t, bool,
                                           std::uint32_t*);
template void addUncovered<std::uint32_t>(std::uint32_t*, std::int64_t, std::uint64_t, const std::uint32_t*);
template void addUncovered<std::uint64_t>(std::uint64_t*, std::int64_t, std::uint64_t, const std::uint32_t*);
template void divideWide<std::uint32_t>(const std::uint32_t*, std::int64_t, std::uint64_t, std::uint32_t*);
template void divideWide<std::uint64_t>(const std::uint64_t*, std::int64_t, std::uint64_t, std::uint32_t*);
template void sumWholeColumns<std::uint16_t>(const std::uint16_t*, const std::int64_t*, const std::int64_t*,
                                             std::int64_t, std::uint32_t*);
template void sumWholeColumns<std::uint32_t>(const std::uint32_t*, const std::int64_t*, const std::int64_t*,
                                             std::int64_t, std::uint32_t*);
template void addWeighted<std::uint32_t>(const std::uint32_t*, std::int64_t, std::uint32_t, bool,
                                         std::uint32_t*);
template void addWeighted<std::uint64_t>(const std::uint32_t*, std::int64_t, std::uint32_t, bool,
                                         std::uint64_t*);

} // namespace scaling
