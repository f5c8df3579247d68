// The TrueType text example under hatsim: it says nothing (every font loaded, the frame sent),
// and the panel shows exactly the README's picture of it, docs/truetype-text.png, through the
// canvas's upright turn, the frame transfer and the panel.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/support.h"
#include "tests/support/child.h"
#include "tests/support/picture.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(TextSample, ShowsTheReadmePicture) {
    const testsupport::TempDir dir;
    const auto run =
        testsupport::run({.argv = {apptest::built("hatsim"), "--frames", (dir / "frames").string(),
                                   "--", apptest::built("lcdhat_text_sample")},
                          .cwd = dir.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.find("lcdhat_text_sample:"), std::string::npos) << run.err;
    const auto frames = apptest::frames_in(dir / "frames");
    // The picture, then the dark panel: the backlight's line is let go as the program ends.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(apptest::read_frame(frames[1].file),
              testsupport::Picture::filled(apptest::view, apptest::view, 0));
    // The README's picture is the panel's own, at full light.
    const testsupport::Picture readme =
        apptest::read_frame(apptest::source("docs/truetype-text.png"), 100);
    ASSERT_EQ(readme.width, apptest::view);
    EXPECT_EQ(testsupport::differences(apptest::read_frame(frames[0].file), readme), "");
}

}  // namespace
