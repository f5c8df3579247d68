// libhatsim_clock.so, which hatsim puts in front of the program on the simulated clock (any run
// without --realtime): the program's own clocks and sleeps follow the simulated board's time,
// as lgpio's lguTimestamp, lguTime and lguSleep do, once the board is up in the process.
//
// Until the board has been powered up (the program's first lgpio call) every call is the C
// library's. From then on, through the board's clock that the board attaches (sim/program_clock.h):
//   clock_gettime of CLOCK_REALTIME, CLOCK_MONOTONIC and their variants (_RAW, _COARSE,
//     CLOCK_BOOTTIME, the _ALARM clocks, CLOCK_TAI) reads that clock's value when the board came
//     up plus the board's time since; gettimeofday and time read CLOCK_REALTIME so. The CPU-time
//     clocks (CLOCK_PROCESS_CPUTIME_ID, CLOCK_THREAD_CPUTIME_ID, other processes' and threads'
//     clocks) and clocks named by a file descriptor stay the machine's.
//   nanosleep, usleep, sleep and clock_nanosleep (CLOCK_REALTIME, CLOCK_MONOTONIC,
//     CLOCK_BOOTTIME, CLOCK_TAI; relative or TIMER_ABSTIME on the program's clock) return at
//     once, having let the time pass on the board as lguSleep does; they are never interrupted.
//   Timed waits on mutexes, conditions and semaphores (pthread_mutex_timedlock,
//     pthread_cond_timedwait and their clock forms, sem_timedwait, sem_clockwait) take their
//     deadline on the program's clock; they wait in real time as long as that deadline is ahead
//     of the program's clock when they begin, so that another thread can end them, and one that
//     times out lets the rest of its wait pass on the board, so that the program's clock then
//     shows the deadline. poll, ppoll, select, pselect, epoll_wait and epoll_pwait wait their
//     timeout so too, and one that ends with nothing ready lets what is left of its timeout pass
//     on the board.
// Not covered: timers (timer_create, alarm, setitimer, timerfd) and the waits not named here
// (futexes, io_uring, sigtimedwait, the fortified __poll_chk) stay the machine's; a direct system
// call, or a read of the vDSO's clock that does not go through these functions of the C library,
// sees the machine's clock; so do the 64-bit time functions of 32-bit systems (__clock_gettime64
// and the like), which are not covered.
//
// Thread-safety: the board's clock is attached once, from the thread that powers the board up,
// and read through an atomic pointer; every call may be made from any thread.
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "sim/program_clock.h"

