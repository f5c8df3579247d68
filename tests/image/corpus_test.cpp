// Replays the PNG and JPEG fuzzers' seed corpus (tests/image/corpus: seeds, and every input that
// once broke a reader) through the fuzz targets' body. A broken promise or a sanitizer finding
// ends the test's process; a seed is a real picture, so each must also decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/image/picture_fuzz.h"
#include "tests/support/files.h"
#include "tests/support/stdout_capture.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> files_in(const char *folder) {
    std::vector<fs::path> files;
    for (const auto &entry :
         fs::directory_iterator{fs::path{LCDHAT_SOURCE_DIR} / "tests/image/corpus" / folder}) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

template <typename Reader>
void replay(const char *folder, Reader read) {
    const std::vector<fs::path> files = files_in(folder);
    ASSERT_FALSE(files.empty());
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string text = testsupport::read_file(file);
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        testsupport::output_of(
            [&] { EXPECT_EQ(picturefuzz::one_input(read, bytes.data(), bytes.size()), 0); });
        if (file.filename().string().starts_with("seed-")) {
            const auto picture = read(bytes, lcdhat::Picture_Limits{});
            EXPECT_TRUE(picture) << picture.error().message;
        }
    }
}

TEST(Corpus, PngInputsKeepTheReaderSound) {
    replay("png", lcdhat::decode_png);
}

TEST(Corpus, JpegInputsKeepTheReaderSound) {
    replay("jpeg", lcdhat::decode_jpeg);
}

}  // namespace
