// lgpio's functions called from several threads at once, as a program's threads call lgpio's:
// every call takes effect whole and once (handles, claims, levels, the trace's count and the
// clock come out as the calls made them, in whatever order they came), beside looks at the board
// from sim.h, with the board's quick reads and without them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim_test_support.h"

namespace {

using namespace simtest;

constexpr int thread_count = 4;
constexpr int rounds = 20000;
// Lines of the header that no part of the board drives: one for each thread.
constexpr int thread_lines[thread_count] = {2, 3, 4, 7};
constexpr int key_line = 17;  // K1

// The clock after `calls` calls that each cost call_cost, whatever their order.
double after_calls(std::uint64_t calls) {
    double t = 0;
    for (std::uint64_t i = 0; i < calls; ++i) {
        t += hatsim::call_cost;
    }
    return t;
}

struct ThreadsCase {
    const char *name;
    std::size_t trace_capacity;  // 0: no trace, so that a polling thread's reads go the quick way
    friend void PrintTo(const ThreadsCase &c, std::ostream *os) { *os << c.name; }
};

class Threads : public testing::TestWithParam<ThreadsCase> {};

// Each thread opens a chip handle of its own, claims its own line and drives it, reading it
// back after each write; one polls the key's line between; the main thread presses the key and
// looks at the lines, the view and the counts meanwhile.
TEST_P(Threads, CallsOfSeveralThreadsEachTakeEffectOnce) {
    hatsim::BoardConfig config;
    config.trace_capacity = GetParam().trace_capacity;
    hatsim::reset(config);

    std::atomic<int> ready{0};
    std::atomic<bool> first_read{false};
    std::vector<int> handles(thread_count, -1);
    std::vector<std::string> faults(thread_count);
    std::vector<std::uint64_t> calls(thread_count, 0);
    std::vector<std::thread> threads;
    for (int n = 0; n < thread_count; ++n) {
        threads.emplace_back([&, n] {
            ready.fetch_add(1);
            while (ready.load() < thread_count) {
            }
            std::uint64_t made = 0;
            const int handle = lgGpiochipOpen(0);
            ++made;
            handles[static_cast<std::size_t>(n)] = handle;
            const int line = thread_lines[n];
            int claimed = lgGpioClaimOutput(handle, 0, line, 0);
            ++made;
            // One handle claims the key's line; the others read it as lgpio lets them: a line
            // that another handle holds is busy.
            const int key = n == 0 ? lgGpioClaimInput(handle, LG_SET_PULL_UP, key_line) : 0;
            if (n == 0) {
                ++made;
                // Its read first, so that its polling loop below is the one of quick reads.
                made += lgGpioRead(handle, key_line) >= 0;
                first_read.store(true);
            } else {
                while (!first_read.load()) {
                }
            }
            if (handle < 0 || claimed != 0 || key != 0) {
                faults[static_cast<std::size_t>(n)] = "opened " + std::to_string(handle) +
                                                      ", claimed " + std::to_string(claimed) +
                                                      ", key " + std::to_string(key);
                return;
            }
            for (int i = 0; i < rounds && faults[static_cast<std::size_t>(n)].empty(); ++i) {
                const int level = (i + n) & 1;
                const int wrote = lgGpioWrite(handle, line, level);
                const int read = lgGpioRead(handle, line);
                made += 2;
                if (wrote != 0 || read != level) {
                    faults[static_cast<std::size_t>(n)] = "round " + std::to_string(i) +
                                                          ": wrote " + std::to_string(wrote) +
                                                          ", read " + std::to_string(read);
                }
                if (n == 0) {
                    for (int poll = 0; poll < 4; ++poll) {  // a polling loop: quick reads
                        const int k = lgGpioRead(handle, key_line);
                        ++made;
                        if (k != 0 && k != 1) {
                            faults[0] = "key read " + std::to_string(k);
                        }
                    }
                }
            }
            calls[static_cast<std::size_t>(n)] = made;
        });
    }
    // The main thread meanwhile: presses scheduled ahead of the clock, and looks.
    while (ready.load() < thread_count) {
    }
    for (int i = 0; i < 200; ++i) {
        hatsim::press(Key::K1, hatsim::now() + 1e-4);
        hatsim::release(Key::K1, hatsim::now() + 2e-4);
        const hatsim::LineState s = hatsim::line(thread_lines[i % thread_count]);
        ASSERT_TRUE(s.mode == LineMode::unclaimed || s.mode == LineMode::output);
        ASSERT_LE(hatsim::view().size(), std::size_t{240 * 240});
        (void)hatsim::trace_total();
    }
    for (std::thread &t : threads) {
        t.join();
    }
    for (int n = 0; n < thread_count; ++n) {
        EXPECT_EQ(faults[static_cast<std::size_t>(n)], "") << "thread " << n;
    }
    // Every open gave a handle of its own, and every line is its thread's output.
    EXPECT_EQ(std::set<int>(handles.begin(), handles.end()).size(), std::size_t{thread_count});
    for (int n = 0; n < thread_count; ++n) {
        const hatsim::LineState s = hatsim::line(thread_lines[n]);
        EXPECT_EQ(s.mode, LineMode::output);
        EXPECT_EQ(s.handle, handles[static_cast<std::size_t>(n)]);
    }
    // Each call counted once and its cost charged once: no count lost to another thread's.
    std::uint64_t made = 0;  // hatsim::reset() left the clock at 0
    for (const std::uint64_t c : calls) {
        made += c;
    }
    EXPECT_EQ(hatsim::trace_total(), made);
    EXPECT_EQ(hatsim::now(), after_calls(made));
    if (GetParam().trace_capacity > 0) {
        EXPECT_EQ(hatsim::trace().size(), std::min<std::size_t>(made, config.trace_capacity));
    }
}

INSTANTIATE_TEST_SUITE_P(Board, Threads,
                         testing::Values(ThreadsCase{"EveryCallTraced", 20000},
                                         ThreadsCase{"QuickReads", 0}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
