// The board's model from the kernel's files, given as fixtures under a root folder: the device
// tree's model first, /proc/cpuinfo's Model line where there is none, and the family of each.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lcdhat/model.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

struct ModelCase {
    const char *name;
    std::optional<std::string> device_tree;  // proc/device-tree/model; none: no such file
    std::optional<std::string> cpuinfo;      // proc/cpuinfo
    std::optional<std::string> model;        // none: not_found
    lcdhat::PiFamily family;
    friend void PrintTo(const ModelCase &c, std::ostream *os) { *os << c.name; }
};

using lcdhat::PiFamily;

std::string nul_ended(const char *text) {
    return std::string(text) + '\0';
}
const std::string pi4_cpuinfo =
    "processor\t: 0\nBogoMIPS\t: 108.00\n\nHardware\t: BCM2835\nRevision\t: c03114\n"
    "Model\t\t: Raspberry Pi 4 Model B Rev 1.4\n";

class ReadModel : public testing::TestWithParam<ModelCase> {};

TEST_P(ReadModel, ReadsTheFilesWithoutAShell) {
    const ModelCase &c = GetParam();
    const testsupport::TempDir root;
    if (c.device_tree) {
        std::filesystem::create_directories(root / "proc/device-tree");
        ASSERT_TRUE(testsupport::write_file(root / "proc/device-tree/model", *c.device_tree));
    }
    if (c.cpuinfo) {
        std::filesystem::create_directories(root / "proc");
        ASSERT_TRUE(testsupport::write_file(root / "proc/cpuinfo", *c.cpuinfo));
    }
    const auto model = lcdhat::read_model(root.path());
    if (!c.model) {
        ASSERT_FALSE(model) << *model;
        EXPECT_EQ(model.error().code, lcdhat::Errc::not_found);
        EXPECT_NE(model.error().message.find((root / "proc/cpuinfo").string()), std::string::npos)
            << model.error().message;
    } else {
        ASSERT_TRUE(model) << model.error().message;
        EXPECT_EQ(*model, *c.model);
    }
    EXPECT_EQ(lcdhat::pi_family(model.value_or("")), c.family);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReadModel,
    testing::Values(
        // The device tree's model ends in a NUL, as the kernel gives it.
        ModelCase{"DeviceTreePi5", nul_ended("Raspberry Pi 5 Model B Rev 1.0"), std::nullopt,
                  "Raspberry Pi 5 Model B Rev 1.0", PiFamily::pi5},
        ModelCase{"DeviceTreeBeforeCpuinfo", nul_ended("Raspberry Pi 500 Rev 1.0"), pi4_cpuinfo,
                  "Raspberry Pi 500 Rev 1.0", PiFamily::pi5},
        ModelCase{"ComputeModule5", nul_ended("Raspberry Pi Compute Module 5 Rev 1.0"),
                  std::nullopt, "Raspberry Pi Compute Module 5 Rev 1.0", PiFamily::pi5},
        ModelCase{"CpuinfoWhereNoDeviceTree", std::nullopt, pi4_cpuinfo,
                  "Raspberry Pi 4 Model B Rev 1.4", PiFamily::earlier},
        ModelCase{"EmptyDeviceTreeFallsBackToCpuinfo", nul_ended(""), pi4_cpuinfo,
                  "Raspberry Pi 4 Model B Rev 1.4", PiFamily::earlier},
        ModelCase{"CpuinfoLineEndingsAndSpaces", std::nullopt,
                  "Model   :   Raspberry Pi 3 Model B Plus Rev 1.3  \r\n",
                  "Raspberry Pi 3 Model B Plus Rev 1.3", PiFamily::earlier},
        // "Model name" (an x86 processor's line) is not the board's model.
        ModelCase{"ProcessorModelNameIsNoBoard", std::nullopt,
                  "processor\t: 0\nmodel name\t: Intel(R) Xeon(R)\nmodel\t\t: 85\n", std::nullopt,
                  PiFamily::unknown},
        ModelCase{"NoFiles", std::nullopt, std::nullopt, std::nullopt, PiFamily::unknown},
        ModelCase{"AnotherBoard", nul_ended("Pine64 RockPro64 v2.1"), std::nullopt,
                  "Pine64 RockPro64 v2.1", PiFamily::unknown}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PiFamily, TellsThePi5FamilyFromEarlierModels) {
    struct Case {
        const char *model;
        PiFamily family;
    };
    for (const Case &c : {Case{"Raspberry Pi 5 Model B Rev 1.1", PiFamily::pi5},
                          Case{"Raspberry Pi 4 Model B Rev 1.5", PiFamily::earlier},
                          Case{"Raspberry Pi Zero 2 W Rev 1.0", PiFamily::earlier},
                          Case{"Raspberry Pi Compute Module 4 Rev 1.0", PiFamily::earlier},
                          Case{"", PiFamily::unknown}}) {
        EXPECT_EQ(lcdhat::pi_family(c.model), c.family) << c.model;
    }
}

}  // namespace
