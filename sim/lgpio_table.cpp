// Looking up lgpio's functions in the board's list, and which refused calls have warned.
#include "sim/lgpio_table.h"

#include <algorithm>
#include <bitset>

namespace hatsim {

namespace {

std::bitset<lgpio_functions.size()> warned;

}  // namespace

const LgpioFunction *find_lgpio_function(std::string_view name) {
    const auto *f = std::find_if(lgpio_functions.begin(), lgpio_functions.end(),
                                 [name](const LgpioFunction &x) { return x.name == name; });
    return f == lgpio_functions.end() ? nullptr : f;
}

bool first_refusal(std::string_view name) {
    const LgpioFunction *f = find_lgpio_function(name);
    if (f == nullptr) {
        return true;
    }
    const auto index = static_cast<std::size_t>(f - lgpio_functions.begin());
    if (warned.test(index)) {
        return false;
    }
    warned.set(index);
    return true;
}

void reset_refused_calls() {
    warned.reset();
}

}  // namespace hatsim
