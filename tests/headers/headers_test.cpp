// Each core header compiled beside Xlib, SDL and Python (the units made by CMakeLists.txt);
// here, what each unit saw of those libraries' own names, against what a unit of those three
// alone sees (GoogleTest itself cannot be compiled beside Xlib, whose None clashes with it).
#include <gtest/gtest.h>

#include "header_list.h"

namespace {

TEST(CoreHeaders, LeaveXlibSdlAndPythonNamesAsThoseLibrariesDefineThem) {
    const Kept expected = kept_libraries_alone();
    ASSERT_GE(std::size(units), 2u);  // at least one header, and all of them together
    for (const Unit &unit : units) {
        SCOPED_TRACE(unit.name);
        const Kept k = unit.kept();
        EXPECT_EQ(k.none, expected.none);
        EXPECT_EQ(k.bool_true, expected.bool_true);
        EXPECT_EQ(k.status_size, expected.status_size);
        EXPECT_EQ(k.display_is_type, 1);
        EXPECT_EQ(k.sdl_init_video, expected.sdl_init_video);
        EXPECT_EQ(k.py_size_is_ssize, expected.py_size_is_ssize);
    }
}

}  // namespace
