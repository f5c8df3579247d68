// The environment in which hatsim starts the program: the simulated board's settings of the run.
#include "tools/hatsim/environment.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "sim/sim.h"
#include "tools/hatsim/model_cpuinfo.h"
#include "tools/hatsim/preload.h"

// Builds the environment as "NAME=value" strings and then gives exec a pointer view of it.
// program_environment filters what hatsim inherited and appends the settings of this run.
// c_strings only borrows the characters, so main adds the window's or terminal's link setting
// first and keeps the list unchanged until the program has started.
extern char **environ;

namespace hatsim_tool {

namespace fs = std::filesystem;

std::vector<std::string> program_environment(const Options &o, const BoardFiles &files,
                                             const std::string &preload) {
    std::vector<std::string> env;
    std::string inherited_preload, inherited_asan;
    // Libraries put in front of any program, never built with a sanitizer.
    const bool uninstrumented = !files.model_files.empty() || !files.clock.empty();
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string_view entry = *e;
        if (entry.starts_with("HATSIM")) {
            continue;
        }
        if (entry.starts_with("ASAN_OPTIONS=") && uninstrumented) {
            inherited_asan = entry.substr(std::strlen("ASAN_OPTIONS="));
            continue;
        }
        if (entry.starts_with("LD_PRELOAD=") && (!preload.empty() || uninstrumented)) {
            inherited_preload = entry.substr(std::strlen("LD_PRELOAD="));
            continue;
        }
        env.emplace_back(entry);
    }
    const auto absolute = [](const fs::path &p) { return fs::absolute(p).string(); };
    env.emplace_back("HATSIM=1");
    if (!files.keys.empty()) {
        env.push_back("HATSIM_KEYS=" + files.keys);
    }
    if (o.frames) {
        env.push_back("HATSIM_FRAMES=" + absolute(*o.frames));
        if (o.frames_every_window) {
            env.emplace_back("HATSIM_FRAMES_EVERY_WINDOW=1");
        }
    }
    if (o.until) {
        env.push_back("HATSIM_UNTIL=" + o.until->text);
    }
    if (o.realtime) {
        env.emplace_back("HATSIM_REALTIME=1");
    }
    if (o.trace) {
        env.push_back("HATSIM_TRACE=" + absolute(*o.trace));
    }
    env.push_back("HATSIM_REPORT=" + files.report);
    if (!files.record.empty()) {
        env.push_back("HATSIM_RECORD=" + files.record);
    }
    env.push_back("HATSIM_CHIPS=" + o.chips.value_or("0"));
    if (o.pi) {
        env.push_back("HATSIM_PI=" + *o.pi);
        env.push_back(std::string(model_dir_variable) + "=" + files.cpuinfo_folder);
    }
    env.push_back(std::string("HATSIM_SPI=") + (o.spi ? "1" : "0"));
    // The sanitizer runtime first of all (for the board library), then the model's files, the
    // clock, the board, and what the program was given.
    std::string preloaded;
    const std::string &inherited = inherited_preload;
    for (const std::string *lib : {&files.model_files, &files.clock, &preload, &inherited}) {
        if (!lib->empty()) {
            preloaded += (preloaded.empty() ? "" : ":") + *lib;
        }
    }
    if (!preload.empty() || uninstrumented) {
        // The board library of a sanitizer build needs its runtime; the files and clock
        // libraries never.
        const std::string runtime = preload.empty() ? std::string() : sanitizer_runtime();
        env.push_back("LD_PRELOAD=" + (runtime.empty() ? "" : runtime + ":") + preloaded);
    }
    if (uninstrumented) {
        // A program built with AddressSanitizer refuses to start where a library that is not
        // (the files or clock library) comes before the runtime; the files library only passes
        // paths on, the clock library times.
        env.push_back("ASAN_OPTIONS=" + (inherited_asan.empty() ? "" : inherited_asan + ":") +
                      "verify_asan_link_order=0");
    }
    return env;
}

std::vector<char *> c_strings(std::vector<std::string> &strings) {
    std::vector<char *> out;
    out.reserve(strings.size() + 1);
    for (std::string &s : strings) {
        // A short string may keep its characters inside the object itself, so growing `strings`
        // afterwards could leave these pointers dangling.
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

}  // namespace hatsim_tool
