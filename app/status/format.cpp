// The texts of lcdhat-status's values.
#include "app/status/format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace status {

namespace {

constexpr double kilo = 1000.0;
// A three-figure number from 999.5 on reads 1000: the next unit's 1.00.
constexpr double rounds_to_kilo = 999.5;
constexpr std::uint64_t bytes_per_mb = 1000 * 1000;
constexpr double bytes_per_gb = 1e9;
constexpr double seconds_per_minute = 60, seconds_per_hour = 3600, seconds_per_day = 86400;

}  // namespace

std::string fixed(std::optional<double> value, int decimals, std::string_view unit) {
    if (!value || !std::isfinite(*value)) {
        return std::string(not_available);
    }
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, *value);
    std::string out = buffer;
    if (!unit.empty()) {
        out += ' ';
        out += unit;
    }
    return out;
}

std::string rate(std::optional<double> bytes_per_second) {
    if (!bytes_per_second || !std::isfinite(*bytes_per_second)) {
        return std::string(not_available);
    }
    constexpr std::array<std::string_view, 4> units{"B/s", "kB/s", "MB/s", "GB/s"};
    double v = std::max(*bytes_per_second, 0.0);
    std::size_t u = 0;
    // The unit and the decimals are chosen by the value as it will read once rounded to three
    // figures, so that 999.6 B/s reads "1.00 kB/s" and 99.96 kB/s "100 kB/s", never
    // "1000 B/s" or "100.0 kB/s".
    while (v >= rounds_to_kilo && u + 1 < units.size()) {
        v /= kilo;
        ++u;
    }
    // Three figures: "123 kB/s", "12.3 kB/s", "1.23 kB/s"; whole bytes.
    const int decimals = u == 0 || v >= 99.95 ? 0 : v >= 9.995 ? 1 : 2;
    return fixed(v, decimals, units[u]);
}

std::string bytes_as_mb(std::uint64_t bytes) {
    // Rounded to the nearest megabyte without a sum that could pass 64 bits.
    const std::uint64_t mb = bytes / bytes_per_mb + (bytes % bytes_per_mb >= bytes_per_mb / 2);
    return std::to_string(mb) + " MB";
}

std::string bytes_as_gb(std::uint64_t bytes) {
    const double gb = static_cast<double>(bytes) / bytes_per_gb;
    // Whole gigabytes from what reads 100 once rounded: "99.9 GB", then "100 GB".
    return fixed(gb, gb >= 99.95 ? 0 : 1, "GB");
}

std::string duration(std::optional<double> seconds) {
    // Beyond what a long long holds (or not a number) no count of minutes is right.
    constexpr double longest = 9e18;
    if (!seconds || !(*seconds >= 0 && *seconds < longest)) {
        return std::string(not_available);
    }
    const auto total = static_cast<long long>(*seconds);
    const long long days = total / static_cast<long long>(seconds_per_day);
    const long long hours =
        total % static_cast<long long>(seconds_per_day) / static_cast<long long>(seconds_per_hour);
    const long long minutes = total % static_cast<long long>(seconds_per_hour) /
                              static_cast<long long>(seconds_per_minute);
    std::string out;
    if (days > 0) {
        out += std::to_string(days) + " d ";
    }
    if (days > 0 || hours > 0) {
        out += std::to_string(hours) + " h ";
    }
    out += std::to_string(minutes) + " min";
    return out;
}

}  // namespace status
