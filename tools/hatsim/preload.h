// The shared simulated board that hatsim puts in front of a program built against the real
// lgpio, the clock library in front of every program on the simulated clock, and the sanitizer
// runtime that must come before them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hatsim_tool {

// The folder of hatsim's own executable (the current folder where it cannot be told).
std::filesystem::path own_folder();

// Where one of hatsim's own libraries is: a hatsim in the build folder (`build_dir`) takes the
// one of the build tree (`build`); an installed one takes the one installed beside it
// (`relative` to its own folder, so that the whole installation can move), or else the one where
// the build meant to install it (`installed`). Empty where none is a file; every path looked at
// is added to `looked_at`.
struct LibraryPlaces {
    const char *build_dir;
    const char *build;
    const char *relative;
    const char *installed;
};
std::string own_library(const LibraryPlaces &places, std::vector<std::string> *looked_at);

// The shared simulated board to put in front of a program built against the real lgpio. A
// hatsim in the build folder takes the one of the build tree; an installed one takes the one
// installed beside it (found from its own place, so that the whole installation can move), or
// else the one where the build meant to install it. nullopt where none of them is there: then
// the program would run on the real board, so hatsim must not start it. An empty path where the
// demo links the simulated board itself.
struct PreloadSearch {
    std::optional<std::string> found;
    std::vector<std::string> looked_at;
};
PreloadSearch preload_library();

// The clock library (libhatsim_clock.so) that puts the program's own clocks and sleeps on the
// board's time on the simulated clock, found as the board's library is; empty where it is not
// there (`looked_at` then says where hatsim looked).
std::string clock_library(std::vector<std::string> *looked_at);

// The AddressSanitizer runtime that hatsim itself was linked with, if any. A sanitizer build's
// shared simulated board needs that runtime, and the runtime refuses to start unless it is the
// first library of the program: before anything that LD_PRELOAD adds. So it goes in front of
// the simulated board in LD_PRELOAD (the program's own copy, if it has one, is the same file).
std::string sanitizer_runtime();

}  // namespace hatsim_tool
