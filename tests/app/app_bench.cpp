// What the whole program costs on the simulated board:
// - the demo under hatsim as `make demo` runs it (example key script, a PNG per frame, 16 s of
//   simulated time): simulated seconds per wall second;
// - a key press in the key-test loop: simulated time from the press to the end of the frame that
//   shows the key green. The floor is the 10 ms confirmation wait plus one frame on the 8 MHz
//   link (0.1152 s).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/key.h"
#include "sim/sim.h"
#include "tests/app/support.h"
#include "tests/support/board.h"
#include "tests/support/child.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_dir.h"

namespace {

void BM_DemoUnderHatsim(benchmark::State &state) {
    constexpr double until = 16;
    const testsupport::TempDir work;
    std::filesystem::copy_file(apptest::built("1.3inch_demo1.bmp"), work / "1.3inch_demo1.bmp");
    double wall = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const testsupport::RunResult r = testsupport::run(
            {.argv = {apptest::built("hatsim"), "--keys", apptest::source("app/demo.keys"),
                      "--frames", (work / "frames").string(), "--until", std::to_string(until)},
             .cwd = work.path()});
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (r.status != 0) {
            state.SkipWithError(("hatsim failed: " + r.err).c_str());
            return;
        }
    }
    state.counters["sim_s_per_wall_s"] =
        benchmark::Counter(until * static_cast<double>(state.iterations()) / wall);
}
BENCHMARK(BM_DemoUnderHatsim)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PressToGreenFrame(benchmark::State &state) {
    testsupport::bring_up({.keys = true});
    const testsupport::QuietStdout quiet;  // each press prints a line

    double latency_sum = 0;
    int presses = 0;
    for (auto _ : state) {
        // Each round starts the key-test screen afresh and presses UP at a different point of
        // the polling pass.
        const double pressed = hatsim::now() + 0.3 + 1e-6 * (presses % 23);
        hatsim::press(hatsim::Key::UP, pressed);
        hatsim::release(hatsim::Key::UP, pressed + 0.2);
        hatsim::stop_at(pressed + 0.5);
        double green = -1;
        hatsim::on_frame([&](std::uint64_t, double time) {
            if (green < 0 && time > pressed) {
                green = time;
            }
        });
        try {
            Key_Task();
        } catch (const hatsim::Stopped &) {
        }
        if (green < 0) {
            state.SkipWithError("no frame after the press");
            break;
        }
        latency_sum += green - pressed;
        ++presses;
    }
    hatsim::on_frame(nullptr);
    if (presses > 0) {
        state.counters["press_to_green_ms"] = benchmark::Counter(1000 * latency_sum / presses);
    }
}
BENCHMARK(BM_PressToGreenFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
