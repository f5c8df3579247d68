// What the loader turns away before it reads a pixel: paths that name no regular file (a FIFO
// must not hang it), files it cannot open, with the reason on a line of its own, and files that
// do not begin with the "BM" signature, such as a JPEG named as the bitmap.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tests/bmp/bmp_support.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace bmptest;
using testsupport::TempDir;

const std::string failed = "open bmp file failed\r\n";

// Runs the loader on a FIFO. A loader that waits in the open or a read for a writer is freed
// after two seconds by a writer that opens and closes the FIFO at once, and the run counts as
// hung.
struct FifoRun {
    Shown shown;
    bool hung;
};

FifoRun show_fifo(const std::string &path) {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    std::atomic<bool> hung{false};
    std::thread watchdog{[&] {
        std::unique_lock lock{mutex};
        while (!done_changed.wait_for(lock, std::chrono::seconds{2}, [&] { return done; })) {
            hung = true;
            const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                close(writer);
            }
        }
    }};
    const Shown shown = show(path);
    {
        const std::lock_guard lock{mutex};
        done = true;
    }
    done_changed.notify_one();
    watchdog.join();
    return {shown, hung};
}

TEST(NotARegularFile, FifoIsRefusedAtOnce) {
    const TempDir dir;
    const std::string fifo = (dir.path() / "1.3inch_demo1.bmp").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fresh_frame();
    const FifoRun run = show_fifo(fifo);
    EXPECT_FALSE(run.hung) << "the loader waited for a writer";
    EXPECT_EQ(run.shown.output, failed + fifo + ": not a regular file\r\n");
    EXPECT_EQ(run.shown.result, -1);
    EXPECT_TRUE(frame_untouched());
}

TEST(NotARegularFile, DirectoryAndDeviceAreRefused) {
    const TempDir dir;
    for (const std::string &path : {dir.path().string(), std::string{"/dev/zero"}}) {
        SCOPED_TRACE(path);
        fresh_frame();
        const Shown run = show(path);
        EXPECT_EQ(run.output, failed + path + ": not a regular file\r\n");
        EXPECT_EQ(run.result, -1);
        EXPECT_TRUE(frame_untouched());
    }
}

TEST(CannotOpen, MissingFileSaysWhy) {
    const TempDir dir;
    const std::string path = (dir.path() / "1.3inch_demo1.bmp").string();
    fresh_frame();
    const Shown run = show(path);
    EXPECT_EQ(run.output, failed + path + ": No such file or directory\r\n");
    EXPECT_EQ(run.result, -1);
    EXPECT_TRUE(frame_untouched());
}

// Root reads any file, so as root the loader runs in a child process as the user nobody.
TEST(CannotOpen, UnreadableFileSaysPermissionDenied) {
    const TempFile file{Bmp{.pixels = Bytes(4, 0xFF)}};
    ASSERT_EQ(chmod(file.path().c_str(), 0), 0);
    const std::string expected = failed + file.path() + ": Permission denied\r\n";
    if (geteuid() != 0) {
        fresh_frame();
        const Shown run = show(file.path());
        EXPECT_EQ(run.output, expected);
        EXPECT_EQ(run.result, -1);
        EXPECT_TRUE(frame_untouched());
        return;
    }
    constexpr uid_t nobody = 65534;
    fresh_frame();
    std::fflush(stdout);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        if (setgid(nobody) != 0 || setuid(nobody) != 0) {
            _exit(3);
        }
        const int result = Gui_show_bmp(file.path().c_str());
        std::fflush(stdout);
        _exit(result == -1 && frame_untouched() ? 0 : 1);
    }
    close(out[1]);
    std::string output;
    char block[256];
    for (ssize_t n; (n = read(out[0], block, sizeof block)) > 0;) {
        output.append(block, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "cannot become the user nobody";
    EXPECT_EQ(output, expected);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the result was not -1 or the frame changed";
}

// Files that open but are no BMP: the opening line, then the refusal; nothing drawn.
TEST(NotABmp, FileWithoutTheSignatureIsRefused) {
    Bytes os2_array = Bmp{.pixels = Bytes(4, 0xFF)}.bytes();
    os2_array[1] = 'A';  // "BA": an OS/2 bitmap array, not a bitmap
    Bytes lower_case = Bmp{.pixels = Bytes(4, 0xFF)}.bytes();
    lower_case[0] = 'b';
    lower_case[1] = 'm';
    const struct {
        const char *name;
        std::string path;  // a fixture, or empty for `bytes`
        Bytes bytes;
    } cases[] = {
        // ImageMagick: convert rose: -resize 16x11 rose-16x11.jpg
        {"JPEG", std::string{LCDHAT_SOURCE_DIR} + "/tests/bmp/fixtures/rose-16x11.jpg", {}},
        {"empty file", "", {}},
        {"one byte", "", {'B'}},
        {"bitmap array", "", os2_array},
        {"lower case", "", lower_case},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TempFile temp{c.bytes};
        const std::string path = c.path.empty() ? temp.path() : c.path;
        fresh_frame();
        const Shown run = show(path);
        EXPECT_EQ(run.output, "open file " + path +
                                  " sucess\r\nbmp file does not start with \"BM\": not a BMP "
                                  "file!\r\n");
        EXPECT_EQ(run.result, -1);
        EXPECT_TRUE(frame_untouched());
    }
}

}  // namespace
