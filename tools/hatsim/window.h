// hatsim's --window: a desktop window that shows the panel as a person sees it and, around it,
// the board's eleven keys, which the keyboard and the mouse hold.
//
// The window lives in hatsim's process; the simulated board inside the program publishes each
// frame into a shared area and reads the held keys from it (sim/live_link.h). The board never
// waits for the window, so a slow window changes nothing that the program sees.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tools/hatsim/view.h"

namespace hatsim_tool {

class Window : public View {
public:
    // Opens the display and the window at `scale` (each panel pixel a scale x scale square),
    // or gives nullptr and one line in *error where no display can be used.
    static std::unique_ptr<Window> open(int scale, std::string *error);
    ~Window() override;
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    // The link's two descriptors are inherited by the program.
    std::string link_setting() const override;

    // Shows the panel and the keys while `program` runs; closing the window, Escape in it or
    // SIGINT end the run (see View).
    int run(pid_t program, bool *ended_here) override;

    std::uint64_t frames_shown() const override;
    std::string ended_here_text() const override { return "run ended in the window"; }

    struct Impl;

private:
    explicit Window(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace hatsim_tool
