// The board's model from the kernel's files, given as fixtures under a root folder: the device
// tree's model first, /proc/cpuinfo's Model line where there is none, and the family of each.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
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

// What may lie in a model file's place under another root: a FIFO (no writer ever comes), a
// file far past any model file's size. Each reads as absent, at once: the other file is asked,
// and with neither the model is not found.
enum class Stand { fifo, oversized, folder };
struct StandInCase {
    const char *name;
    const char *file;  // which of the two is the stand-in; the other holds a Pi 4's text
    Stand stand;
    std::optional<std::string> model;
    friend void PrintTo(const StandInCase &c, std::ostream *os) { *os << c.name; }
};

class ModelStandIn : public testing::TestWithParam<StandInCase> {};

TEST_P(ModelStandIn, ReadsAsAbsentWithoutWaiting) {
    const StandInCase &c = GetParam();
    const testsupport::TempDir root;
    std::filesystem::create_directories(root / "proc/device-tree");
    const std::filesystem::path stand_in = root / c.file;
    const bool on_cpuinfo = std::string_view(c.file) == "proc/cpuinfo";
    ASSERT_TRUE(on_cpuinfo || testsupport::write_file(root / "proc/cpuinfo", pi4_cpuinfo));
    switch (c.stand) {
        case Stand::fifo:
            ASSERT_EQ(mkfifo(stand_in.c_str(), 0600), 0);
            break;
        case Stand::oversized:
            // Past the bound, with a model in it that a reader without one would find: at the
            // front of the device tree's file, at the end of cpuinfo's (where a Pi has it).
            ASSERT_TRUE(testsupport::write_file(
                stand_in, on_cpuinfo ? std::string(5 << 20, '\n') + pi4_cpuinfo
                                     : nul_ended("Raspberry Pi 5 Model B Rev 1.0") +
                                           std::string(1 << 20, '\0')));
            break;
        case Stand::folder:
            std::filesystem::create_directories(stand_in);
            break;
    }
    auto reading = std::async(std::launch::async, [&] { return lcdhat::read_model(root.path()); });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // A reader that waits for the FIFO's writer: give it one, so that the test ends.
        const int writer = open(stand_in.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            close(writer);
        }
        reading.wait();
        FAIL() << "read_model waited on " << c.file;
    }
    const auto model = reading.get();
    if (!c.model) {
        ASSERT_FALSE(model) << *model;
        EXPECT_EQ(model.error().code, lcdhat::Errc::not_found);
    } else {
        ASSERT_TRUE(model) << model.error().message;
        EXPECT_EQ(*model, *c.model);
    }
}

INSTANTIATE_TEST_SUITE_P(
    StandIns, ModelStandIn,
    testing::Values(StandInCase{"FifoDeviceTree", "proc/device-tree/model", Stand::fifo,
                                "Raspberry Pi 4 Model B Rev 1.4"},
                    StandInCase{"FifoCpuinfo", "proc/cpuinfo", Stand::fifo, std::nullopt},
                    StandInCase{"OversizedDeviceTree", "proc/device-tree/model", Stand::oversized,
                                "Raspberry Pi 4 Model B Rev 1.4"},
                    StandInCase{"OversizedCpuinfo", "proc/cpuinfo", Stand::oversized, std::nullopt},
                    StandInCase{"FolderDeviceTree", "proc/device-tree/model", Stand::folder,
                                "Raspberry Pi 4 Model B Rev 1.4"}),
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
