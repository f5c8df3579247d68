// Files read whole: their bytes, the errors of what is no regular file or too large, and the
// memory a large picture file takes while it is read (its size and no more).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/lcd_gui.h"
#include "lcdhat/file.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using lcdhat::Errc;

TEST(ReadFile, GivesTheBytesOrWhyNot) {
    const testsupport::TempDir dir;
    const std::string bytes("a\0b\xFFtail", 7);
    ASSERT_TRUE(testsupport::write_file(dir / "file", bytes));
    ASSERT_TRUE(testsupport::write_file(dir / "empty", ""));
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const auto got = lcdhat::read_file((dir / "file").string(), 100);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(std::string(got->begin(), got->end()), bytes);
    EXPECT_TRUE(lcdhat::read_file((dir / "empty").string(), 100)->empty());
    EXPECT_EQ(lcdhat::read_file((dir / "file").string(), 7)->size(), 7u);  // exactly the bound
    struct Case {
        std::string path;
        std::size_t bound;
        Errc code;
        std::string says;
    };
    for (const Case &c : std::vector<Case>{
             {(dir / "missing").string(), 100, Errc::not_found, "No such file or directory"},
             {(dir / "file/inside").string(), 100, Errc::not_found, "Not a directory"},
             {dir.path().string(), 100, Errc::bad_format, "not a regular file"},
             {(dir / "fifo").string(), 100, Errc::bad_format, "not a regular file"},  // no wait
             {"/dev/zero", 100, Errc::bad_format, "not a regular file"},
             {(dir / "file").string(), 6, Errc::too_large, "file larger than 6 bytes"},
             {(dir / "file").string(), 0, Errc::too_large, "file larger than 0 MiB"},
         }) {
        SCOPED_TRACE(c.path);
        const auto r = lcdhat::read_file(c.path, c.bound);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, c.code);
        EXPECT_EQ(r.error().message, c.says);
    }
}

// The descriptor guard closes what it owns, once, and hands it over on a move.
TEST(ReadFile, DescriptorGuardClosesOnce) {
    const int fd = dup(0);
    ASSERT_GE(fd, 0);
    {
        lcdhat::Fd a{fd};
        lcdhat::Fd b{std::move(a)};
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), fd);
    }
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed
}

// Peak memory (kB, by wait4) of a child that asks Gui_show_image for the file.
long peak_kb_showing(const std::filesystem::path &file) {
    return testsupport::peak_kb_in_child([&] {
        const testsupport::QuietStdout quiet;
        const int result = Gui_show_image(file.c_str(), 0, 0);
        return result == -1 ? 0 : 1;  // the bytes are no picture: refused once read
    });
}

// A 40 MiB file is held once while it is read: not grown to the 64 MiB bound to look for more
// (which held 40 + 64 MiB at once).
TEST(ReadFile, LargeFileTakesItsSizeOnce) {
    const testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::write_file(dir / "small.png", std::string(100, 'x')));
    ASSERT_TRUE(
        testsupport::write_file(dir / "large.png", std::string(std::size_t{40} << 20, 'x')));
    const long small = peak_kb_showing(dir / "small.png");
    const long large = peak_kb_showing(dir / "large.png");
    ASSERT_GT(small, 0);
    ASSERT_GT(large, 0);
    EXPECT_LT(large - small, 48 * 1024) << small << " kB for 100 bytes, " << large << " for 40 MiB";
    EXPECT_GT(large - small, 36 * 1024);  // the file was read
}

}  // namespace
