// Inside the picture decoders (and the demo's calls in gui/): the limits' test, what a decoder
// fills in as it goes, and its end as a Result.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "lcdhat/picture.h"

namespace lcdhat {

// The reason a picture of width x height pixels is refused, or "" where it is within the limits.
std::string beyond_limits(std::uint64_t width, std::uint64_t height, const Picture_Limits &limits);

}  // namespace lcdhat

namespace lcdhat::picture_detail {

struct Decoded {
    Picture picture{};
    std::string error{};  // empty: decoded
    Errc code = Errc::bad_format;
};

// Whether a picture of width x height pixels is within the limits; sets the refusal where not.
inline bool within_limits(Decoded &out, std::uint64_t width, std::uint64_t height,
                          const Picture_Limits &limits) {
    out.error = beyond_limits(width, height, limits);
    if (out.error.empty()) {
        return true;
    }
    out.code = width == 0 || height == 0 ? Errc::bad_format : Errc::too_large;
    return false;
}

// A refusal for want of memory.
inline void out_of_memory(Decoded &out) {
    out = {};
    out.error = "out of memory";
    out.code = Errc::too_large;
}

// The rgb565 form widened to rgba8 (each value's top bits repeated, so that it narrows back to
// itself), shown pixels opaque, the others transparent; for the scaling, which averages in 8 bits.
Picture as_rgba8(const Picture &picture);

inline Result<Picture> finish(Decoded &&out) {
    if (!out.error.empty()) {
        return fail(out.code, std::move(out.error));
    }
    return std::move(out.picture);
}

}  // namespace lcdhat::picture_detail
