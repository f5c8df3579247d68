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

namespace hatsim_tool {

class Window {
public:
    // Opens the display and the window at `scale` (each panel pixel a scale x scale square),
    // or gives nullptr and one line in *error where no display can be used.
    static std::unique_ptr<Window> open(int scale, std::string *error);
    ~Window();
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    // The program's setting that connects its board to this window: "HATSIM_LINK=AREA,EVENT".
    // The two descriptors are inherited by the program.
    std::string link_setting() const;

    // Shows the panel and the keys while `program` runs. The run ends when the program ends,
    // or when the window is closed, Escape is pressed in it or hatsim gets SIGINT: then the
    // board is asked to end the program (with its normal exit), and a program that does not
    // end soon is sent SIGTERM and at last SIGKILL. Gives the program's wait status, and sets
    // *ended_here when the run was ended from the window or by SIGINT.
    int run(pid_t program, bool *ended_here);

    std::uint64_t frames_shown() const;  // the number of the last frame the board published

    struct Impl;

private:
    explicit Window(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace hatsim_tool
