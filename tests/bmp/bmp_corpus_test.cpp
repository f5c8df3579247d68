// Replays the fuzzer's seed corpus (tests/bmp/corpus: every input that once broke the loader,
// and seeds) and the fixtures through the fuzz target's entry function. A broken promise or a
// sanitizer finding ends the test's process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
    std::ifstream in{GetParam(), std::ios::binary};
    ASSERT_TRUE(in) << GetParam();
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>{in}, {}};
    testing::internal::CaptureStdout();
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    testing::internal::GetCapturedStdout();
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
