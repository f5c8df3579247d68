// What hatsim's views (--window, --terminal) do alike around the program they show: the live
// link with its board, the thread that waits for the program to end, and the ladder that ends
// it when the view ends the run (the board asked first, then SIGTERM, at last SIGKILL).
//
// One view's loop uses a Supervisor from one thread; the callback given to wait_for() runs on
// the waiting thread, and program_ended() may be asked from any.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "tools/hatsim/link_host.h"

namespace hatsim_tool {

class Supervisor {
public:
    using clock = std::chrono::steady_clock;
    // How long a program may take to end by itself once asked, before SIGTERM and then SIGKILL,
    // and how often the view's loop looks while it is ending.
    static constexpr clock::duration grace_before_term = std::chrono::milliseconds(1500);
    static constexpr clock::duration grace_before_kill = std::chrono::milliseconds(1500);
    static constexpr clock::duration poll_while_ending = std::chrono::milliseconds(20);

    explicit Supervisor(LinkHost link) : link_(std::move(link)) {}
    ~Supervisor();  // waits for the waiting thread, where there is one
    Supervisor(const Supervisor &) = delete;
    Supervisor &operator=(const Supervisor &) = delete;

    LinkHost &link() { return link_; }
    const LinkHost &link() const { return link_; }

    // Waits for `program` on a thread of its own; `ended` is called there once it has ended
    // (to wake the view's loop), after program_ended() has turned true.
    void wait_for(pid_t program, std::function<void()> ended);
    bool program_ended() const { return ended_.load(); }
    // The program's wait status, once it has ended: waits for the waiting thread first.
    int finish();

    // The view ends the run: the board is asked to end the program (with its normal exit).
    // True the first time only.
    bool end_run();
    bool ending() const { return asked_.has_value(); }
    // Called at every turn of the view's loop: once the run is ending, a program still running
    // grace_before_term after it was asked is sent SIGTERM, and grace_before_kill later SIGKILL.
    void press_on(clock::time_point now);
    // The longest the view's loop may wait before its next press_on(): none until the run is
    // ending, then poll_while_ending.
    std::optional<clock::duration> turn_limit() const;

private:
    LinkHost link_;
    pid_t program_ = -1;
    std::thread waiter_;
    std::atomic<bool> ended_{false};
    int status_ = 0;
    std::optional<clock::time_point> asked_;  // when the board was asked to end the program
    bool termed_ = false, killed_ = false;
};

}  // namespace hatsim_tool