namespace {

constexpr std::int64_t ns_per_second = 1'000'000'000;
constexpr std::int64_t ns_per_us = 1000;
constexpr std::int64_t ns_per_ms = 1'000'000;

// The C library's function behind this one, looked up on first use.
template <typename F>
F next(const char *name, std::atomic<F> &slot) {
    F f = slot.load(std::memory_order_acquire);
    if (f == nullptr) {
        f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
        slot.store(f, std::memory_order_release);
    }
    return f;
}

// The C library's declarations carry attributes (nonnull, nothrow) that a function pointer's type
// does not: each pointer's type is written out.
using clock_gettime_fn = int (*)(clockid_t, timespec *);
using clock_nanosleep_fn = int (*)(clockid_t, int, const timespec *, timespec *);
using gettimeofday_fn = int (*)(timeval *, void *);
using time_fn = time_t (*)(time_t *);
using nanosleep_fn = int (*)(const timespec *, timespec *);
using usleep_fn = int (*)(useconds_t);
using sleep_fn = unsigned int (*)(unsigned int);
using pthread_cond_timedwait_fn = int (*)(pthread_cond_t *, pthread_mutex_t *, const timespec *);
using pthread_cond_clockwait_fn = int (*)(pthread_cond_t *, pthread_mutex_t *, clockid_t,
                                          const timespec *);
using pthread_mutex_timedlock_fn = int (*)(pthread_mutex_t *, const timespec *);
using pthread_mutex_clocklock_fn = int (*)(pthread_mutex_t *, clockid_t, const timespec *);
using sem_timedwait_fn = int (*)(sem_t *, const timespec *);
using sem_clockwait_fn = int (*)(sem_t *, clockid_t, const timespec *);
using poll_fn = int (*)(pollfd *, nfds_t, int);
using ppoll_fn = int (*)(pollfd *, nfds_t, const timespec *, const sigset_t *);
using select_fn = int (*)(int, fd_set *, fd_set *, fd_set *, timeval *);
using pselect_fn = int (*)(int, fd_set *, fd_set *, fd_set *, const timespec *, const sigset_t *);
using epoll_wait_fn = int (*)(int, epoll_event *, int, int);
using epoll_pwait_fn = int (*)(int, epoll_event *, int, int, const sigset_t *);

#define HATSIM_NEXT(name)                                         \
    ([] {                                                         \
        static std::atomic<name##_fn> slot{nullptr};              \
        return next<name##_fn>(#name, slot);                      \
    }())

int real_clock_gettime(clockid_t clock, timespec *ts) {
    return HATSIM_NEXT(clock_gettime)(clock, ts);
}
int real_clock_nanosleep(clockid_t clock, int flags, const timespec *request, timespec *remain) {
    return HATSIM_NEXT(clock_nanosleep)(clock, flags, request, remain);
}
constexpr hatsim_real_clock machine{real_clock_gettime, real_clock_nanosleep};

// The clocks that follow the board, by their ids (CLOCK_TAI is the last of them).
constexpr int clock_ids = CLOCK_TAI + 1;
constexpr bool follows_board(clockid_t clock) {
    switch (clock) {
        case CLOCK_REALTIME:
        case CLOCK_MONOTONIC:
        case CLOCK_MONOTONIC_RAW:
        case CLOCK_REALTIME_COARSE:
        case CLOCK_MONOTONIC_COARSE:
        case CLOCK_BOOTTIME:
        case CLOCK_REALTIME_ALARM:
        case CLOCK_BOOTTIME_ALARM:
        case CLOCK_TAI:
            return true;
        default:
            return false;
    }
}
// The clocks a sleep may be given (the others the kernel refuses, and so the C library here).
constexpr bool sleeps_on_board(clockid_t clock) {
    return clock == CLOCK_REALTIME || clock == CLOCK_MONOTONIC || clock == CLOCK_BOOTTIME ||
           clock == CLOCK_TAI;
}

// Each clock's value, in nanoseconds, when the board came up: written before `board` is set.
std::array<std::int64_t, clock_ids> origin{};
std::atomic<const hatsim_board_clock *> board{nullptr};

const hatsim_board_clock *attached() {
    return board.load(std::memory_order_acquire);
}

std::int64_t ns_of(const timespec &ts) {
    return std::int64_t{ts.tv_sec} * ns_per_second + ts.tv_nsec;
}
timespec timespec_of(std::int64_t ns) {
    std::int64_t s = ns / ns_per_second, rest = ns % ns_per_second;
    if (rest < 0) {
        rest += ns_per_second;
        --s;
    }
    return {static_cast<time_t>(s), static_cast<long>(rest)};
}

// The program's time on a clock that follows the board.
std::int64_t program_ns(const hatsim_board_clock &b, clockid_t clock) {
    const double board_seconds = b.now();
    return origin[static_cast<std::size_t>(clock)] +
           static_cast<std::int64_t>(std::llround(board_seconds * static_cast<double>(ns_per_second)));
}

bool valid(const timespec *ts) {
    return ts->tv_sec >= 0 && ts->tv_nsec >= 0 && ts->tv_nsec < ns_per_second;
}
// Times up to this many seconds are counted in whole nanoseconds (beyond, a time is as good as
// for ever: some 146 years past the clocks' values).
constexpr std::int64_t exact_seconds_max = INT64_MAX / ns_per_second / 2;
bool exact(const timespec &ts) {
    return ts.tv_sec <= exact_seconds_max;
}

void pass(const hatsim_board_clock &b, std::int64_t ns) {
    if (ns > 0) {
        b.sleep(static_cast<double>(ns) / static_cast<double>(ns_per_second));
    }
}
// A sleep of `request` (valid), from now or, `absolute`, to that time on `clock`.
void pass(const hatsim_board_clock &b, const timespec &request, bool absolute, clockid_t clock) {
    if (!exact(request)) {
        b.sleep(static_cast<double>(request.tv_sec));  // for ever, as far as the run goes
        return;
    }
    const std::int64_t asked = ns_of(request);
    pass(b, absolute ? asked - program_ns(b, clock) : asked);
}

// A deadline on the program's clock `clock`, as a deadline on the machine's same clock: the
// time left to it from now, counted from the machine's now. A deadline as good as for ever stays.
timespec machine_deadline(const hatsim_board_clock &b, clockid_t clock, const timespec *deadline) {
    if (!exact(*deadline)) {
        return *deadline;
    }
    timespec machine_now{};
    real_clock_gettime(clock, &machine_now);
    return timespec_of(ns_of(machine_now) + (ns_of(*deadline) - program_ns(b, clock)));
}

// The clock of a condition variable as glibc keeps it: bit 1 of __wrefs is set for
// CLOCK_MONOTONIC (pthread_condattr_setclock), clear for CLOCK_REALTIME.
clockid_t condition_clock(const pthread_cond_t *cond) {
    constexpr unsigned monotonic_bit = 2;
    return (cond->__data.__wrefs & monotonic_bit) != 0 ? CLOCK_MONOTONIC : CLOCK_REALTIME;
}

// A timed wait's result: where it timed out, the program's clock is brought to its deadline
// (the rest of the wait passes on the board), as the caller that reads the clock then expects.
int timed_out(const hatsim_board_clock &b, clockid_t clock, const timespec *deadline, int result) {
    if (result == ETIMEDOUT && exact(*deadline)) {
        pass(b, ns_of(*deadline) - program_ns(b, clock));
    }
    return result;
}

// A wait for file descriptors that came back with none ready (0) after its timeout: the program's
// monotonic clock is brought to `until`.
int ran_out(const hatsim_board_clock &b, std::int64_t until, int result) {
    if (result == 0) {
        const int saved = errno;
        pass(b, until - program_ns(b, CLOCK_MONOTONIC));
        errno = saved;
    }
    return result;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const hatsim_real_clock *hatsim_clock_attach(
    const hatsim_board_clock *b) {
    if (b == nullptr || attached() != nullptr) {
        return &machine;  // once per process: the board is powered up once under hatsim
    }
    for (clockid_t clock = 0; clock < clock_ids; ++clock) {
        timespec ts{};
        if (follows_board(clock) && real_clock_gettime(clock, &ts) == 0) {
            origin[static_cast<std::size_t>(clock)] =
                ns_of(ts) - std::llround(b->now() * static_cast<double>(ns_per_second));
        }
    }
    board.store(b, std::memory_order_release);
    return &machine;
}

__attribute__((visibility("default"))) int clock_gettime(clockid_t clock, timespec *ts) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || !follows_board(clock)) {
        return real_clock_gettime(clock, ts);
    }
    *ts = timespec_of(program_ns(*b, clock));
    return 0;
}

