// Scaling a decoded picture to the size a fitted picture is given, the way Pillow's
// Image.resize does, so that a fitted picture comes out as Pillow makes it: a box filter when
// shrinking (each output pixel the average of the source pixels it covers, partly covered ones
// by the part), a bilinear (triangle) filter when growing. As Pillow does, the picture is
// scaled in two passes, each row first and then each column, with the weights of each output
// pixel in fixed point, each pass rounding to 8 bits; and in premultiplied alpha, so that a
// transparent pixel's colour does not bleed into its neighbours.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lcdhat/picture.h"
#include "lcdhat/picture/decoded.h"

namespace lcdhat {
namespace {

// Fixed-point weights: 32 bits less 8 for the sample and 2 for the sum's headroom.
constexpr int precision_bits = 32 - 8 - 2;

struct Filter {
    double support;  // half the width of the filter at scale 1
    double (*weight)(double);
};

constexpr Filter box{0.5, [](double x) { return x > -0.5 && x <= 0.5 ? 1.0 : 0.0; }};
constexpr Filter bilinear{1.0, [](double x) {
                              x = std::fabs(x);
                              return x < 1.0 ? 1.0 - x : 0.0;
                          }};

// For each output position along one side: the first source position it takes, and the fixed
// point weights of the source positions from there.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::int32_t> weights;  // `span` a position
    int span = 0;
};

Taps taps(int in_size, int out_size, const Filter &filter) {
    const double scale = static_cast<double>(in_size) / out_size;
    const double filter_scale = std::max(scale, 1.0);
    const double support = filter.support * filter_scale;
    Taps t;
    t.span = static_cast<int>(std::ceil(support)) * 2 + 1;
    t.first.resize(static_cast<std::size_t>(out_size));
    t.count.resize(static_cast<std::size_t>(out_size));
    t.weights.assign(static_cast<std::size_t>(out_size) * static_cast<std::size_t>(t.span), 0);
    std::vector<double> w(static_cast<std::size_t>(t.span));
    for (int o = 0; o < out_size; ++o) {
        const double centre = (o + 0.5) * scale;
        // Truncated as Pillow truncates, then held inside the source.
        const int first = std::max(static_cast<int>(centre - support + 0.5), 0);
        const int end = std::min(static_cast<int>(centre + support + 0.5), in_size);
        const int count = std::max(end - first, 0);
        double sum = 0.0;
        for (int i = 0; i < count; ++i) {
            w[static_cast<std::size_t>(i)] =
                filter.weight((i + first - centre + 0.5) / filter_scale);
            sum += w[static_cast<std::size_t>(i)];
        }
        std::int32_t *out =
            &t.weights[static_cast<std::size_t>(o) * static_cast<std::size_t>(t.span)];
        for (int i = 0; i < count; ++i) {
            const double k =
                sum != 0.0 ? w[static_cast<std::size_t>(i)] / sum : w[static_cast<std::size_t>(i)];
            const double fixed = k * (1 << precision_bits);
            out[i] = static_cast<std::int32_t>(fixed < 0 ? fixed - 0.5 : fixed + 0.5);
        }
        t.first[static_cast<std::size_t>(o)] = first;
        t.count[static_cast<std::size_t>(o)] = count;
    }
    return t;
}

constexpr std::uint8_t clip8(std::int64_t sum) {
    const std::int64_t v = sum >> precision_bits;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
}

// One pass: out[o] = sum of in[first + i] * weight over the taps, for each of `lines` lines.
// A line is `stride_in` / `stride_out` bytes on from the last; a sample `step_in` / `step_out`
// bytes on from the last along the line.
struct Pass {
    std::ptrdiff_t line_in, line_out, step_in, step_out;
};

// Pillow's rounding of a product divided by 255.
constexpr std::uint8_t muldiv255(unsigned a, unsigned b) {
    const unsigned t = a * b + 128;
    return static_cast<std::uint8_t>(((t >> 8) + t) >> 8);
}

// With premultiply, the source is straight alpha and each colour sample is multiplied by its
// alpha as it is read (the first pass): the picture itself is not copied to do it.
template <bool premultiply>
void convolve(const std::uint8_t *in, std::uint8_t *out, int lines, const Taps &t, int out_size,
              const Pass &p) {
    constexpr std::int64_t half = std::int64_t{1} << (precision_bits - 1);
    for (int line = 0; line < lines; ++line) {
        const std::uint8_t *src = in + line * p.line_in;
        std::uint8_t *dst = out + line * p.line_out;
        for (int o = 0; o < out_size; ++o) {
            const std::int32_t *k =
                &t.weights[static_cast<std::size_t>(o) * static_cast<std::size_t>(t.span)];
            const std::uint8_t *s = src + t.first[static_cast<std::size_t>(o)] * p.step_in;
            std::int64_t sum[4] = {half, half, half, half};
            for (int i = 0; i < t.count[static_cast<std::size_t>(o)]; ++i, s += p.step_in) {
                for (int c = 0; c < 4; ++c) {
                    const unsigned v = premultiply && c < 3 ? muldiv255(s[c], s[3]) : s[c];
                    sum[c] += std::int64_t{v} * k[i];
                }
            }
            std::uint8_t *d = dst + o * p.step_out;
            for (int c = 0; c < 4; ++c) {
                d[c] = clip8(sum[c]);
            }
        }
    }
}

}  // namespace

Picture resize(const Picture &picture, int width, int height) {
    if (picture.form == Picture::Form::rgb565) {
        return resize(picture_detail::as_rgba8(picture), width, height);
    }
    const bool shrinks = width < picture.width || height < picture.height;
    const Filter &filter = shrinks ? box : bilinear;
    const std::ptrdiff_t px = rgba_bytes;

    // Rows first, only those that the column pass reads, then columns.
    const Taps columns = taps(picture.height, height, filter);
    const Taps rows = taps(picture.width, width, filter);
    const int first_row = columns.first.front();
    const int end_row = columns.first.back() + columns.count.back();
    const int used_rows = end_row - first_row;
    std::vector<std::uint8_t> across(static_cast<std::size_t>(width) * used_rows * rgba_bytes);
    convolve<true>(
        picture.rgba.data() + static_cast<std::ptrdiff_t>(first_row) * picture.width * px,
        across.data(), used_rows, rows, width, Pass{picture.width * px, width * px, px, px});

    Taps shifted = columns;
    for (int &f : shifted.first) {
        f -= first_row;
    }
    Picture out{width, height, Picture::Form::rgba8,
                std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * rgba_bytes)};
    out.orientation = picture.orientation;
    convolve<false>(across.data(), out.rgba.data(), width, shifted, height,
                    Pass{px, px, width * px, width * px});

    // Back to straight alpha, dividing as Pillow does (truncating).
    for (std::size_t i = 0; i < out.rgba.size(); i += rgba_bytes) {
        const unsigned a = out.rgba[i + 3];
        if (a != 0 && a != 255) {
            for (std::size_t c = 0; c < 3; ++c) {
                out.rgba[i + c] =
                    static_cast<std::uint8_t>(std::min(255u, 255u * out.rgba[i + c] / a));
            }
        }
    }
    return out;
}

}  // namespace lcdhat
