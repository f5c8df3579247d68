// The simulated clock moved by many equal steps at once (see clock_steps.h).
#include "sim/clock_steps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

namespace hatsim {

namespace {

constexpr int digits = std::numeric_limits<double>::digits;  // 53
// A binade holds the whole numbers of units from 2^52 up to (not including) this.
constexpr std::uint64_t binade_end = std::uint64_t{1} << digits;
constexpr double binade_end_units = static_cast<double>(binade_end);
constexpr int exponent_bias = std::numeric_limits<double>::max_exponent - 1;  // 1023
constexpr std::uint64_t fraction_mask = (std::uint64_t{1} << (digits - 1)) - 1;

// x * 2^k, exactly where the result is a normal number: by a multiplication with the power of
// two where that is one, by ldexp otherwise. (This is on the path of every full lgpio call.)
double scaled(double x, int k) {
    if (k >= 1 - exponent_bias && k <= exponent_bias) {
        const auto bits = static_cast<std::uint64_t>(k + exponent_bias) << (digits - 1);
        return x * std::bit_cast<double>(bits);
    }
    return std::ldexp(x, k);
}

// t as a whole number of units of its binade, and the unit's power of two.
struct Grid {
    std::uint64_t units = 0;
    int unit_exponent = 0;
};

std::optional<Grid> grid_of(double t) {
    if (!std::isnormal(t) || t < 0) {
        return std::nullopt;
    }
    const auto bits = std::bit_cast<std::uint64_t>(t);
    const int biased = static_cast<int>(bits >> (digits - 1));  // the sign bit is 0
    return Grid{(bits & fraction_mask) | (std::uint64_t{1} << (digits - 1)),
                biased - exponent_bias - (digits - 1)};
}

// The whole units that each addition of `step` adds in the binade of this unit, or nullopt
// where the step is not positive and finite, is too large for the binade, or rounds halfway.
std::optional<std::uint64_t> step_units(double step, int unit_exponent) {
    if (!(step > 0) || !std::isfinite(step)) {
        return std::nullopt;
    }
    const double units = scaled(step, -unit_exponent);  // exact: a power of two's scaling
    if (!(units < binade_end_units)) {
        return std::nullopt;
    }
    // Below 2^53 and not negative: the conversion is the floor, and the fraction exact.
    const auto whole = static_cast<std::uint64_t>(units);
    const double part = units - static_cast<double>(whole);
    if (part == 0.5) {
        return std::nullopt;  // a tie, rounded to even: the amount would depend on t
    }
    return whole + (part > 0.5 ? 1 : 0);
}

}  // namespace

std::uint64_t even_steps(double t, double step) {
    const std::optional<Grid> g = grid_of(t);
    if (!g) {
        return 0;
    }
    const std::optional<std::uint64_t> d = step_units(step, g->unit_exponent);
    if (!d) {
        return 0;
    }
    if (*d == 0) {
        return unbounded_steps;
    }
    // The sum after k steps, units + k * d, rounds within the binade while it is below its end.
    return (binade_end - 1 - g->units) / *d;
}

double after_steps(double t, double step, std::uint64_t n) {
    if (n == 0) {
        return t;
    }
    const std::optional<Grid> g = grid_of(t);
    const std::optional<std::uint64_t> d = g ? step_units(step, g->unit_exponent) : std::nullopt;
    if (!d) {
        return t;  // outside the contract: n is then 0
    }
    if (*d == 0) {
        return t;
    }
    return scaled(static_cast<double>(g->units + n * *d), g->unit_exponent);
}

std::uint64_t steps_before(double t, double step, double limit, std::uint64_t n) {
    if (n == 0 || !(t < limit)) {
        return 0;
    }
    const std::optional<Grid> g = grid_of(t);
    const std::optional<std::uint64_t> d = g ? step_units(step, g->unit_exponent) : std::nullopt;
    if (!d) {
        return 0;
    }
    if (*d == 0) {
        return n;  // the clock stays at t, before the limit
    }
    const double limit_units = scaled(limit, -g->unit_exponent);
    if (!(limit_units < binade_end_units)) {
        return n;  // past the binade, which the n steps do not leave
    }
    // Step k begins at units + k * d, a whole number: before the limit while below its ceiling.
    auto ceiling = static_cast<std::uint64_t>(limit_units);  // the floor, as above
    if (static_cast<double>(ceiling) < limit_units) {
        ++ceiling;
    }
    return std::min(n, (ceiling - g->units + *d - 1) / *d);
}

}  // namespace hatsim
