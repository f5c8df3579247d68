// The pictures example under hatsim: what the panel shows is the picture the demo's calls draw
// for the same box and pictures, and a file it cannot show is said on standard error, with exit
// status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/support.h"
#include "tests/image/image_support.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace imagetest;

// One run of the example: what the process left behind, and the frame files hatsim wrote during
// it.
struct Example_Run {
    testsupport::RunResult result;
    // In directory order, which the standard leaves unspecified, so a test that expects several
    // frames would have to sort them first.
    std::vector<std::filesystem::path> frames;
};

Example_Run pictures(const testsupport::TempDir &dir, const std::vector<std::string> &files) {
    std::vector<std::string> argv = {apptest::built("hatsim"),
                                     "--frames",
                                     (dir / "frames").string(),
                                     "--until",
                                     "5",
                                     "--",
                                     apptest::built("lcdhat_pictures")};
    argv.insert(argv.end(), files.begin(), files.end());
    Example_Run run{testsupport::run({.argv = argv, .cwd = dir.path()}), {}};
    for (const auto &entry : std::filesystem::directory_iterator{dir / "frames"}) {
        run.frames.push_back(entry.path());
    }
    std::sort(run.frames.begin(), run.frames.end());  // in the order they were shown
    return run;
}

TEST(PicturesExample, ThePanelShowsTheFittedAndTheBlendedPicture) {
    const testsupport::TempDir dir;
    const std::string photo = corpus("jpeg/seed-444.jpg").string();
    const std::string badge = corpus("png/seed-rgba.png").string();
    const Example_Run run = pictures(dir, {photo, badge});
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.result.out, "shown\n");
    EXPECT_EQ(run.result.err.find("lcdhat_pictures:"), std::string::npos) << run.result.err;
    // The picture, then the dark panel: the backlight's line is let go as the program ends.
    ASSERT_EQ(run.frames.size(), 2u);
    EXPECT_EQ(apptest::read_frame(run.frames.back()),
              testsupport::Picture::filled(apptest::view, apptest::view, 0));

    // The demo's calls here: the example's box, backdrop and positions.
    fresh_frame(0x18C6, 2);
    testsupport::output_of([&] {
        Gui_draw_rectangle(10, 10, 231, 161, 0xFD20, 1, gui::outline);
        EXPECT_EQ(Gui_show_image_fit(photo.c_str(), 10, 10, 220, 150), 0);
        EXPECT_EQ(Gui_show_image(badge.c_str(), 150, 120), 0);
    });
    EXPECT_EQ(testsupport::differences(apptest::read_frame(run.frames.front()), logical_frame(2)),
              "");
}

TEST(PicturesExample, AFileItCannotShowIsSaidAndEndsWithStatusOne) {
    const testsupport::TempDir dir;
    testsupport::write_file(dir / "notes.txt", "not a picture\n");
    const Example_Run run = pictures(dir, {(dir / "notes.txt").string()});
    EXPECT_EQ(run.result.status, 1) << run.result.err;
    EXPECT_NE(run.result.err.find("lcdhat_pictures: " + (dir / "notes.txt").string() +
                                  ": not a PNG, JPEG or BMP picture\n"),
              std::string::npos)
        << run.result.err;
    EXPECT_EQ(run.result.out, "shown\n");
    EXPECT_EQ(run.frames.size(), 2u);  // the box is shown all the same, then the dark panel
}

}  // namespace
