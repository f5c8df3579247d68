// Helpers of the simulated board's own tests: the default board with its chip open, the names
// they all use, and the shared test helpers they read the board's files with.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "board/lgpio_api.h"
#include "sim/sim.h"
#include "tests/sim/wired_panel.h"
#include "tests/support/files.h"
#include "tests/support/picture.h"
#include "tests/support/temp_dir.h"

namespace simtest {

namespace fs = std::filesystem;
namespace error = hatsim::error;
using hatsim::Call;
using hatsim::Key;
using hatsim::LineMode;
using testsupport::read_file;
using testsupport::read_png;
using testsupport::TempDir;
using testsupport::write_file;

// The default board with its chip open.
class Board : public testing::Test {
protected:
    void SetUp() override {
        hatsim::reset();
        chip = lgGpiochipOpen(0);
        ASSERT_EQ(chip, 0);
    }
    int chip = -1;
};

}  // namespace simtest
