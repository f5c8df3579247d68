// The shared simulated board that hatsim puts in front of a program built against the real
// lgpio, the clock library in front of every program on the simulated clock, and the sanitizer
// runtime that must come before them.
#include "tools/hatsim/preload.h"

#include <link.h>

#include <string_view>
#include <system_error>

namespace hatsim_tool {

namespace fs = std::filesystem;

fs::path own_folder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

std::string own_library(const LibraryPlaces &places, std::vector<std::string> *looked_at) {
    std::error_code ec;
    const fs::path here = own_folder();
    if (fs::equivalent(here, places.build_dir, ec)) {
        looked_at->emplace_back(places.build);
    } else {
        looked_at->push_back((here / places.relative).lexically_normal().string());
        looked_at->emplace_back(places.installed);
    }
    for (const std::string &candidate : *looked_at) {
        if (fs::is_regular_file(candidate, ec)) {
            return candidate;
        }
    }
    return {};
}

PreloadSearch preload_library() {
    PreloadSearch search;
#if defined(HATSIM_PRELOAD_BUILD) && defined(HATSIM_PRELOAD_INSTALLED) && \
    defined(HATSIM_PRELOAD_RELATIVE) && defined(HATSIM_BUILD_DIR)
    search.found = own_library(
        {HATSIM_BUILD_DIR, HATSIM_PRELOAD_BUILD, HATSIM_PRELOAD_RELATIVE, HATSIM_PRELOAD_INSTALLED},
        &search.looked_at);
    if (search.found->empty()) {
        search.found.reset();
    }
#else
    search.found = std::string();
#endif
    return search;
}

std::string clock_library(std::vector<std::string> *looked_at) {
#if defined(HATSIM_CLOCK_BUILD) && defined(HATSIM_CLOCK_INSTALLED) && \
    defined(HATSIM_CLOCK_RELATIVE) && defined(HATSIM_CLOCK_BUILD_DIR)
    return own_library(
        {HATSIM_CLOCK_BUILD_DIR, HATSIM_CLOCK_BUILD, HATSIM_CLOCK_RELATIVE, HATSIM_CLOCK_INSTALLED},
        looked_at);
#else
    (void)looked_at;
    return {};
#endif
}

// The AddressSanitizer runtime that hatsim itself was linked with, if any. A sanitizer build's
// shared simulated board needs that runtime, and the runtime refuses to start unless it is the
// first library of the program: before anything that LD_PRELOAD adds. So it goes in front of
// the simulated board in LD_PRELOAD (the program's own copy, if it has one, is the same file).
std::string sanitizer_runtime() {
    std::string runtime;
    dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *out) {
            const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const std::size_t slash = name.rfind('/');
            const std::string_view base =
                slash == std::string_view::npos ? name : name.substr(slash + 1);
            if (base.starts_with("libasan.so")) {
                *static_cast<std::string *>(out) = name;
                return 1;
            }
            return 0;
        },
        &runtime);
    return runtime;
}

}  // namespace hatsim_tool
