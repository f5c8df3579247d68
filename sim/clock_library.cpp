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
//     deadline on the program's clock, and poll, ppoll, select, pselect, epoll_wait and
//     epoll_pwait their timeout from its monotonic clock. They wait in real time, since another
//     thread or a descriptor may end them, in slices of 2 ms: the wait ends, timed out, as soon
//     as the board's clock has reached its end (another thread's sleeps or calls moved it), or
//     else once it has waited as long in real time, and then the rest passes on the board, so that
//     the program's clock shows its end. A condition's wait comes back after each slice, as a
//     spurious wake that its waiter takes and waits again, so that no signal is lost meanwhile.
// Not covered: timers (timer_create, alarm, setitimer, timerfd) and the waits not named here
// (futexes, io_uring, sigtimedwait, the fortified __poll_chk) stay the machine's; a direct system
// call, or a read of the vDSO's clock that does not go through these functions of the C library,
// sees the machine's clock; so do the 64-bit time functions of 32-bit systems (__clock_gettime64
// and the like), which are not covered.
//
// Thread-safety: the board's clock is attached once, from the thread that powers the board up,
// and read through an atomic pointer; every call may be made from any thread.

// The functions defined here are the C library's plain ones, under their own names, whatever the
// compiler's default: where it makes time_t and file offsets 64-bit on a 32-bit system (Debian
// 13's armhf), the headers would turn a definition of clock_gettime into one of
// __clock_gettime64, taking a 64-bit timespec, while dlsym("clock_gettime") finds the 32-bit one.
#undef _TIME_BITS
#undef _FILE_OFFSET_BITS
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

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "sim/program_clock.h"

namespace {

constexpr std::int64_t ns_per_second = 1'000'000'000;
constexpr std::int64_t ns_per_us = 1000;
constexpr std::int64_t ns_per_ms = 1'000'000;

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

// The C library's function behind each of these, looked up when the library is loaded (and on
// first use, for a call that comes before that): never later, from where the loader's lock or an
// allocation could wait for a lock that the caller holds.
template <typename F>
struct Next {
    const char *name;
    std::atomic<F> f{nullptr};
    F get() {
        F found = f.load(std::memory_order_acquire);
        if (found == nullptr) {
            found = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
            f.store(found, std::memory_order_release);
        }
        return found;
    }
};
// clang-format off
#define HATSIM_FUNCTIONS(X)                                                                \
    X(clock_gettime) X(clock_nanosleep) X(gettimeofday) X(time) X(nanosleep) X(usleep)     \
    X(sleep) X(pthread_cond_timedwait) X(pthread_cond_clockwait) X(pthread_mutex_timedlock) \
    X(pthread_mutex_clocklock) X(sem_timedwait) X(sem_clockwait) X(poll) X(ppoll)          \
    X(select) X(pselect) X(epoll_wait) X(epoll_pwait)
// clang-format on
#define HATSIM_SLOT(name) Next<name##_fn> next_##name{#name};
HATSIM_FUNCTIONS(HATSIM_SLOT)
#undef HATSIM_SLOT
#define HATSIM_NEXT(name) (next_##name.get())

__attribute__((constructor)) void look_up_the_c_library() {
#define HATSIM_LOOK_UP(name) (void)next_##name.get();
    HATSIM_FUNCTIONS(HATSIM_LOOK_UP)
#undef HATSIM_LOOK_UP
}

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
           static_cast<std::int64_t>(
               std::llround(board_seconds * static_cast<double>(ns_per_second)));
}

bool valid(const timespec *ts) {
    return ts->tv_sec >= 0 && ts->tv_nsec >= 0 && ts->tv_nsec < ns_per_second;
}
// Times up to this many seconds (about 4.6e9, the year 2116 on CLOCK_REALTIME) are counted in
// whole nanoseconds; a later one is as good as for ever.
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

// The clock of a condition variable as glibc keeps it: bit 1 of __wrefs is set for
// CLOCK_MONOTONIC (pthread_condattr_setclock), clear for CLOCK_REALTIME.
clockid_t condition_clock(const pthread_cond_t *cond) {
    constexpr unsigned monotonic_bit = 2;
    return (cond->__data.__wrefs & monotonic_bit) != 0 ? CLOCK_MONOTONIC : CLOCK_REALTIME;
}

// How long a wait waits in real time before it looks at the board's clock again: another
// thread may have moved the board past the wait's deadline meanwhile.
constexpr std::int64_t slice_ns = 2 * ns_per_ms;

