// lcdhat-setup: the board's panel and keys on the kernel's drivers, or back on the library.
#include <iostream>
#include <string_view>
#include <vector>

#include "app/setup/options.h"
#include "app/setup/run.h"

int main(int argc, char **argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto options = lcdhat::setup::parse_options(args);
    if (!options) {
        std::cerr << "lcdhat-setup: " << options.error().message << "\n" << lcdhat::setup::usage();
        return 2;
    }
    const int status = lcdhat::setup::run(*options, std::cout, std::cerr);
    std::cout.flush();
    return std::cout.good() ? status : 1;
}
