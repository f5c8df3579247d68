// Output that cannot be written is an error, not a success: frames on a full disk or in a
// folder that cannot be written, a trace on a full device; every frame is whole under its
// name, also after a signal; and frame names sort in frame order however many there are.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sim/frame_files.h"
#include "tests/hatsim/run_support.h"
#include "tests/support/files.h"
#include "tests/support/picture.h"

namespace {

using namespace hatsimtest;

constexpr int exit_skip = 77;

TEST(FrameNames, SortInFrameOrderPastAnyPowerOfTen) {
    const std::vector<std::uint64_t> numbers{1, 9, 10, 99, 100, 9'999, 10'000, 123'456, 99'999'999};
    std::vector<std::string> names;
    for (const std::uint64_t n : numbers) {
        names.push_back(hatsim::frame_file_name(n, 1.5));
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), "frame-00000001-001.500000s.png");
}

// What a frames folder holds: frames that are whole PNGs of the view, frames that are not, and
// anything else.
struct Folder {
    int whole = 0;
    std::vector<std::string> broken, other;
};

Folder look_at(const fs::path &dir) {
    static const std::regex frame_name(R"(frame-\d{8}-\d{3}\.\d{6}s\.png)");
    Folder f;
    for (const std::string &name : names_in(dir)) {
        if (!std::regex_match(name, frame_name)) {
            f.other.push_back(name);
        } else if (const testsupport::Png png = testsupport::read_png(dir / name);
                   png.width == 240 && png.height == 240) {
            ++f.whole;
        } else {
            f.broken.push_back(name);
        }
    }
    return f;
}

// The number in "lost N of M frames".
std::pair<int, int> lost_of(const std::string &err) {
    static const std::regex lost(R"(hatsim: lost (\d+) of (\d+) frames; the first: cannot write )");
    std::smatch m;
    return std::regex_search(err, m, lost) ? std::pair{std::stoi(m[1]), std::stoi(m[2])}
                                           : std::pair{-1, -1};
}

// Gives this process a mount namespace of its own (as root, or as root of a user namespace of
// its own) and mounts a fresh tmpfs with `options` on `dir`; the reason where it cannot.
std::string mount_private_tmpfs(const fs::path &dir, const char *options, unsigned long flags) {
    if (unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return std::string("no mount namespace: ") + std::strerror(errno);
        }
        testsupport::write_file("/proc/self/setgroups", "deny");
        if (!testsupport::write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !testsupport::write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return "cannot map the user namespace";
        }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.c_str(), "tmpfs", flags, options) != 0) {
        return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    return "";
}

class Output : public HatsimRun {
protected:
    // hatsim with `args` where the folder `dir` is a tmpfs of its own, mounted with `options`
    // (in a child with a namespace of its own); afterwards, what the folder holds. Skips where
    // no tmpfs can be mounted.
    RunResult on_tmpfs(const fs::path &dir, const char *options, unsigned long flags,
                       const std::vector<std::string> &args, Folder *seen) {
        fs::create_directories(dir);
        const testsupport::Command c = command(args);
        const fs::path listing = work_ / "listing";
        const RunResult child = testsupport::run_in_child([&]() -> int {
            if (const std::string why = mount_private_tmpfs(dir, options, flags); !why.empty()) {
                std::fputs(why.c_str(), stderr);
                return exit_skip;
            }
            const RunResult r = testsupport::run(c);
            const Folder f = look_at(dir);
            std::string text = std::to_string(f.whole) + "\n";
            for (const auto &n : f.broken) {
                text += "broken " + n + "\n";
            }
            for (const auto &n : f.other) {
                text += "other " + n + "\n";
            }
            testsupport::write_file(listing, text);
            std::fputs(r.err.c_str(), stderr);
            return r.status;
        });
        if (child.status == exit_skip) {
            skipped_ = child.err;
            return child;
        }
        const std::string text = testsupport::read_file(listing);
        seen->whole = std::atoi(text.c_str());
        std::istringstream lines(text);
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            (line.starts_with("broken ") ? seen->broken : seen->other)
                .push_back(line.substr(line.find(' ') + 1));
        }
        return child;
    }
    std::string skipped_;
};

