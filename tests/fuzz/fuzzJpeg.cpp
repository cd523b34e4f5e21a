/*
 * Feeds each fuzz input to the JPEG decoder and draws any picture that decodes.
 */
#include "display/decoders/decoders.h"
#include "tests/fuzz/fuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > maxFuzzInputBytes) {
        return 0;
    }
    drawAtSeveralScales(decodeJpeg(std::span<const std::uint8_t>(data, size)));
    return 0;
}
