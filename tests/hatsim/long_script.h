// A long key script for the scheduling test and benchmark: 400,000 lines of presses and
// releases, given in time order or reversed.
#pragma once

#include <array>
#include <string>

namespace hatsimtest {

inline constexpr int long_script_lines = 400'000;

inline std::string long_script(bool in_order) {
    constexpr std::array<const char *, 3> names{"UP", "K1", "Center"};
    std::string text;
    for (int i = 0; i < long_script_lines; ++i) {
        const int n = in_order ? i : long_script_lines - 1 - i;
        text += std::to_string(n / 1000) + "." + std::to_string(1000 + n % 1000).substr(1) +
                (n % 2 == 0 ? " press " : " release ") + names[n / 2 % names.size()] + "\n";
    }
    return text;
}

}  // namespace hatsimtest