std::int64_t machine_ns(clockid_t clock) {
    timespec ts{};
    real_clock_gettime(clock, &ts);
    return ns_of(ts);
}

// A wait until `deadline` on the program's `clock`, waited on the machine's clocks a slice at a
// time: `attempt(deadline on the machine's clock)` makes the C library's wait and gives 0 or its
// error. The wait ends where an attempt ends otherwise than by ETIMEDOUT; where the board's clock
// has reached the deadline (another thread moved it); or once the machine's monotonic clock is at
// `real_end`, and then the rest of the wait passes on the board, so that the program's clock
// shows the deadline, and one more attempt is made at once (the alert callbacks that ran as the
// time passed may have ended the wait). `once`: one slice only, after which a wait that is not
// over gives 0 (a spurious wake, which a condition's waiter takes and waits again).
template <typename Attempt>
int sliced_wait(const hatsim_board_clock &b, clockid_t clock, std::int64_t deadline,
                std::int64_t real_end, bool once, Attempt attempt, bool *over) {
    *over = true;
    for (;;) {
        const std::int64_t mono = machine_ns(CLOCK_MONOTONIC);
        const std::int64_t slice_end = std::min(real_end, mono + slice_ns);
        const int result = attempt(timespec_of(machine_ns(clock) + (slice_end - mono)));
        if (result != ETIMEDOUT || program_ns(b, clock) >= deadline) {
            return result;
        }
        if (machine_ns(CLOCK_MONOTONIC) >= real_end) {
            // The rest passes on the board, where lgpio's alert callbacks run: one of them may
            // have ended the wait. A last look says; a condition's signal given meanwhile is
            // not kept, so its waiter is woken to look at what it waits for.
            pass(b, deadline - program_ns(b, clock));
            const int last = attempt(timespec_of(machine_ns(clock)));
            return last == ETIMEDOUT && once ? 0 : last;
        }
        if (once) {
            *over = false;
            return 0;
        }
    }
}

// The machine's monotonic time at which a wait for `deadline` on the program's `clock` has
// waited, in real time, as long as the deadline is ahead of the program's clock now.
std::int64_t real_end_of(const hatsim_board_clock &b, clockid_t clock, std::int64_t deadline) {
    return machine_ns(CLOCK_MONOTONIC) + std::max<std::int64_t>(0, deadline - program_ns(b, clock));
}

// A condition's wait comes back after each slice (see sliced_wait); the waiter calls again with
// the same deadline, and goes on with the real time its wait had left. Kept for the calling thread.
struct ConditionWait {
    const void *condition;
    clockid_t clock;
    std::int64_t deadline;
    std::int64_t real_end;
};
thread_local ConditionWait last_condition_wait{nullptr, 0, 0, 0};

template <typename Attempt>
int condition_wait(const hatsim_board_clock &b, const void *condition, clockid_t clock,
                   const timespec *deadline, Attempt attempt) {
    const std::int64_t until = ns_of(*deadline);
    ConditionWait &w = last_condition_wait;
    if (w.condition != condition || w.clock != clock || w.deadline != until) {
        w = {condition, clock, until, real_end_of(b, clock, until)};
    }
    bool over = true;
    const int result = sliced_wait(b, clock, until, w.real_end, true, attempt, &over);
    if (over) {
        w.condition = nullptr;
    }
    return result;
}

// Any other timed wait: all its slices in one call.
template <typename Attempt>
int timed_wait(const hatsim_board_clock &b, clockid_t clock, const timespec *deadline,
               Attempt attempt) {
    const std::int64_t until = ns_of(*deadline);
    bool over = true;
    return sliced_wait(b, clock, until, real_end_of(b, clock, until), false, attempt, &over);
}

// A wait for file descriptors with a timeout of `timeout_ns` (positive), in slices likewise:
// `attempt(slice in nanoseconds)` gives the C library's result; 0 (nothing ready) goes on to the
// next slice until the board's clock or the real time has reached the timeout's end.
template <typename Attempt>
int descriptor_wait(const hatsim_board_clock &b, std::int64_t timeout_ns, Attempt attempt) {
    const std::int64_t until = program_ns(b, CLOCK_MONOTONIC) + timeout_ns;
    const std::int64_t real_end = machine_ns(CLOCK_MONOTONIC) + timeout_ns;
    for (;;) {
        const std::int64_t left = real_end - machine_ns(CLOCK_MONOTONIC);
        const int result = attempt(std::clamp<std::int64_t>(left, 0, slice_ns));
        if (result != 0 || program_ns(b, CLOCK_MONOTONIC) >= until) {
            return result;
        }
        if (machine_ns(CLOCK_MONOTONIC) >= real_end) {
            const int saved = errno;
            pass(b, until - program_ns(b, CLOCK_MONOTONIC));
            errno = saved;
            return attempt(0);  // what the alert callbacks run meanwhile may have made ready
        }
    }
}

