// The lines that one library call prints, caught to give a Python exception its reason: the
// library says why a font or a picture cannot be loaded only on standard output, and the
// module's exceptions say the same. The lines still reach standard output, after the call.
#pragma once

#include <functional>
#include <string>

namespace lcdhat_py {

// Runs call with standard output going to a file of its own, then writes what it printed to
// standard output and returns it. One call at a time is caught (the others wait): standard
// output is one for the process. Called with the interpreter's lock released, and call must not
// take it. Where standard output cannot be diverted (it is closed, or
// no file can be made), the call prints as usual and the result is empty.
std::string printed_by(const std::function<void()> &call);

// The last line of a text, without its line end ("" for none).
std::string last_line(const std::string &text);

}  // namespace lcdhat_py
