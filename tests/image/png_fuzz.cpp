// Fuzz target: any bytes as a PNG file (see picture_fuzz.h).
#include <cstdint>

#include "tests/image/picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    return picturefuzz::one_input(lcdhat::decode_png, data, size);
}