__attribute__((visibility("default"))) int gettimeofday(timeval *tv, void *tz) {
    const int result = HATSIM_NEXT(gettimeofday)(tv, tz);
    const hatsim_board_clock *b = attached();
    if (result == 0 && b != nullptr) {
        const timespec ts = timespec_of(program_ns(*b, CLOCK_REALTIME));
        tv->tv_sec = ts.tv_sec;
        tv->tv_usec = static_cast<suseconds_t>(ts.tv_nsec / ns_per_us);
    }
    return result;
}

__attribute__((visibility("default"))) time_t time(time_t *t) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr) {
        return HATSIM_NEXT(time)(t);
    }
    const time_t now = timespec_of(program_ns(*b, CLOCK_REALTIME)).tv_sec;
    if (t != nullptr) {
        *t = now;
    }
    return now;
}

__attribute__((visibility("default"))) int nanosleep(const timespec *request, timespec *remain) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr) {
        return HATSIM_NEXT(nanosleep)(request, remain);
    }
    if (request == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (!valid(request)) {
        errno = EINVAL;
        return -1;
    }
    pass(*b, *request, false, CLOCK_MONOTONIC);
    return 0;
}

__attribute__((visibility("default"))) int clock_nanosleep(clockid_t clock, int flags,
                                                           const timespec *request,
                                                           timespec *remain) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || !sleeps_on_board(clock)) {
        return real_clock_nanosleep(clock, flags, request, remain);
    }
    if (request == nullptr) {
        return EFAULT;
    }
    if (!valid(request)) {
        return EINVAL;
    }
    pass(*b, *request, (flags & TIMER_ABSTIME) != 0, clock);
    return 0;
}