// A semaphore's wait reports its error in errno.
int semaphore_result(int error) {
    if (error == 0) {
        return 0;
    }
    errno = error;
    return -1;
}

int milliseconds_up(std::int64_t ns) {
    return static_cast<int>((ns + ns_per_ms - 1) / ns_per_ms);
}
timeval timeval_of(std::int64_t ns) {
    const timespec ts = timespec_of(ns);
    return {ts.tv_sec, static_cast<suseconds_t>(ts.tv_nsec / ns_per_us)};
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

// Timed waits: the program's deadline waited for on the machine's clock (see sliced_wait).

__attribute__((visibility("default"))) int pthread_cond_timedwait(pthread_cond_t *cond,
                                                                  pthread_mutex_t *mutex,
                                                                  const timespec *deadline) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || !valid(deadline) || !exact(*deadline)) {
        return HATSIM_NEXT(pthread_cond_timedwait)(cond, mutex, deadline);
    }
    return condition_wait(*b, cond, condition_clock(cond), deadline, [&](const timespec &at) {
        return HATSIM_NEXT(pthread_cond_timedwait)(cond, mutex, &at);
    });
}

__attribute__((visibility("default"))) int pthread_cond_clockwait(pthread_cond_t *cond,
                                                                  pthread_mutex_t *mutex,
                                                                  clockid_t clock,
                                                                  const timespec *deadline) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || !valid(deadline) || !exact(*deadline) || !follows_board(clock)) {
        return HATSIM_NEXT(pthread_cond_clockwait)(cond, mutex, clock, deadline);
    }
    return condition_wait(*b, cond, clock, deadline, [&](const timespec &at) {
        return HATSIM_NEXT(pthread_cond_clockwait)(cond, mutex, clock, &at);
    });
}

__attribute__((visibility("default"))) int pthread_mutex_timedlock(pthread_mutex_t *mutex,
                                                                   const timespec *deadline) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || !valid(deadline) || !exact(*deadline)) {
        return HATSIM_NEXT(pthread_mutex_timedlock)(mutex, deadline);
    }
    return timed_wait(*b, CLOCK_REALTIME, deadline, [&](const timespec &at) {
        return HATSIM_NEXT(pthread_mutex_timedlock)(mutex, &at);
    });
}

__attribute__((visibility("default"))) int pthread_mutex_clocklock(pthread_mutex_t *mutex,
                                                                   clockid_t clock,
                                                                   const timespec *deadline) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || !valid(deadline) || !exact(*deadline) || !follows_board(clock)) {
        return HATSIM_NEXT(pthread_mutex_clocklock)(mutex, clock, deadline);
    }
    return timed_wait(*b, clock, deadline, [&](const timespec &at) {
        return HATSIM_NEXT(pthread_mutex_clocklock)(mutex, clock, &at);
    });
}

__attribute__((visibility("default"))) int sem_timedwait(sem_t *sem, const timespec *deadline) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || !valid(deadline) || !exact(*deadline)) {
        return HATSIM_NEXT(sem_timedwait)(sem, deadline);
    }
    return semaphore_result(timed_wait(*b, CLOCK_REALTIME, deadline, [&](const timespec &at) {
        return HATSIM_NEXT(sem_timedwait)(sem, &at) == 0 ? 0 : errno;
    }));
}

__attribute__((visibility("default"))) int sem_clockwait(sem_t *sem, clockid_t clock,
                                                         const timespec *deadline) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || !valid(deadline) || !exact(*deadline) || !follows_board(clock)) {
        return HATSIM_NEXT(sem_clockwait)(sem, clock, deadline);
    }
    return semaphore_result(timed_wait(*b, clock, deadline, [&](const timespec &at) {
        return HATSIM_NEXT(sem_clockwait)(sem, clock, &at) == 0 ? 0 : errno;
    }));
}

// Waits for file descriptors with a timeout, on the program's monotonic clock (see
// descriptor_wait). A timeout of 0 (a look) or none (for ever) is the C library's.

