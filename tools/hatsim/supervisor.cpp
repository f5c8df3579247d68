// What hatsim's views do alike around the program: waiting for it and ending it.
#include "tools/hatsim/supervisor.h"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <utility>

namespace hatsim_tool {

Supervisor::~Supervisor() {
    if (waiter_.joinable()) {
        waiter_.join();
    }
}

void Supervisor::wait_for(pid_t program, std::function<void()> ended) {
    program_ = program;
    waiter_ = std::thread([this, program, ended = std::move(ended)] {
        int status = 0;
        while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = status;
        ended_ = true;  // after the status: a reader that sees the end sees the status
        ended();
    });
}

int Supervisor::finish() {
    if (waiter_.joinable()) {
        waiter_.join();
    }
    return status_;
}

bool Supervisor::end_run() {
    if (asked_) {
        return false;
    }
    asked_ = clock::now();
    link_.ask_to_end();
    return true;
}

void Supervisor::press_on(clock::time_point now) {
    if (!asked_ || program_ended()) {
        return;
    }
    const clock::duration waited = now - *asked_;
    if (!termed_ && waited > grace_before_term) {
        kill(program_, SIGTERM);
        termed_ = true;
    } else if (!killed_ && waited > grace_before_term + grace_before_kill) {
        kill(program_, SIGKILL);
        killed_ = true;
    }
}

std::optional<Supervisor::clock::duration> Supervisor::turn_limit() const {
    if (!asked_) {
        return std::nullopt;
    }
    return poll_while_ending;
}

}  // namespace hatsim_tool