__attribute__((visibility("default"))) int usleep(useconds_t us) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr) {
        return HATSIM_NEXT(usleep)(us);
    }
    pass(*b, std::int64_t{us} * ns_per_us);
    return 0;
}

__attribute__((visibility("default"))) unsigned int sleep(unsigned int seconds) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr) {
        return HATSIM_NEXT(sleep)(seconds);
    }
    pass(*b, std::int64_t{seconds} * ns_per_second);
    return 0;
}

// Timed waits: the program's deadline turned into the machine's; one that times out leaves the
// program's clock at its deadline at least.

__attribute__((visibility("default"))) int pthread_cond_timedwait(pthread_cond_t *cond,
                                                                  pthread_mutex_t *mutex,
                                                                  const timespec *deadline) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || !valid(deadline)) {
        return HATSIM_NEXT(pthread_cond_timedwait)(cond, mutex, deadline);
    }
    const clockid_t clock = condition_clock(cond);
    const timespec machine_at = machine_deadline(*b, clock, deadline);
    return timed_out(*b, clock, deadline,
                     HATSIM_NEXT(pthread_cond_timedwait)(cond, mutex, &machine_at));
}

__attribute__((visibility("default"))) int pthread_cond_clockwait(pthread_cond_t *cond,
                                                                  pthread_mutex_t *mutex,
                                                                  clockid_t clock,
                                                                  const timespec *deadline) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || !valid(deadline) || !follows_board(clock)) {
        return HATSIM_NEXT(pthread_cond_clockwait)(cond, mutex, clock, deadline);
    }
    const timespec machine_at = machine_deadline(*b, clock, deadline);
    return timed_out(*b, clock, deadline,
                     HATSIM_NEXT(pthread_cond_clockwait)(cond, mutex, clock, &machine_at));
}

__attribute__((visibility("default"))) int pthread_mutex_timedlock(pthread_mutex_t *mutex,
                                                                   const timespec *deadline) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || !valid(deadline)) {
        return HATSIM_NEXT(pthread_mutex_timedlock)(mutex, deadline);
    }
    const timespec machine_at = machine_deadline(*b, CLOCK_REALTIME, deadline);
    return timed_out(*b, CLOCK_REALTIME, deadline,
                     HATSIM_NEXT(pthread_mutex_timedlock)(mutex, &machine_at));
}

__attribute__((visibility("default"))) int pthread_mutex_clocklock(pthread_mutex_t *mutex,
                                                                   clockid_t clock,
                                                                   const timespec *deadline) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || !valid(deadline) || !follows_board(clock)) {
        return HATSIM_NEXT(pthread_mutex_clocklock)(mutex, clock, deadline);
    }
    const timespec machine_at = machine_deadline(*b, clock, deadline);
    return timed_out(*b, clock, deadline,
                     HATSIM_NEXT(pthread_mutex_clocklock)(mutex, clock, &machine_at));
}

__attribute__((visibility("default"))) int sem_timedwait(sem_t *sem, const timespec *deadline) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || !valid(deadline)) {
        return HATSIM_NEXT(sem_timedwait)(sem, deadline);
    }
    const timespec machine_at = machine_deadline(*b, CLOCK_REALTIME, deadline);
    const int result = HATSIM_NEXT(sem_timedwait)(sem, &machine_at);
    if (result != 0 && errno == ETIMEDOUT) {
        timed_out(*b, CLOCK_REALTIME, deadline, ETIMEDOUT);
        errno = ETIMEDOUT;
    }
    return result;
}

