// The shared helpers themselves, where a fault would make other tests' checks pass unseen: the
// picture comparison, the output capture, the child's status and output, and the PNG reader.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "sim/sim.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/picture.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::differences;
using testsupport::Picture;

// An empty text means equal pictures, so other tests can compare the result with "" and get the
// differing pixels as their failure message.
TEST(Differences, NameEachDifferingPixelUpToEightAndCountThemAll) {
    const Picture white = Picture::filled(4, 3, 0xFFFF);
    EXPECT_EQ(differences(white, white), "");

    Picture one = white;
    one.at(3, 1) = 0x1234;
    // The whole text is compared, so the wording is fixed too: position as (x, y), then the first
    // argument's value, then the second's.
    EXPECT_EQ(differences(one, white), "1 pixels differ:\n  (3, 1): 0x1234 instead of 0xffff");

    const Picture black = Picture::filled(4, 3, 0);
    const std::string all = differences(black, white);
    // rfind with position 0 can match only at the very start, so this is a "starts with" check.
    EXPECT_EQ(all.rfind("12 pixels differ, the first:\n  (0, 0): 0x0 instead of 0xffff", 0), 0u)
        << all;
    // Pixels are listed row by row. With four in a row, the eighth is (3, 1) and the ninth would
    // be (0, 2).
    EXPECT_NE(all.find("(3, 1)"), std::string::npos) << all;
    EXPECT_EQ(all.find("(0, 2)"), std::string::npos) << "the ninth is not listed: " << all;

    // Both pictures hold 12 equal pixels, so a comparison of the colours alone would call them the
    // same.
    EXPECT_EQ(differences(Picture::filled(3, 4, 0xFFFF), white),
              "a picture of 3 x 4 (12 pixels) instead of 4 x 3 (12 pixels)");
    // A picture without pixels has none that differ, yet it must not pass as equal.
    EXPECT_NE(differences(Picture{}, white), "");
}

TEST(OutputOf, TakesEveryWayOfPrintingAndGivesStandardOutputBack) {
    const std::string outer = testsupport::output_of([] {
        std::printf("printf ");
        std::cout << "cout ";
        // This text may still sit in stdio's buffer when the inner capture starts. It has to be
        // flushed to the outer one first, or it would turn up inside the brackets.
        std::fputs("unflushed", stdout);
        const std::string inner = testsupport::output_of([] { std::printf("inner"); });
        std::printf(" after [%s]", inner.c_str());
        // Lives to the end of the lambda, so it swallows the next line and hands standard output
        // back before the outer capture ends.
        const testsupport::QuietStdout quiet;
        std::printf("thrown away");
    });
    EXPECT_EQ(outer, "printf cout unflushed after [inner]");
}

TEST(OutputOf, GivesStandardOutputBackWhenTheCallThrows) {
    const std::string outer = testsupport::output_of([] {
        try {
            // The inner text is lost with the exception. Unless unwinding restores the outer
            // capture, "kept" would go astray.
            testsupport::output_of([] {
                std::printf("lost ");
                throw 1;
            });
        } catch (int) {
        }
        std::printf("kept");
    });
    EXPECT_EQ(outer, "kept");
}

struct StatusCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    const char *script;
    int status;
    const char *out;
    const char *err;
};

class RunEnding : public testing::TestWithParam<StatusCase> {};

TEST_P(RunEnding, GivesTheStatusAndBothOutputsApart) {
    const testsupport::RunResult r =
        testsupport::run({.argv = {"/bin/sh", "-c", GetParam().script}});
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_EQ(r.out, GetParam().out);
    EXPECT_EQ(r.err, GetParam().err);
}

