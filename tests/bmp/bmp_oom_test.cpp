// A pixel buffer that cannot be had: this program replaces the non-throwing array new, which
// fails on request.
#include <new>

#include "tests/bmp/bmp_support.h"

namespace {
bool fail_allocations = false;
}

// Otherwise it hands out what the ordinary array new does, which the ordinary delete frees.
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    if (fail_allocations) {
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

namespace {

using namespace bmptest;

TEST(OutOfMemory, RefusesTheFileAndDrawsNothing) {
    fresh_frame();
    const TempFile file{Bmp{.width = 2, .height = 2, .pixels = Bytes(16, 0xFF)}};
    fail_allocations = true;
    const Shown run = show(file.path());
    fail_allocations = false;
    EXPECT_EQ(run.output, opened(file.path(), 2, 2, 24) + "bmp out of memory!\r\n");
    EXPECT_EQ(run.result, -1);
    EXPECT_TRUE(frame_untouched());
}

TEST(OutOfMemory, LoadsAgainOnceMemoryIsBack) {
    fresh_frame();
    const TempFile file{Bmp{.width = 2, .height = 2, .pixels = Bytes(16, 0xFF)}};
    fail_allocations = true;
    ASSERT_EQ(show(file.path()).result, -1);
    fail_allocations = false;
    EXPECT_EQ(show(file.path()).result, 0);
    EXPECT_TRUE(frame_shows(Picture{2, 2, {WHITE, WHITE, WHITE, WHITE}}));
}

}  // namespace
