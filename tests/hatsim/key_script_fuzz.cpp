// Fuzz target: any bytes as a key script. Built with libFuzzer (make fuzz) and, with the same
// entry function, into the corpus replay test of the normal build.
//
// Besides the sanitizers' findings it stops on a broken promise of the parser: the script read
// in pieces (as from a pipe) giving another outcome than the whole text, a fault without a line
// or a reason, or events beside a fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/sim.h"

namespace {

void broken(const char *what) {
    std::fprintf(stderr, "key_script_fuzz: %s\n", what);
    std::abort();
}

bool same(const hatsim::KeyScript &a, const hatsim::KeyScript &b) {
    if (a.events.has_value() != b.events.has_value()) {
        return false;
    }
    if (!a.events) {
        // The line is the same; the text may say less where a line was judged unfinished.
        return a.error.line == b.error.line;
    }
    if (a.events->size() != b.events->size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.events->size(); ++i) {
        const hatsim::KeyEvent &x = (*a.events)[i], &y = (*b.events)[i];
        if (x.time != y.time || x.key != y.key || x.down != y.down) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const hatsim::KeyScript whole = hatsim::parse_key_script(text);
    if (!whole.events && (whole.error.line < 1 || whole.error.message.empty())) {
        broken("a fault without its line or reason");
    }
    if (whole.events && !whole.error.message.empty()) {
        broken("events beside a fault");
    }
    // The same text in pieces of a length the input itself chooses, as reads of a pipe cut it.
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 61;
    hatsim::KeyScriptChecker checker;
    for (std::size_t at = 0; at < size; at += piece) {
        if (!checker.add(text.substr(at, piece))) {
            break;
        }
    }
    if (!same(checker.finish(), whole)) {
        broken("the script in pieces gives another outcome than the whole");
    }
    return 0;
}
