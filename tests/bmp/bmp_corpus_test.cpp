// Replays the fuzzer's seed corpus (tests/bmp/corpus: every input that once broke the loader,
// and seeds) and the fixtures through the fuzz target's entry function. A broken promise or a
// sanitizer finding ends the test's process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/stdout_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> files_in(const char *folder) {
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator{fs::path{LCDHAT_SOURCE_DIR} / folder}) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

class Replay : public testing::TestWithParam<fs::path> {};

TEST_P(Replay, InputKeepsTheLoaderSound) {
    const std::string file = testsupport::read_file(GetParam());
    ASSERT_EQ(file.size(), fs::file_size(GetParam())) << GetParam();
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());
    int result = -1;
    testsupport::output_of([&] { result = LLVMFuzzerTestOneInput(bytes.data(), bytes.size()); });
    EXPECT_EQ(result, 0);
}

std::string file_name(const testing::TestParamInfo<fs::path> &info) {
    std::string name = info.param.filename().string();
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, Replay, testing::ValuesIn(files_in("tests/bmp/corpus")),
                         file_name);
INSTANTIATE_TEST_SUITE_P(Fixtures, Replay, testing::ValuesIn(files_in("tests/bmp/fixtures")),
                         file_name);

}  // namespace