__attribute__((visibility("default"))) int poll(pollfd *fds, nfds_t count, int timeout_ms) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || timeout_ms <= 0) {
        return HATSIM_NEXT(poll)(fds, count, timeout_ms);
    }
    return descriptor_wait(*b, std::int64_t{timeout_ms} * ns_per_ms, [&](std::int64_t slice) {
        return HATSIM_NEXT(poll)(fds, count, milliseconds_up(slice));
    });
}

__attribute__((visibility("default"))) int ppoll(pollfd *fds, nfds_t count, const timespec *timeout,
                                                 const sigset_t *mask) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || timeout == nullptr || !valid(timeout) || !exact(*timeout) ||
        ns_of(*timeout) == 0) {
        return HATSIM_NEXT(ppoll)(fds, count, timeout, mask);
    }
    return descriptor_wait(*b, ns_of(*timeout), [&](std::int64_t slice) {
        const timespec ts = timespec_of(slice);
        return HATSIM_NEXT(ppoll)(fds, count, &ts, mask);
    });
}

// select: the timeout left is written back, as Linux's select does (none where it ran out).
__attribute__((visibility("default"))) int select(int count, fd_set *read, fd_set *write,
                                                  fd_set *except, timeval *timeout) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || timeout == nullptr || timeout->tv_sec < 0 || timeout->tv_usec < 0 ||
        timeout->tv_usec >= 1'000'000 || timeout->tv_sec > exact_seconds_max ||
        (timeout->tv_sec == 0 && timeout->tv_usec == 0)) {
        return HATSIM_NEXT(select)(count, read, write, except, timeout);
    }
    const std::int64_t asked =
        std::int64_t{timeout->tv_sec} * ns_per_second + std::int64_t{timeout->tv_usec} * ns_per_us;
    const std::int64_t real_end = machine_ns(CLOCK_MONOTONIC) + asked;
    // The sets as given, for each slice (select leaves only the ready descriptors in them).
    const fd_set read_asked = read ? *read : fd_set{}, write_asked = write ? *write : fd_set{},
                 except_asked = except ? *except : fd_set{};
    const int result = descriptor_wait(*b, asked, [&](std::int64_t slice) {
        if (read)
            *read = read_asked;
        if (write)
            *write = write_asked;
        if (except)
            *except = except_asked;
        timeval tv = timeval_of(slice);
        return HATSIM_NEXT(select)(count, read, write, except, &tv);
    });
    *timeout = timeval_of(
        result > 0 ? std::max<std::int64_t>(0, real_end - machine_ns(CLOCK_MONOTONIC)) : 0);
    return result;
}

__attribute__((visibility("default"))) int pselect(int count, fd_set *read, fd_set *write,
                                                   fd_set *except, const timespec *timeout,
                                                   const sigset_t *mask) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || timeout == nullptr || !valid(timeout) || !exact(*timeout) ||
        ns_of(*timeout) == 0) {
        return HATSIM_NEXT(pselect)(count, read, write, except, timeout, mask);
    }
    const fd_set read_asked = read ? *read : fd_set{}, write_asked = write ? *write : fd_set{},
                 except_asked = except ? *except : fd_set{};
    return descriptor_wait(*b, ns_of(*timeout), [&](std::int64_t slice) {
        if (read)
            *read = read_asked;
        if (write)
            *write = write_asked;
        if (except)
            *except = except_asked;
        const timespec ts = timespec_of(slice);
        return HATSIM_NEXT(pselect)(count, read, write, except, &ts, mask);
    });
}

__attribute__((visibility("default"))) int epoll_wait(int epoll, epoll_event *events, int count,
                                                      int timeout_ms) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || timeout_ms <= 0) {
        return HATSIM_NEXT(epoll_wait)(epoll, events, count, timeout_ms);
    }
    return descriptor_wait(*b, std::int64_t{timeout_ms} * ns_per_ms, [&](std::int64_t slice) {
        return HATSIM_NEXT(epoll_wait)(epoll, events, count, milliseconds_up(slice));
    });
}

__attribute__((visibility("default"))) int epoll_pwait(int epoll, epoll_event *events, int count,
                                                       int timeout_ms, const sigset_t *mask) {
    const hatsim_board_clock *b = attached();
    if (b == nullptr || timeout_ms <= 0) {
        return HATSIM_NEXT(epoll_pwait)(epoll, events, count, timeout_ms, mask);
    }
    return descriptor_wait(*b, std::int64_t{timeout_ms} * ns_per_ms, [&](std::int64_t slice) {
        return HATSIM_NEXT(epoll_pwait)(epoll, events, count, milliseconds_up(slice), mask);
    });
}

}  // extern "C"
