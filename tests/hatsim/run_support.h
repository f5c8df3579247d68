// hatsim's tests of whole runs: hatsim run or started in a folder of the test's with a private
// temporary folder (which every run must leave empty), the scenario programs, and waiting for a
// program to start or to be gone.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace hatsimtest {

namespace fs = std::filesystem;
using testsupport::RunResult;

std::string hatsim_path();
std::string scenarios_path();  // the program of scenarios.cpp

class HatsimRun : public testing::Test {
protected:
    HatsimRun();
    // The temporary folder must be as empty after the test's runs as before.
    void TearDown() override;

    // hatsim with these arguments, in the test's folder, with TMPDIR the private folder.
    testsupport::Command command(std::vector<std::string> args) const;
    RunResult hatsim(std::vector<std::string> args) const;
    // Started, its standard output and error to out() and err().
    pid_t start(std::vector<std::string> args) const;
    std::string out() const;
    std::string err() const;
    std::string file(std::string_view name, std::string_view text) const;

    testsupport::TempDir work_;
    fs::path tmp_;  // the private temporary folder
};

// Waits until `file` holds a line that starts with `prefix`; gives the rest of that line, or ""
// after `timeout`.
std::string wait_for_line(const fs::path &file, std::string_view prefix,
                          std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Whether the process is gone (or is only left to be reaped) within `timeout`.
bool ends_within(pid_t pid, std::chrono::milliseconds timeout);

// Whether the folder holds at least `count` files within `timeout`.
bool holds_files(const fs::path &dir, std::size_t count, std::chrono::milliseconds timeout);

// The names in a folder, dot files too.
std::vector<std::string> names_in(const fs::path &dir);

}  // namespace hatsimtest
