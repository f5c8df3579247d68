// The simulated clock moved by many equal steps at once, with the very result that adding the
// step one call at a time gives: what lets a polling loop's reads be counted instead of added.
//
// Adding a step s to a time t rounds t + s to t's binade (the doubles in [2^k, 2^(k+1)), one
// unit u apart). Within one binade every addition adds the same whole number of units (s / u
// rounded), so n additions are t + n * that, exactly, as long as the sum stays in the binade
// and s / u is not halfway between two whole numbers (where the rounding would depend on t).
// Pure functions of their arguments: safe from any thread.
#pragma once

#include <cstdint>

namespace hatsim {

// How many additions of `step` to `t` each add the same amount and stay in t's binade, so that
// after_steps() may give their sum; 0 where that does not hold from t on (t not positive and
// normal, a step that is not positive or that rounds halfway), then each addition is made alone.
// Where the step is below half a unit no addition changes t: the count is unbounded
// (unbounded_steps).
std::uint64_t even_steps(double t, double step);
inline constexpr std::uint64_t unbounded_steps = std::uint64_t{1} << 62;

// t after `n` additions of `step`, each rounded: the same double as `t += step` done n times.
// n must be at most even_steps(t, step).
double after_steps(double t, double step, std::uint64_t n);

// Of the first `n` additions of `step` to `t` (n at most even_steps(t, step)), how many begin at
// a time before `limit`: the number of calls that may be made, one step each, before the clock
// reaches the limit.
std::uint64_t steps_before(double t, double step, double limit, std::uint64_t n);

}  // namespace hatsim
