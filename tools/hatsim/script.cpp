// hatsim's key script: read and checked before anything is started.
#include "tools/hatsim/script.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/sim.h"
#include "tools/hatsim/options.h"

namespace hatsim_tool {

void check_key_script(const std::filesystem::path &file) {
    const hatsim::KeyScript script = hatsim::read_key_script(file.string());
    if (script.events) {
        return;
    }
    const hatsim::ScriptError &error = script.error;
    if (error.line == 0) {
        fail_misuse("cannot read key script '" + file.string() + "'" +
                    (error.message.empty() ? "" : ": " + error.message));
    }
    std::fprintf(stderr, "%s:%d: %s\n", file.string().c_str(), error.line, error.message.c_str());
    std::exit(exit_misuse);
}

}  // namespace hatsim_tool
