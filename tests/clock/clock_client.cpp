// A program of the library's users that keeps time with the C library and the C++ standard
// library while it uses the board: run under hatsim by clock_test.cpp, it prints what its own
// clocks showed across its sleeps and waits, for the test to hold to the board's time.
//
//   clock_client sleeps    2 s of sleeps, one of each kind, and each clock's advance over them
//   clock_client threads   one thread sleeping 2 s in 10 ms steps while another calls the board
//   clock_client waits     timed waits on a condition, a mutex and a semaphore that nobody ends
//   clock_client handoff   a 5 s wait on a semaphore while another thread's sleeps move the board
#include <pthread.h>
#include <semaphore.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "board/lgpio_api.h"
#include "lcdhat/board.h"

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t ns_per_s = 1'000'000'000;

std::int64_t read_ns(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return std::int64_t{ts.tv_sec} * ns_per_s + ts.tv_nsec;
}
std::int64_t timeofday_us() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return std::int64_t{tv.tv_sec} * 1'000'000 + tv.tv_usec;
}
timespec timespec_of(std::int64_t ns) {
    return {static_cast<time_t>(ns / ns_per_s), static_cast<long>(ns % ns_per_s)};
}
double seconds(std::int64_t ns) {
    return static_cast<double>(ns) / ns_per_s;
}
template <typename Clock>
double since(typename Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Each clock the program can read, read once.
struct Reading {
    std::int64_t monotonic = read_ns(CLOCK_MONOTONIC);
    std::int64_t monotonic_raw = read_ns(CLOCK_MONOTONIC_RAW);
    std::int64_t boottime = read_ns(CLOCK_BOOTTIME);
    std::int64_t realtime = read_ns(CLOCK_REALTIME);
    std::int64_t realtime_coarse = read_ns(CLOCK_REALTIME_COARSE);
    std::int64_t timeofday = timeofday_us();
    time_t seconds_now = time(nullptr);
    std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::now();
    std::chrono::system_clock::time_point system = std::chrono::system_clock::now();
};

int sleeps(lcdhat::Board &board) {
    const std::uint64_t board_before = board.now_ns();
    const Reading before;
    const timespec half{0, 500'000'000};
    nanosleep(&half, nullptr);  // 0.5 s
    usleep(250'000);            // 0.25 s
    sleep(1);                   // 1 s
    const timespec at = timespec_of(read_ns(CLOCK_MONOTONIC) + 125'000'000);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);  // 0.125 s
    const timespec sixteenth{0, 62'500'000};
    clock_nanosleep(CLOCK_REALTIME, 0, &sixteenth, nullptr);  // 0.0625 s
    std::this_thread::sleep_for(62.5ms);                      // 0.0625 s
    const Reading after;
    const std::uint64_t board_after = board.now_ns();
    std::printf("CLOCK_MONOTONIC %.9f\n", seconds(after.monotonic - before.monotonic));
    std::printf("CLOCK_MONOTONIC_RAW %.9f\n", seconds(after.monotonic_raw - before.monotonic_raw));
    std::printf("CLOCK_BOOTTIME %.9f\n", seconds(after.boottime - before.boottime));
    std::printf("CLOCK_REALTIME %.9f\n", seconds(after.realtime - before.realtime));
    std::printf("CLOCK_REALTIME_COARSE %.9f\n",
                seconds(after.realtime_coarse - before.realtime_coarse));
    std::printf("gettimeofday %.6f\n",
                static_cast<double>(after.timeofday - before.timeofday) / 1e6);
    std::printf("steady_clock %.9f\n",
                std::chrono::duration<double>(after.steady - before.steady).count());
    std::printf("system_clock %.9f\n",
                std::chrono::duration<double>(after.system - before.system).count());
    std::printf("time %lld\n", static_cast<long long>(after.seconds_now - before.seconds_now));
    // lguTimestamp's own cost (1 us on the simulated board) comes after its reading.
    std::printf("board %.9f\n", static_cast<double>(board_after - board_before) / ns_per_s);
    board.close();  // its wait for the chip's threads passes on the board too
    std::printf("board_end %.6f\n", static_cast<double>(board.now_ns()) / ns_per_s);
    return 0;
}

// The other thread asks the chip what it is, a call that takes no time on the board: the board's
// clock then moves by the sleeps alone.
int threads(const lcdhat::Board &board) {
    const std::uint64_t began = board.now_ns();
    std::atomic<bool> done{false};
    std::int64_t slept = 0;
    std::atomic<std::uint64_t> calls{0};
    std::thread sleeper([&] {
        while (calls == 0) {  // the other thread at work first
        }
        const std::int64_t start = read_ns(CLOCK_MONOTONIC);
        for (int i = 0; i < 200; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        slept = read_ns(CLOCK_MONOTONIC) - start;
        done = true;
    });
    lgChipInfo_t info{};
    while (!done) {
        if (lgGpioGetChipInfo(board.chip_handle(), &info) == 0) {
            ++calls;
        }
    }
    sleeper.join();
    std::printf("sleeper %.9f\n", seconds(slept));
    std::printf("board %.9f\n", static_cast<double>(board.now_ns() - began) / ns_per_s);
    std::printf("calls_made %s\n", calls > 0 ? "yes" : "no");
    return 0;
}

// Nobody ends these waits: each times out, after as long as it was given in real time, and the
// program's clock does not move meanwhile. First 30 s pass on the board, so that a deadline
// taken as the machine's would wait some 30 s longer.
int waits() {
    sleep(30);
    const std::int64_t before = read_ns(CLOCK_MONOTONIC);

    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    const bool notified = cv.wait_for(lock, 100ms, [] { return false; });
    lock.unlock();

    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_t cond;
    pthread_cond_init(&cond, &attr);
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&mutex);
    const timespec cond_at = timespec_of(read_ns(CLOCK_MONOTONIC) + 100'000'000);
    int cond_result = 0;
    while (cond_result == 0) {  // as every waiter does: a wake may be spurious
        cond_result = pthread_cond_timedwait(&cond, &mutex, &cond_at);
    }
    pthread_mutex_unlock(&mutex);
    pthread_cond_destroy(&cond);
    pthread_condattr_destroy(&attr);

    pthread_mutex_t held = PTHREAD_MUTEX_INITIALIZER;
    int lock_result = 0;
    pthread_mutex_lock(&held);
    std::thread other([&] {
        const timespec lock_at = timespec_of(read_ns(CLOCK_REALTIME) + 100'000'000);
        lock_result = pthread_mutex_timedlock(&held, &lock_at);
    });
    other.join();
    pthread_mutex_unlock(&held);

    sem_t sem;
    sem_init(&sem, 0, 0);
    const timespec sem_at = timespec_of(read_ns(CLOCK_REALTIME) + 100'000'000);
    const int sem_result = sem_timedwait(&sem, &sem_at) == 0 ? 0 : errno;
    sem_destroy(&sem);

    std::printf("condition_variable::wait_for: %s\n", notified ? "notified" : "timed out");
    std::printf("pthread_cond_timedwait: %s\n", std::strerror(cond_result));
    std::printf("pthread_mutex_timedlock: %s\n", std::strerror(lock_result));
    std::printf("sem_timedwait: %s\n", std::strerror(sem_result));
    std::printf("CLOCK_MONOTONIC %.9f\n", seconds(read_ns(CLOCK_MONOTONIC) - before));
    return 0;
}

// The waiter's deadline comes on the board through the other thread's sleeps long before 5 s of
// real time have passed: the wait ends then, timed out.
int handoff() {
    sem_t sem;
    sem_init(&sem, 0, 0);
    std::atomic<bool> done{false};
    int result = 0;
    std::int64_t waited = 0;
    std::thread waiter([&] {
        const std::int64_t start = read_ns(CLOCK_MONOTONIC);
        const timespec at = timespec_of(read_ns(CLOCK_REALTIME) + 5 * ns_per_s);
        result = sem_timedwait(&sem, &at) == 0 ? 0 : errno;
        waited = read_ns(CLOCK_MONOTONIC) - start;
        done = true;
    });
    while (!done) {
        std::this_thread::sleep_for(10ms);
    }
    waiter.join();
    sem_destroy(&sem);
    std::printf("sem_timedwait: %s\n", std::strerror(result));
    std::printf("waited_at_least_5s %s\n", waited >= 5 * ns_per_s ? "yes" : "no");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    auto board = lcdhat::Board::open();
    if (!board) {
        std::fprintf(stderr, "clock_client: %s\n", board.error().message.c_str());
        return 1;
    }
    if (mode == "sleeps") {
        return sleeps(*board);
    }
    if (mode == "threads") {
        return threads(*board);
    }
    if (mode == "waits") {
        return waits();
    }
    if (mode == "handoff") {
        return handoff();
    }
    std::fprintf(stderr, "clock_client: sleeps, threads, waits or handoff\n");
    return 2;
}
