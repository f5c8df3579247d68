// hatsim's --window where hatsim was built without it (LCDHAT_WINDOW=OFF, e.g. a cross build):
// the option is refused in one line, before the program is started.
#include <utility>

#include "tools/hatsim/window.h"

namespace hatsim_tool {

struct Window::Impl {};

std::unique_ptr<Window> Window::open(int, std::string *error) {
    *error = "this hatsim was built without its window (LCDHAT_WINDOW=OFF; it needs libsdl2-dev)";
    return nullptr;
}

// Never reached: open() gives no window.
Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;
std::string Window::link_setting() const {
    return {};
}
int Window::run(pid_t, bool *ended_here) {
    *ended_here = false;
    return 0;
}
std::uint64_t Window::frames_shown() const {
    return 0;
}

}  // namespace hatsim_tool