// A death by signal is reported as a shell does it, 128 plus the number: 137 for SIGKILL. The
// "\r\n" must come through untranslated, and cat ends at once with 0 because its input is empty.
INSTANTIATE_TEST_SUITE_P(
    Endings, RunEnding,
    testing::Values(StatusCase{"exit", "printf 'a\\r\\n'; printf e >&2; exit 3", 3, "a\r\n", "e"},
                    StatusCase{"signal", "printf x; kill -KILL $$", 128 + SIGKILL, "x", ""},
                    StatusCase{"stdin_is_empty", "cat; echo $?", 0, "0\n", ""}),
    [](const testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

TEST(Run, StartsInItsFolderWithTheEnvironmentAsAsked) {
    const testsupport::TempDir dir;
    // Set in this process, since the child inherits its environment. One variable is left alone,
    // one is overridden by .env, and one matches .drop, which gives just the beginning of its
    // name.
    setenv("SUPPORT_TEST_KEPT", "kept", 1);
    setenv("SUPPORT_TEST_REPLACED", "old", 1);
    setenv("SUPPORT_TEST_DROPPED", "dropped", 1);
    const testsupport::RunResult r = testsupport::run(
        {.argv = {"/bin/sh", "-c",
                  "pwd; echo \"$SUPPORT_TEST_KEPT|$SUPPORT_TEST_REPLACED|$SUPPORT_TEST_ADDED|"
                  "${SUPPORT_TEST_DROPPED-unset}\""},
         .cwd = dir.path(),
         .env = {"SUPPORT_TEST_REPLACED=new", "SUPPORT_TEST_ADDED=added"},
         .drop = {"SUPPORT_TEST_D"}});
    // Removed before the checks, so that later tests in this process don't inherit them.
    unsetenv("SUPPORT_TEST_KEPT");
    unsetenv("SUPPORT_TEST_REPLACED");
    unsetenv("SUPPORT_TEST_DROPPED");
    EXPECT_EQ(r.status, 0) << r.err;
    // The shell's pwd prints the folder with symbolic links resolved, so the expected path is
    // resolved as well.
    EXPECT_EQ(r.out, std::filesystem::canonical(dir.path()).string() + "\nkept|new|added|unset\n");
}

TEST(Run, AProgramThatCannotStartEndsWith127) {
    EXPECT_EQ(testsupport::run({.argv = {"/nonexistent/program"}}).status, 127);
}

TEST(RunInChild, GivesTheBodysResultAndOutputAndLeavesTheTestAlone) {
    // The body changes the child's copy of this variable, so here it must still be 0 afterwards.
    int touched = 0;
    const testsupport::RunResult r = testsupport::run_in_child([&touched] {
        touched = 1;
        std::printf("out");
        std::fprintf(stderr, "err");
        return 7;
    });
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, "out");
    EXPECT_EQ(r.err, "err");
    EXPECT_EQ(touched, 0);
}

TEST(Files, WrittenBytesReadBackAndAMissingFileReadsEmpty) {
    const testsupport::TempDir dir;
    // The length is given because the text has a zero byte inside; without it the string would end
    // after "a".
    const std::string bytes("a\0\r\n\xff", 5);
    ASSERT_TRUE(testsupport::write_file(dir / "f", bytes));
    EXPECT_EQ(testsupport::read_file(dir / "f"), bytes);
    EXPECT_EQ(testsupport::read_file(dir / "missing"), "");
    // The parent folder doesn't exist, and write_file reports that instead of creating it.
    EXPECT_FALSE(testsupport::write_file(dir / "missing" / "f", bytes));
}

TEST(ReadPng, GivesBackThePanelPictureThatTheBoardWrote) {
    hatsim::reset();  // the panel's power-on noise: every kind of colour
    const testsupport::TempDir dir;
    ASSERT_TRUE(hatsim::write_view_png((dir / "view.png").string()));
    const testsupport::Png png = testsupport::read_png(dir / "view.png");
    EXPECT_EQ(png.width, 240);
    EXPECT_EQ(png.height, 240);
    EXPECT_EQ(differences(testsupport::picture_of(png), testsupport::panel_view()), "");

    testsupport::write_file(dir / "not.png", "not a picture");
    // Unreadable input shows as width 0, and a missing file as an empty picture, so a caller
    // comparing pictures sees a difference.
    EXPECT_EQ(testsupport::read_png(dir / "not.png").width, 0);
    EXPECT_EQ(testsupport::picture_of(testsupport::read_png(dir / "missing.png")), Picture{});
}

}  // namespace
