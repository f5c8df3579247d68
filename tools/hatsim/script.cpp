// hatsim's key script: read once and checked before anything is started.
#include "tools/hatsim/script.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "sim/sim.h"
#include "tools/hatsim/options.h"

namespace hatsim_tool {

std::string checked_key_script(const std::filesystem::path &file) {
    std::optional<std::string> text = hatsim::read_whole_file(file.string());
    if (!text) {
        const int err = errno;
        fail_misuse("cannot read key script '" + file.string() + "': " + std::strerror(err));
    }
    const hatsim::KeyScript script = hatsim::parse_key_script(*text);
    if (!script.events) {
        std::fprintf(stderr, "%s:%d: %s\n", file.string().c_str(), script.error.line,
                     script.error.message.c_str());
        std::exit(exit_misuse);
    }
    return std::move(*text);
}

}  // namespace hatsim_tool