TEST_F(Output, FramesOnAFullDiskFailTheRunAndSayHowManyWereLost) {
    const fs::path frames = work_ / "frames";
    Folder f;
    const RunResult r = on_tmpfs(
        frames, "size=64k", 0,
        {"--frames", frames.string(), "--until", "1.5", "--", scenarios_path(), "frames"}, &f);
    if (!skipped_.empty()) {
        GTEST_SKIP() << "a full disk needs a small tmpfs, and " << skipped_;
    }
    EXPECT_EQ(r.status, 1) << r.err;
    const auto [lost, total] = lost_of(r.err);
    EXPECT_GT(lost, 0) << r.err;
    EXPECT_NE(r.err.find(": No space left on device\n"), std::string::npos) << r.err;
    // Every frame that is there is whole; the others are not there at all.
    EXPECT_EQ(f.broken, std::vector<std::string>{});
    EXPECT_EQ(f.other, std::vector<std::string>{});
    EXPECT_EQ(f.whole + lost, total) << r.err;
    EXPECT_NE(
        r.err.find("hatsim: run ended at --until 1.5 s: " + std::to_string(total) + " frames"),
        std::string::npos)
        << r.err;
}

TEST_F(Output, ARecordingOnAFullDiskFailsTheRunAndSaysSo) {
    // The recording goes to the temporary folder, here a tmpfs too small for one frame.
    Folder f;
    const RunResult r =
        on_tmpfs(tmp_, "size=64k", 0,
                 {"--record", "run.gif", "--until", "1", "--", scenarios_path(), "frames"}, &f);
    if (!skipped_.empty()) {
        GTEST_SKIP() << "a full disk needs a small tmpfs, and " << skipped_;
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("hatsim: the recording is incomplete: the board could not write its "
                         "frames: No space left on device\n"),
              std::string::npos)
        << r.err;
}

TEST_F(Output, AFramesFolderThatCannotBeWrittenStopsTheRunBeforeItStarts) {
    const fs::path frames = work_ / "frames";
    const std::vector<std::string> args{"--frames", frames.string(), "--until", "1",
                                        "--",       "/bin/sh",       "-c",      "touch started"};
    RunResult r;
    if (geteuid() == 0) {
        // Root writes in any folder whatever its permissions: a read-only file system it cannot.
        Folder f;
        r = on_tmpfs(frames, "size=64k", MS_RDONLY, args, &f);
        if (!skipped_.empty()) {
            GTEST_SKIP() << "as root, a folder that cannot be written needs a read-only tmpfs, and "
                         << skipped_;
        }
    } else {
        fs::create_directory(frames);
        fs::permissions(frames, fs::perms::owner_read | fs::perms::owner_exec);
        r = hatsim(args);
        fs::permissions(frames, fs::perms::owner_all);
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("hatsim: cannot write in the frames folder '" + frames.string() + "': "),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(work_ / "started"));
}

TEST_F(Output, ATraceOnAFullDeviceFailsTheRunAndSaysSo) {
    const RunResult r =
        hatsim({"--trace", "/dev/full", "--until", "0.5", "--", scenarios_path(), "poll", "0.001"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("hatsim: run ended at --until 0.5 s: 0 frames"), std::string::npos)
        << r.err;
    EXPECT_NE(
        r.err.find(
            "hatsim: the trace is incomplete: cannot write /dev/full: No space left on device\n"),
        std::string::npos)
        << r.err;
}

TEST_F(Output, AFrameIsWholeUnderItsNameAfterASignalToo) {
    const fs::path frames = work_ / "frames";
    const pid_t pid = start({"--frames", frames.string(), "--", scenarios_path(), "frames"});
    ASSERT_NE(wait_for_line(work_ / "out", "ready "), "") << err();
    // Wait for a few frames, so that the signal comes while frames are being written.
    ASSERT_TRUE(holds_files(frames, 4, std::chrono::seconds(60))) << err();
    kill(pid, SIGTERM);
    EXPECT_EQ(testsupport::wait_for(pid), 128 + SIGTERM);
    const Folder f = look_at(frames);
    EXPECT_GE(f.whole, 4);
    EXPECT_EQ(f.broken, std::vector<std::string>{});
    EXPECT_EQ(f.other, std::vector<std::string>{});
    EXPECT_NE(
        err().find("was killed by signal 15 (Terminated): " + std::to_string(f.whole) + " frames"),
        std::string::npos)
        << err();
}

}  // namespace
