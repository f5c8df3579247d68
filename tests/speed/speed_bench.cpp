// How fast the simulated board runs a program, against its floor:
// - BM_KeyRead: one read of a key's line that the program has claimed (lgGpioRead), on a board
//   that keeps no calls in memory, as hatsim's; and on one that keeps the tests' default
//   number. Its sim_s_per_wall_s (the simulated time of a read, call_cost, per wall time of
//   one) bounds any run of the demo's key-test loop, which does nothing but such reads between
//   frames. BM_ReadFloor is the least that a read can cost: a call that only moves a clock kept
//   in memory and gives a level.
// - BM_DemoPressEverySecond: the demo under hatsim for 600 simulated seconds with one key
//   pressed every second from the key-test screen on and released half a second later (two
//   whole frames a second), without and with a PNG written for each frame: simulated seconds
//   per wall second, hatsim's start and the program's included.
// - BM_FramePng: one frame written as a PNG file: the key-test screen, and the demo's bitmap.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "board/lgpio_api.h"
#include "sim/png.h"
#include "sim/sim.h"
#include "tests/app/support.h"
#include "tests/support/board.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int key_up_gpio = 13;

// CTest's brief run sets LCDHAT_BENCH_BRIEF: a shorter demo, the same work every second.
bool brief() {
    const char *v = std::getenv("LCDHAT_BENCH_BRIEF");
    return v && *v;
}

void BM_KeyRead(benchmark::State &state) {
    hatsim::BoardConfig config;
    config.trace_capacity = static_cast<std::size_t>(state.range(0));
    hatsim::reset(config);
    const int chip = lgGpiochipOpen(0);
    if (chip < 0 || lgGpioClaimInput(chip, LG_SET_PULL_UP, key_up_gpio) != 0) {
        state.SkipWithError("cannot claim the key's line");
        return;
    }
    hatsim::press(hatsim::Key::UP, 1e9);  // a key event ahead, as a script has
    for (auto _ : state) {
        benchmark::DoNotOptimize(lgGpioRead(chip, key_up_gpio));
    }
    state.counters["sim_s_per_wall_s"] = benchmark::Counter(
        hatsim::call_cost * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KeyRead)->ArgName("kept_in_memory")->Arg(0)->Arg(20000);

struct FloorBoard {
    double now = 0;
    std::uint64_t calls = 0;
    std::array<int, 64> levels{};
};
FloorBoard floor_board;

[[gnu::noinline]] int floor_read(int gpio) {
    FloorBoard &b = floor_board;
    ++b.calls;
    b.now += hatsim::call_cost;
    return b.levels[static_cast<std::size_t>(gpio) & 63];
}

void BM_ReadFloor(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(floor_read(key_up_gpio));
    }
    state.counters["sim_s_per_wall_s"] = benchmark::Counter(
        hatsim::call_cost * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadFloor);

// Presses every second from `first` until `until`, each key in turn, each released half a
// second later.
std::string press_every_second(int first, int until, int *presses) {
    std::string script;
    *presses = 0;
    for (int t = first; t + 1 <= until; ++t, ++*presses) {
        const std::string key(testsupport::key_wiring[*presses % hatsim::key_count].name);
        script += std::to_string(t) + " press " + key + "\n";
        script += std::to_string(t) + ".5 release " + key + "\n";
    }
    return script;
}

void BM_DemoPressEverySecond(benchmark::State &state) {
    const bool frames = state.range(0) != 0;
    const int until = brief() ? 20 : 600;
    constexpr int key_screen_up = 7;  // the key-test screen shows from about 6.9 s
    const testsupport::TempDir work;
    fs::copy_file(apptest::built("1.3inch_demo1.bmp"), work / "1.3inch_demo1.bmp");
    int presses = 0;
    std::ofstream(work / "keys") << press_every_second(key_screen_up, until, &presses);

    std::vector<std::string> argv{apptest::built("hatsim"), "--keys", (work / "keys").string(),
                                  "--until", std::to_string(until)};
    if (frames) {
        argv.insert(argv.end(), {"--frames", (work / "frames").string()});
    }
    double wall = 0;
    for (auto _ : state) {
        fs::remove_all(work / "frames");
        const auto begin = std::chrono::steady_clock::now();
        const testsupport::RunResult r = testsupport::run({.argv = argv, .cwd = work.path()});
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // Every press has been seen (its console line), so the run did the work it is timed for.
        std::size_t lines = 0;
        for (std::size_t at = r.out.find(" Press\r\n"); at != std::string::npos;
             at = r.out.find(" Press\r\n", at + 1)) {
            ++lines;
        }
        if (r.status != 0 || lines != static_cast<std::size_t>(presses)) {
            state.SkipWithError(("hatsim failed: " + r.err).c_str());
            return;
        }
    }
    state.counters["sim_s_per_wall_s"] =
        benchmark::Counter(until * static_cast<double>(state.iterations()) / wall);
}
BENCHMARK(BM_DemoPressEverySecond)
    ->ArgName("frames")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Arg 0: the key-test screen with a key held, as most of the demo's frames are; 1: the demo's
// bitmap, a photograph.
void BM_FramePng(benchmark::State &state) {
    const testsupport::Picture picture =
        state.range(0) == 0 ? apptest::key_screen({hatsim::Key::UP})
                            : apptest::read_bmp24(apptest::built("1.3inch_demo1.bmp"));
    const testsupport::TempDir work;
    // A new file each time, as hatsim writes them.
    std::uint64_t n = 0;
    fs::path file;
    for (auto _ : state) {
        file = work / ("frame-" + std::to_string(++n) + ".png");
        if (!hatsim::write_png(file.string(), picture.colours, picture.width, picture.height)) {
            state.SkipWithError("cannot write the PNG");
            return;
        }
    }
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(file));
}
BENCHMARK(BM_FramePng)->ArgName("photo")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
