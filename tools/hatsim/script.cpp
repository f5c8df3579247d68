// hatsim's key script: read once and checked before anything is started.
#include "tools/hatsim/script.h"

#include <cstdio>
#include <cstdlib>

#include "sim/sim.h"
#include "tools/hatsim/options.h"

namespace hatsim_tool {

std::string checked_key_script(const std::filesystem::path &file) {
    hatsim::KeyScriptText read = hatsim::load_key_script(file.string());
    // Tested first because this message is printed without a line number or the "cannot read"
    // wording.
    if (read.too_long) {
        std::fprintf(stderr, "hatsim: key script '%s' %s\n", file.string().c_str(),
                     read.script.error.message.c_str());
        std::exit(exit_misuse);
    }
    if (!read.script.events && read.script.error.line == 0) {
        fail_misuse("cannot read key script '" + file.string() + "': " + read.script.error.message);
    }
    if (!read.script.events) {
        std::fprintf(stderr, "%s:%d: %s\n", file.string().c_str(), read.script.error.line,
                     read.script.error.message.c_str());
        std::exit(exit_misuse);
    }
    // The move is needed: returning a member of a local would otherwise copy the text.
    return std::move(read.text);
}

}  // namespace hatsim_tool
