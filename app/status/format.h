// The texts of lcdhat-status's values: numbers with their units, rates, sizes and durations,
// and "n/a" for a value that could not be read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace status {

// "n/a": the text of a value that could not be read.
inline constexpr std::string_view not_available = "n/a";
std::string fixed(std::optional<double> value, int decimals, std::string_view unit = {});
std::string rate(std::optional<double> bytes_per_second);  // "0 B/s", "12.3 kB/s", "1.20 MB/s"
std::string bytes_as_mb(std::uint64_t bytes);              // "1234 MB"
std::string bytes_as_gb(std::uint64_t bytes);              // "12.3 GB"
std::string duration(std::optional<double> seconds);       // "3 d 4 h 5 min", "12 min"

}  // namespace status
