#include "display/picture/drawablePicture.h"

std::uint8_t blendOverWhite(std::uint8_t channel, std::uint8_t alpha)
{
    if (alpha == 255) {
        return channel;
    }
    // 0.003921568859368563 is 1/255 rounded to single precision (bits 3B808081); the factor and the
    // blend are then taken in double, and the result truncated.
    const double factor = double(alpha) * double(0.003921568859368563f);
    double blended = double(channel) * factor + 255.0 * (1.0 - factor);
    if (blended < 0.0) {
        return 0;
    }
    if (blended > 255.0) {
        return 255;
    }
    return std::uint8_t(blended);
}