__attribute__((visibility("default"))) int sem_clockwait(sem_t *sem, clockid_t clock,
                                                         const timespec *deadline) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || !valid(deadline) || !follows_board(clock)) {
        return HATSIM_NEXT(sem_clockwait)(sem, clock, deadline);
    }
    const timespec machine_at = machine_deadline(*b, clock, deadline);
    const int result = HATSIM_NEXT(sem_clockwait)(sem, clock, &machine_at);
    if (result != 0 && errno == ETIMEDOUT) {
        timed_out(*b, clock, deadline, ETIMEDOUT);
        errno = ETIMEDOUT;
    }
    return result;
}

// Waits for file descriptors with a timeout: the timeout is waited in real time, and where it
// ran out, what is left of it on the program's clock passes on the board.

__attribute__((visibility("default"))) int poll(pollfd *fds, nfds_t count, int timeout_ms) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || timeout_ms <= 0) {
        return HATSIM_NEXT(poll)(fds, count, timeout_ms);
    }
    const std::int64_t until = program_ns(*b, CLOCK_MONOTONIC) + std::int64_t{timeout_ms} * ns_per_ms;
    return ran_out(*b, until, HATSIM_NEXT(poll)(fds, count, timeout_ms));
}

__attribute__((visibility("default"))) int ppoll(pollfd *fds, nfds_t count, const timespec *timeout,
                                                 const sigset_t *mask) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || timeout == nullptr || !valid(timeout) || !exact(*timeout) ||
        ns_of(*timeout) == 0) {
        return HATSIM_NEXT(ppoll)(fds, count, timeout, mask);
    }
    const std::int64_t until = program_ns(*b, CLOCK_MONOTONIC) + ns_of(*timeout);
    return ran_out(*b, until, HATSIM_NEXT(ppoll)(fds, count, timeout, mask));
}

__attribute__((visibility("default"))) int select(int count, fd_set *read, fd_set *write,
                                                  fd_set *except, timeval *timeout) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || timeout == nullptr || timeout->tv_sec < 0 || timeout->tv_usec < 0 ||
        timeout->tv_sec > exact_seconds_max || (timeout->tv_sec == 0 && timeout->tv_usec == 0)) {
        return HATSIM_NEXT(select)(count, read, write, except, timeout);
    }
    const std::int64_t until = program_ns(*b, CLOCK_MONOTONIC) +
                               std::int64_t{timeout->tv_sec} * ns_per_second +
                               std::int64_t{timeout->tv_usec} * ns_per_us;
    return ran_out(*b, until, HATSIM_NEXT(select)(count, read, write, except, timeout));
}

__attribute__((visibility("default"))) int pselect(int count, fd_set *read, fd_set *write,
                                                   fd_set *except, const timespec *timeout,
                                                   const sigset_t *mask) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || timeout == nullptr || !valid(timeout) || !exact(*timeout) ||
        ns_of(*timeout) == 0) {
        return HATSIM_NEXT(pselect)(count, read, write, except, timeout, mask);
    }
    const std::int64_t until = program_ns(*b, CLOCK_MONOTONIC) + ns_of(*timeout);
    return ran_out(*b, until, HATSIM_NEXT(pselect)(count, read, write, except, timeout, mask));
}

__attribute__((visibility("default"))) int epoll_wait(int epoll, epoll_event *events, int count,
                                                      int timeout_ms) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || timeout_ms <= 0) {
        return HATSIM_NEXT(epoll_wait)(epoll, events, count, timeout_ms);
    }
    const std::int64_t until = program_ns(*b, CLOCK_MONOTONIC) + std::int64_t{timeout_ms} * ns_per_ms;
    return ran_out(*b, until, HATSIM_NEXT(epoll_wait)(epoll, events, count, timeout_ms));
}

__attribute__((visibility("default"))) int epoll_pwait(int epoll, epoll_event *events, int count,
                                                       int timeout_ms, const sigset_t *mask) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || timeout_ms <= 0) {
        return HATSIM_NEXT(epoll_pwait)(epoll, events, count, timeout_ms, mask);
    }
    const std::int64_t until = program_ns(*b, CLOCK_MONOTONIC) + std::int64_t{timeout_ms} * ns_per_ms;
    return ran_out(*b, until, HATSIM_NEXT(epoll_pwait)(epoll, events, count, timeout_ms, mask));
}

}  // extern "C"
