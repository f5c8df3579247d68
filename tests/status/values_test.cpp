// lcdhat-status's readers of the machine on fake machines (folders of /proc and /sys files), the
// monitor's loads, rates and histories, and the command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "app/status/colours.h"
#include "app/status/fit.h"
#include "app/status/format.h"
#include "app/status/machine.h"
#include "app/status/model.h"
#include "app/status/options.h"
#include "gui/lcd_gui.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace status;

// A fake machine: the files written under a fresh folder.
class FakeMachine {
public:
    // Goes through write(), so the files a test starts with and those it changes later are made
    // the same way.
    explicit FakeMachine(const std::map<std::string, std::string> &files) { write(files); }
    // Adds or replaces only the files named in the map and leaves the others as they are. The
    // monitor tests use this to change one file between two updates.
    void write(const std::map<std::string, std::string> &files) {
        // A path such as "sys/class/thermal/thermal_zone1/temp" needs its whole chain of folders
        // first; create_directories makes what is missing and accepts what is there.
        for (const auto &[name, text] : files) {
            fs::create_directories((dir_ / name).parent_path());
            EXPECT_TRUE(testsupport::write_file(dir_ / name, text)) << name;
        }
    }
    // The folders above the file stay, so a later write() can put it back. Removing a name that
    // does not exist is no error.
    void remove(const std::string &name) { fs::remove(dir_ / name); }
    // Hands over the folder's path and none of the texts. The monitor tests rely on this: a
    // Machine made before a write() must read the new text at its next call.
    Machine machine() const { return Machine(dir_.path()); }
    const fs::path &path() const { return dir_.path(); }

private:
    testsupport::TempDir dir_;
};

// Neither heading line has a colon, which is what ends an interface's name in the lines below it.
const std::string net_dev_heading =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n";

// Builds sixteen counters, eight received and then eight sent. The received bytes are the first
// and the sent bytes the ninth; the 10 and 20 after them are packets, so a reader that picks the
// wrong column gives a visibly wrong number.
std::string net_line(const std::string &name, std::uint64_t rx, std::uint64_t tx) {
    return "  " + name + ": " + std::to_string(rx) + " 10 0 0 0 0 0 0 " + std::to_string(tx) +
           " 20 0 0 0 0 0 0\n";
}

// A Raspberry Pi as its files read: two thermal zones of which the CPU's is the second.
const std::map<std::string, std::string> pi_files = {
    {"proc/sys/kernel/hostname", "kitchen-pi\n"},
    {"proc/uptime", "93784.52 350000.10\n"},
    // user nice system idle iowait irq softirq steal guest guest_nice
    {"proc/stat",
     "cpu  300 0 100 500 100 0 0 0 40 0\ncpu0 75 0 25 125 25 0 0 0 10 0\n"
     "intr 12345\n"},
    {"proc/loadavg", "0.52 0.48 0.40 1/123 4567\n"},
    {"proc/meminfo",
     "MemTotal:        3906236 kB\nMemFree:          123456 kB\n"
     "MemAvailable:    2906236 kB\nSwapTotal:        102396 kB\n"
     "SwapFree:          51198 kB\nHugePages_Total:       0\n"},
    {"proc/net/dev", net_dev_heading + net_line("lo", 999, 999) + net_line("eth0", 5000, 700) +
                         net_line("wlan0", 12, 34)},
    {"sys/class/thermal/thermal_zone0/type", "gpu-thermal\n"},
    {"sys/class/thermal/thermal_zone0/temp", "41000\n"},
    {"sys/class/thermal/thermal_zone1/type", "cpu-thermal\n"},
    {"sys/class/thermal/thermal_zone1/temp", "63452\n"},
    {"sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "1500000\n"},
};

TEST(MachineReaders, ReadEveryValueOfAFakeMachine) {
    const FakeMachine fake(pi_files);
    const Machine m = fake.machine();
    // Comparing the optional itself with a value also fails when it is empty, so these lines need
    // no check before them. Where a member is read through -> an ASSERT_TRUE comes first, since
    // reading an empty optional is undefined.
    EXPECT_EQ(m.host_name(), "kitchen-pi");
    EXPECT_EQ(m.uptime_seconds(), 93784.52);
    const auto cpu = m.cpu_times();
    ASSERT_TRUE(cpu);
    // Guest time is inside user time already; idle and I/O wait are not busy.
    EXPECT_EQ(cpu->total, 1000u);
    // Total is 300 + 0 + 100 + 500 + 100 = 1000, without the 40 of guest time that would count
    // twice. Taking off idle 500 and I/O wait 100 leaves 400.
    EXPECT_EQ(cpu->busy, 400u);
    EXPECT_EQ(m.load_average(), (std::array<double, 3>{0.52, 0.48, 0.40}));
    // The file holds thousandths of a degree: 63452 reads as 63.452. The first zone would have
    // given 41.
    EXPECT_EQ(m.temperature_c(), 63.452) << "the cpu-thermal zone, not the first";
    // The kernel writes this clock in kHz, so 1500000 is 1500 MHz.
    EXPECT_EQ(m.cpu_mhz(), 1500.0);
    const auto mem = m.memory();
    ASSERT_TRUE(mem);
    // The kB of meminfo are 1024 bytes each, while the texts shown to the user count in steps of
    // 1000.
    EXPECT_EQ(mem->total, 3906236ull * 1024);
    EXPECT_EQ(mem->available, 2906236ull * 1024);
    const auto swap = m.swap();
    ASSERT_TRUE(swap);
    EXPECT_EQ(swap->total, 102396ull * 1024);
    EXPECT_EQ(swap->free, 51198ull * 1024);
    const auto net = m.net_counters();
    // Stops the test here if the count is wrong, as the lines below index into the vector. The
    // interfaces keep the order of the file.
    ASSERT_EQ(net.size(), 2u) << "the loopback is left out";
    EXPECT_EQ(net[0].name, "eth0");
    EXPECT_EQ(net[0].rx, 5000u);
    EXPECT_EQ(net[0].tx, 700u);
    EXPECT_EQ(net[1].name, "wlan0");
    // This value comes from the real file system that holds the temporary folder, so it differs
    // from machine to machine and only its bounds can be checked.
    const auto disk = m.disk();
    ASSERT_TRUE(disk) << "statvfs of the fake root's own file system";
    EXPECT_GT(disk->size, 0u);
    EXPECT_LE(disk->used, disk->size);
}

TEST(MachineReaders, AnEmptyMachineHasNoValuesButItsDisk) {
    // The root folder exists but has nothing in it, so each reader meets a missing file rather
    // than a bad one.
    const FakeMachine fake({});
    const Machine m = fake.machine();
    EXPECT_FALSE(m.host_name());
    EXPECT_FALSE(m.uptime_seconds());
    EXPECT_FALSE(m.cpu_times());
    EXPECT_FALSE(m.load_average());
    EXPECT_FALSE(m.temperature_c());
    EXPECT_FALSE(m.cpu_mhz());
    EXPECT_FALSE(m.memory());
    EXPECT_FALSE(m.swap());
    EXPECT_TRUE(m.net_counters().empty());
    // Asks for a folder that was never made, because the empty root itself still lies on a file
    // system and would give a value.
    EXPECT_FALSE(Machine(fake.path() / "gone").disk()) << "no file system at a missing root";
}

// Files that are there but do not read as their kernel writes them: each value is n/a, and
// does not take the others with it.
struct BadFile {
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // letters, digits or underscores.
    const char *name;
    // Path under the fake root. It says which file is spoilt and, by the comparisons in the test,
    // which reader must then give nothing.
    const char *file;
    const char *text;
};
// GoogleTest finds this function through the type's namespace and prints the case's name with it.
// Without it a failure would show the struct as raw bytes.
void PrintTo(const BadFile &c, std::ostream *os) {
    *os << c.name;
}
class BadFiles : public testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, GiveNoValue) {
    // Starts from files that all read well and spoils one, so a missing value can only come from
    // that one.
    FakeMachine fake(pi_files);
    fake.write({{GetParam().file, GetParam().text}});
    const Machine m = fake.machine();
    const std::string file = GetParam().file;
    // Each of these lines checks both ways: the reader of the spoilt file must give nothing, and
    // with another file spoilt it must still give its value. A new case for a file not named here
    // would expect every value to be there.
    EXPECT_EQ(m.host_name().has_value(), file != "proc/sys/kernel/hostname");
    EXPECT_EQ(m.uptime_seconds().has_value(), file != "proc/uptime");
    EXPECT_EQ(m.cpu_times().has_value(), file != "proc/stat");
    EXPECT_EQ(m.load_average().has_value(), file != "proc/loadavg");
    // The cases spoil zone 1, the CPU's, while zone 0 still holds a good 41000. Having no value
    // here shows that the reader does not fall back on another part's temperature once it has
    // found the CPU's zone.
    EXPECT_EQ(m.temperature_c().has_value(), !file.starts_with("sys/class/thermal/"));
    EXPECT_EQ(m.cpu_mhz().has_value(), !file.starts_with("sys/devices"));
    // Holds for meminfo as soon as one of the two is missing, since a case may spoil the swap
    // lines alone and leave the memory lines readable.
    EXPECT_EQ(m.memory().has_value() && m.swap().has_value(), file != "proc/meminfo");
}

// The cases fall into two groups: texts of the wrong shape, and numbers that parse but are out of
// range. Not-a-number needs its own cases because every ordered comparison with it is false, so a
// plain "below the least or above the most" test lets it through. In JiffiesPast64Bits the first
// field is 2^64 - 1, and adding the next field's 1 wraps the sum to 0. A temperature of -273000 is
// refused as well as -274000, and more free than total is refused for memory and swap.
INSTANTIATE_TEST_SUITE_P(
    Machine, BadFiles,
    testing::Values(
        BadFile{"EmptyHostName", "proc/sys/kernel/hostname", " \n"},
        BadFile{"WordUptime", "proc/uptime", "soon\n"},
        BadFile{"NegativeUptime", "proc/uptime", "-5 3\n"},
        BadFile{"ShortCpuLine", "proc/stat", "cpu  1 2 3\n"},
        BadFile{"NoCpuLine", "proc/stat", "cpu0 1 2 3 4 5 6 7 8\n"},
        BadFile{"CpuWord", "proc/stat", "cpu  1 2 x 4 5 6 7 8\n"},
        BadFile{"TwoLoads", "proc/loadavg", "0.1 0.2\n"},
        BadFile{"WordTemperature", "sys/class/thermal/thermal_zone1/temp", "hot\n"},
        BadFile{"ZeroClock", "sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "0\n"},
        BadFile{"NoMemAvailable", "proc/meminfo", "MemTotal: 100 kB\nSwapTotal: 0 kB\n"},
        BadFile{"MoreAvailableThanTotal", "proc/meminfo",
                "MemTotal: 100 kB\nMemAvailable: 200 kB\nSwapTotal: 10 kB\n"
                "SwapFree: 20 kB\n"},
        // Numbers that read but that no running machine gives.
        BadFile{"UptimeOfAGoogolSeconds", "proc/uptime", "1e300 5\n"},
        BadFile{"UptimeTwoCenturies", "proc/uptime", "6311390400 5\n"},
        BadFile{"InfiniteUptime", "proc/uptime", "inf 5\n"},
        BadFile{"UptimeNotANumber", "proc/uptime", "nan 5\n"},
        BadFile{"JiffiesPast64Bits", "proc/stat", "cpu  18446744073709551615 1 0 5 0 0 0 0 0 0\n"},
        BadFile{"NegativeLoad", "proc/loadavg", "0.5 -0.25 0.1 1/100 42\n"},
        BadFile{"InfiniteLoad", "proc/loadavg", "inf 0.2 0.1 1/100 42\n"},
        BadFile{"LoadNotANumber", "proc/loadavg", "0.1 nan 0.1 1/100 42\n"},
        BadFile{"AbsoluteZero", "sys/class/thermal/thermal_zone1/temp", "-273000\n"},
        BadFile{"SensorErrorValue", "sys/class/thermal/thermal_zone1/temp", "-274000\n"},
        BadFile{"HotterThanSiliconRuns", "sys/class/thermal/thermal_zone1/temp", "250000\n"},
        BadFile{"ClockOfATerahertz", "sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq",
                "1000000000\n"},
        // 2^54 kB and 1 kB: its bytes would wrap round to 1024, "100 %, 0 MB of 0 MB".
        BadFile{"MemTotalPast64Bits", "proc/meminfo",
                "MemTotal: 18014398509481985 kB\nMemAvailable: 0 kB\nSwapTotal: 0 kB\n"
                "SwapFree: 0 kB\n"},
        BadFile{"SwapPast64Bits", "proc/meminfo",
                "MemTotal: 1000 kB\nMemAvailable: 100 kB\nSwapTotal: 18446744073709551615 kB\n"
                "SwapFree: 0 kB\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// The readings at the edges of what is possible are still values.
TEST(MachineReaders, ValuesAtTheEdgesOfThePossibleStillRead) {
    // The counterpart of the bad files above: tightening a range check too far fails here,
    // loosening it fails there.
    FakeMachine fake(pi_files);
    fake.write({{"proc/uptime", "0.00 0.00\n"},
                {"proc/loadavg", "0.00 0.00 0.00 1/1 1\n"},
                {"sys/class/thermal/thermal_zone1/temp", "-40000\n"},
                {"proc/meminfo",
                 "MemTotal: 18014398509481983 kB\nMemAvailable: 0 kB\nSwapTotal: 0 kB\n"
                 "SwapFree: 0 kB\n"}});
    const Machine m = fake.machine();
    EXPECT_EQ(m.uptime_seconds(), 0.0);
    // An idle machine has loads of zero, which must not be taken for missing ones.
    EXPECT_EQ(m.load_average(), (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(m.temperature_c(), -40.0) << "a Pi outdoors in winter";
    ASSERT_TRUE(m.memory()) << "the most kB whose bytes fit in 64 bits";
    // 18014398509481983 is 2^54 - 1, and times 1024 that is 2^64 - 1024. One kB more would wrap to
    // 0.
    EXPECT_EQ(m.memory()->total, 18014398509481983ull * 1024);
    // 2^64 - 1024 bytes are 18446744073709.55 MB, which round up to ...710. Adding half a million
    // before an integer division would pass 2^64 and give a tiny number.
    EXPECT_EQ(bytes_as_mb(m.memory()->total), "18446744073710 MB") << "no sum past 64 bits";
    // No swap at all is a known value of 0, not an unknown one.
    EXPECT_EQ(m.swap()->total, 0u);
}

// Something else in a file's place under the root: a FIFO (which would wait for a writer), a
// device that never ends (/dev/zero), a folder. Each is n/a at once, and the rest reads. A read
// that waits fails here by the alarm instead of holding the test.
TEST(MachineReaders, AnythingButARegularFileIsNaWithoutWaiting) {
    // Leaves out zone 0's two files, which stay regular so that the temperature still has
    // somewhere to come from.
    const std::vector<std::string> files = {
        "proc/sys/kernel/hostname",
        "proc/uptime",
        "proc/stat",
        "proc/loadavg",
        "proc/meminfo",
        "proc/net/dev",
        "sys/class/thermal/thermal_zone1/type",
        "sys/class/thermal/thermal_zone1/temp",
        "sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq",
        "proc/device-tree/model",
    };
    enum class Kind { fifo, endless_device, folder };
    // A new fake machine for each kind, so that no FIFO or link of one round is left for the next.
    for (const Kind kind : {Kind::fifo, Kind::endless_device, Kind::folder}) {
        FakeMachine fake(pi_files);
        // The common files have no model, so it is added here, which also makes its folder. The
        // length 23 is 22 characters and the closing NUL that the device tree has; without a
        // length the string would stop before the NUL.
        fake.write({{"proc/device-tree/model", std::string("Raspberry Pi 4 Model B\0", 23)}});
        for (const std::string &name : files) {
            const fs::path path = fake.path() / name;
            // The regular file must go first: mkfifo, create_symlink and create_directory do not
            // replace a file at their path.
            fs::remove(path);
            if (kind == Kind::fifo) {
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << name;
            } else if (kind == Kind::endless_device) {
                // A link to the device needs no special rights, unlike making a device node. The
                // reader has to judge what the link leads to, not the link.
                fs::create_symlink("/dev/zero", path);
            } else {
                fs::create_directory(path);
            }
        }
        // The readers run in a process of their own because the alarm's signal ends the process it
        // reaches. Here that is the child, and the test goes on to report it by the status.
        const testsupport::RunResult r = testsupport::run_in_child([&fake] {
            alarm(10);
            const Machine m = fake.machine();
            const auto started = std::chrono::steady_clock::now();
            // True only if every one of these readers gave nothing. They are joined into one flag
            // because the child reports through its output, not through EXPECT lines.
            const bool none = !m.host_name() && !m.uptime_seconds() && !m.cpu_times() &&
                              !m.load_average() && !m.memory() && !m.swap() &&
                              m.net_counters().empty() && !m.cpu_mhz() && !m.model();
            // The CPU's zone has no type now: the first zone is taken.
            const bool first_zone = m.temperature_c() == 41.0;
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            // The child's variables are not the parent's, so the results travel as text: two flags
            // and the seconds, which the parent scans back below in the same order.
            std::printf("%d %d %.3f", none, first_zone, seconds);
            return 0;
        });
        EXPECT_EQ(r.status, 0) << "a read waited: " << static_cast<int>(kind);
        int none = 0, first_zone = 0;
        double seconds = -1;
        // All three fields must have been read before they are judged. With no output the seconds
        // would stay -1 and pass the time check below.
        ASSERT_EQ(std::sscanf(r.out.c_str(), "%d %d %lf", &none, &first_zone, &seconds), 3)
            << r.out;
        EXPECT_EQ(none, 1) << static_cast<int>(kind);
        EXPECT_EQ(first_zone, 1) << static_cast<int>(kind);
        EXPECT_LT(seconds, 2.0) << "each read is a look, not a wait";
    }
}

TEST(MachineReaders, AHostNameIsReadToItsBoundAndNeverCutInsideACharacter) {
    // The bound is 256 bytes, not characters. 254 letters and the two bytes of "é" are exactly 256
    // and stay whole. 254 letters and the three bytes of "€" are 257, so the cut would keep two
    // bytes of the sign, and both go. The last case shows that a file of a megabyte is cut in the
    // same way.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"short\n", "short"},
        {std::string(300, 'a'), std::string(256, 'a')},
        // "é" is two bytes: the 256th is its first, which is left out with it.
        {std::string(255, 'a') + "é and more", std::string(255, 'a')},
        {std::string(254, 'a') + "é and more", std::string(254, 'a') + "é"},
        {std::string(254, 'a') + "€", std::string(254, 'a')},
        {std::string(1 << 20, 'x'), std::string(256, 'x')},
    };
    for (const auto &[file, expected] : cases) {
        FakeMachine fake({{"proc/sys/kernel/hostname", file}});
        // Prints only the start of the name, as one case is a megabyte long.
        EXPECT_EQ(fake.machine().host_name(), expected) << file.substr(0, 20) << "...";
    }
}

TEST(MachineReaders, TheModelComesFromTheDeviceTreeElseFromCpuinfo) {
    // 30 characters and a closing NUL. The length keeps the NUL in the file, and the expected
    // model below shows that the reader takes it off.
    const std::string pi5_tree("Raspberry Pi 5 Model B Rev 1.0\0", 31);
    // Has both "model name" and "Model". Only the capitalised key holds the board's name, so the
    // processor's line above it must not be taken.
    const std::string pi4_cpuinfo =
        "processor\t: 0\nmodel name\t: ARMv7 Processor rev 3 (v7l)\n"
        "Hardware\t: BCM2835\nModel\t\t: Raspberry Pi 4 Model B Rev 1.4\n";
    // A PC's "model" is a number and its key is in lower case, so this file must give no model.
    const std::string pc_cpuinfo =
        "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 85\n"
        "model name\t: Intel(R) Xeon(R)\n";
    struct Case {
        std::map<std::string, std::string> files;
        std::optional<std::string> model;
    };
    // The device tree wins where both files are there. One that holds only a NUL counts as empty,
    // and the reader goes on to cpuinfo. A "Model" with nothing after the colon gives none, and
    // neither does a longer key that merely begins with "Model".
    const std::vector<Case> cases = {
        {{{"proc/device-tree/model", pi5_tree}, {"proc/cpuinfo", pi4_cpuinfo}},
         "Raspberry Pi 5 Model B Rev 1.0"},
        {{{"proc/cpuinfo", pi4_cpuinfo}}, "Raspberry Pi 4 Model B Rev 1.4"},
        {{{"proc/device-tree/model", std::string("\0", 1)}, {"proc/cpuinfo", pi4_cpuinfo}},
         "Raspberry Pi 4 Model B Rev 1.4"},
        {{{"proc/cpuinfo", pc_cpuinfo}}, std::nullopt},
        {{{"proc/cpuinfo", "Model\t\t: \n"}}, std::nullopt},
        {{{"proc/cpuinfo", "Modelling\t: Raspberry Pi 5\n"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case &c : cases) {
        FakeMachine fake(c.files);
        EXPECT_EQ(fake.machine().model(), c.model) << c.model.value_or("(none)");
    }
    // The number may stand after "Pi", as in 5 and 500, or after "Compute Module", so looking for
    // one fixed start is not enough. The revision at the end plays no part.
    const std::vector<std::pair<std::string, bool>> rp1 = {
        {"Raspberry Pi 5 Model B Rev 1.0", true},
        {"Raspberry Pi 500 Rev 1.0", true},
        {"Raspberry Pi Compute Module 5 Rev 1.0", true},
        {"Raspberry Pi 4 Model B Rev 1.4", false},
        {"Raspberry Pi Compute Module 4 Rev 1.0", false},
        {"Raspberry Pi 3 Model B Plus Rev 1.3", false},
    };
    for (const auto &[model, expected] : rp1) {
        EXPECT_EQ(is_rp1_model(model), expected) << model;
    }
}

TEST(MachineReaders, TakeTheLowestNumberedZoneWhereNoneIsTheCpus) {
    // As text "thermal_zone10" sorts before "thermal_zone2", so the order has to come from the
    // number. The cooling device sits in the same folder and has a type but is no zone. The chosen
    // value is below zero, which must not read as a failure.
    const FakeMachine fake({
        {"sys/class/thermal/thermal_zone10/type", "x86_pkg_temp\n"},
        {"sys/class/thermal/thermal_zone10/temp", "90000\n"},
        {"sys/class/thermal/thermal_zone2/type", "acpitz\n"},
        {"sys/class/thermal/thermal_zone2/temp", "-5000\n"},
        {"sys/class/thermal/cooling_device0/type", "Processor\n"},
    });
    EXPECT_EQ(fake.machine().temperature_c(), -5.0) << "zone 2 comes before zone 10";
}

TEST(MachineReaders, NetDevLinesThatAreNotCountersAreSkipped) {
    // Good lines stand between bad ones to show that a bad line is skipped and does not end the
    // reading. "eth0" has three counters of sixteen, "sixteen-bytes-12" is one byte too long, and
    // "garbage" has no colon.
    const auto counters = parse_net_dev(
        net_dev_heading + "  eth0: 1 2 3\n" + net_line("veth-a1", 7, 8) +
        net_line("sixteen-bytes-12", 1, 1) + net_line(std::string(1 << 20, 'n'), 1, 1) +
        "garbage\n" + "wlan0:3 0 0 0 0 0 0 0 4 0 0 0 0 0 0 0");
    ASSERT_EQ(counters.size(), 2u) << "names longer than the kernel's 15 bytes are none";
    EXPECT_EQ(counters[0].name, "veth-a1");
    EXPECT_EQ(counters[1].name, "wlan0") << "no blank after the colon, and no last newline";
    EXPECT_EQ(counters[1].rx, 3u);
    EXPECT_EQ(counters[1].tx, 4u);
}

// ---------------------------------------------------------------------------------------------
// The monitor: values over time

constexpr std::uint64_t second_ns = 1'000'000'000;
// A time given by the tests, so that intervals are exact and nothing sleeps. It is a whole number
// of seconds, about 1.8e18 ns, well within 64 bits.
constexpr std::uint64_t t0 = 1'766'300'000 * second_ns;

TEST(Monitor, LoadIsSinceBootFirstThenOverEachInterval) {
    FakeMachine fake(pi_files);
    // A history of four against five updates below, so that the oldest value is seen to drop out.
    Monitor monitor(fake.machine(), 4);
    monitor.update(t0);
    EXPECT_EQ(monitor.status().cpu_percent, 40.0) << "400 of 1000 jiffies since boot";
    EXPECT_EQ(monitor.status().now, static_cast<std::time_t>(t0 / second_ns));

    // 100 more jiffies of which 90 busy.
    fake.write({{"proc/stat", "cpu  380 0 110 505 105 0 0 0 40 0\n"}});
    // The sums go from 1000 to 380 + 110 + 505 + 105 = 1100, and the busy part from 400 to 490.
    // The load is 90 / 100, not the 490 / 1100 since boot.
    monitor.update(t0 + second_ns);
    EXPECT_DOUBLE_EQ(*monitor.status().cpu_percent, 90.0);

    // A frozen file: no jiffy has passed, the last value stays.
    monitor.update(t0 + 2 * second_ns);
    // With no jiffies between the readings the load would be 0 / 0, hence the value that stays.
    EXPECT_DOUBLE_EQ(*monitor.status().cpu_percent, 90.0);

    // Counters that went back (not the machine since its last reading): no load this time.
    fake.write({{"proc/stat", "cpu  10 0 10 10 10 0 0 0 0 0\n"}});
    monitor.update(t0 + 3 * second_ns);
    // The total fell from 1100 to 40. Subtracted as unsigned numbers, that would give a huge
    // interval instead of a negative one.
    EXPECT_FALSE(monitor.status().cpu_percent);
    fake.remove("proc/stat");
    monitor.update(t0 + 4 * second_ns);
    EXPECT_FALSE(monitor.status().cpu_percent);

    // The history holds the last four, with the gaps.
    const History &h = monitor.cpu_history();
    // The five updates gave 40, 90, 90 and two gaps; the 40 has been pushed out and index 0 is the
    // oldest value left.
    ASSERT_EQ(h.size(), 4u);
    EXPECT_DOUBLE_EQ(*h.at(0), 90.0);
    EXPECT_DOUBLE_EQ(*h.at(1), 90.0);
    EXPECT_FALSE(h.at(2));
    EXPECT_FALSE(h.at(3));
    // The largest of the known values: gaps are passed over and do not make the result unknown.
    EXPECT_DOUBLE_EQ(*h.max(), 90.0);
}

TEST(Monitor, RatesPerInterfaceOverTheBoardsClock) {
    FakeMachine fake(pi_files);
    Monitor monitor(fake.machine(), 8);
    monitor.update(t0);
    ASSERT_EQ(monitor.status().net.size(), 2u);
    // A rate needs two readings. The interface is listed at once all the same, with its rate
    // unknown.
    EXPECT_FALSE(monitor.status().net[0].rx_per_second) << "no reading before the first";

    // Two seconds later: eth0 took 4000 bytes in and sent 1000; usb0 is new; wlan0 came back
    // up with its counters from 0.
    fake.write({{"proc/net/dev", net_dev_heading + net_line("eth0", 9000, 1700) +
                                     net_line("wlan0", 2, 1) + net_line("usb0", 50, 60)}});
    monitor.update(t0 + 2 * second_ns);
    // Refers into the monitor's own status, so it is used only up to the next update; after that
    // the test asks for the status again.
    const auto &net = monitor.status().net;
    ASSERT_EQ(net.size(), 3u);
    EXPECT_EQ(net[0].name, "eth0");
    // 4000 bytes over the two seconds between the times passed to update(), so 2000 a second.
    // Forgetting to divide by the interval would give 4000.
    EXPECT_DOUBLE_EQ(*net[0].rx_per_second, 2000.0);
    EXPECT_DOUBLE_EQ(*net[0].tx_per_second, 500.0);
    // Its received bytes went from 12 to 2. An unsigned difference would show as an enormous rate.
    EXPECT_FALSE(net[1].rx_per_second) << "wlan0's counters went back";
    EXPECT_FALSE(net[2].rx_per_second) << "usb0 is new";
    // Only eth0 has a rate in this update, so the sum is its 2000. The two unknown rates neither
    // add to it nor make it unknown.
    EXPECT_DOUBLE_EQ(*monitor.rx_history().at(1), 2000.0) << "the sum of what is known";

    // An interface gone is no longer listed; the file gone lists none.
    fake.write({{"proc/net/dev", net_dev_heading + net_line("usb0", 1050, 60)}});
    monitor.update(t0 + 3 * second_ns);
    ASSERT_EQ(monitor.status().net.size(), 1u);
    // usb0 went from 50 to 1050 bytes in one second. It is compared with its own last reading by
    // name, though its place in the list moved from third to first.
    EXPECT_DOUBLE_EQ(*monitor.status().net[0].rx_per_second, 1000.0);
    fake.remove("proc/net/dev");
    monitor.update(t0 + 4 * second_ns);
    EXPECT_TRUE(monitor.status().net.empty());
    // The fourth update stands at index 3 as a gap. A 0 there would claim that the network was
    // idle.
    EXPECT_FALSE(monitor.rx_history().at(3));

    // An interface that is down is left out.
    fake.write(
        {{"proc/net/dev", net_dev_heading + net_line("eth0", 1, 1) + net_line("wlan0", 1, 1)},
         {"sys/class/net/eth0/operstate", "down\n"},
         {"sys/class/net/wlan0/operstate", "up\n"}});
    monitor.update(t0 + 5 * second_ns);
    // Both interfaces are in net/dev, but eth0's operstate says "down". The earlier updates had no
    // operstate files and still listed the interfaces, so a missing file does not count as down.
    ASSERT_EQ(monitor.status().net.size(), 1u);
    EXPECT_EQ(monitor.status().net[0].name, "wlan0");
}

TEST(History, KeepsTheNewestInOrder) {
    // Three places for four values: the 1.0 is dropped when the 4.0 arrives.
    History h(3);
    EXPECT_EQ(h.size(), 0u);
    // With nothing pushed there is no largest value, and the answer is empty rather than 0.
    EXPECT_FALSE(h.max());
    for (const double v : {1.0, 5.0, 2.0, 4.0}) {
        h.push(v);
    }
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h.at(0), 5.0);
    EXPECT_EQ(h.at(1), 2.0);
    EXPECT_EQ(h.at(2), 4.0);
    // An index past the newest value gives nothing, the same answer as for a gap.
    EXPECT_FALSE(h.at(3));
    EXPECT_EQ(h.max(), 5.0);
}

// ---------------------------------------------------------------------------------------------
// The texts of values

TEST(ValueTexts, CarryTheirUnitsAndSayNaForTheUnknown) {
    // Rates and GB show three figures, and the unit is chosen after rounding: 999.6 becomes "1.00
    // kB/s", never "1000 B/s". GB/s is the largest unit, so 2e12 stays at 2000 of them. Durations
    // are cut, not rounded: 93784.52 s is one day (86400), two hours (7200) and 184 s, shown as 3
    // min. Negative times and ones too large to count are n/a.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {rate(std::nullopt), "n/a"},
        {rate(0), "0 B/s"},
        {rate(999), "999 B/s"},
        {rate(1000), "1.00 kB/s"},
        {rate(12345), "12.3 kB/s"},
        {rate(999'499), "999 kB/s"},
        // Values that round up into the next figure or unit read as they are rounded.
        {rate(999.4), "999 B/s"},
        {rate(999.6), "1.00 kB/s"},
        {rate(9'994), "9.99 kB/s"},
        {rate(9'996), "10.0 kB/s"},
        {rate(99'940), "99.9 kB/s"},
        {rate(99'960), "100 kB/s"},
        {rate(999'600), "1.00 MB/s"},
        {rate(1.5e6), "1.50 MB/s"},
        {rate(2e12), "2000 GB/s"},
        {duration(std::nullopt), "n/a"},
        {duration(59), "0 min"},
        {duration(3600 + 120), "1 h 2 min"},
        {duration(93784.52), "1 d 2 h 3 min"},
        {duration(86400), "1 d 0 h 0 min"},
        {fixed(std::nullopt, 1, "°C"), "n/a"},
        {fixed(63.452, 1, "°C"), "63.5 °C"},
        {bytes_as_mb(999'999'999), "1000 MB"},
        {bytes_as_gb(12'345'000'000), "12.3 GB"},
        {bytes_as_gb(123'400'000'000), "123 GB"},
        {bytes_as_gb(99'940'000'000), "99.9 GB"},
        {bytes_as_gb(99'960'000'000), "100 GB"},
        // What is not a number is n/a, whoever gives it.
        {fixed(std::numeric_limits<double>::infinity(), 0, "%"), "n/a"},
        {fixed(std::nan(""), 2), "n/a"},
        {rate(std::numeric_limits<double>::infinity()), "n/a"},
        {duration(1e300), "n/a"},
        {duration(std::nan("")), "n/a"},
        {duration(-60), "n/a"},
        {bytes_as_mb(std::numeric_limits<std::uint64_t>::max()), "18446744073710 MB"},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(text, expected);
    }
}

TEST(ValueTexts, TemperatureColoursFollowThePisThrottlingSteps) {
    // Each step is tried just below and exactly at its limit: 60, 70 and 80 already belong to the
    // hotter colour.
    const std::vector<std::pair<double, std::uint16_t>> cases = {
        {-10, colour::cool}, {59.9, colour::cool}, {60, colour::warm},     {69.9, colour::warm},
        {70, colour::hot},   {79.9, colour::hot},  {80, colour::very_hot}, {105, colour::very_hot},
    };
    for (const auto &[celsius, expected] : cases) {
        EXPECT_EQ(temperature_colour(celsius), expected) << celsius;
    }
    // An unknown temperature takes the label colour, so that "n/a" does not look like a cool or a
    // hot reading.
    EXPECT_EQ(temperature_colour(std::nullopt), colour::label);
}

// ---------------------------------------------------------------------------------------------
// Fitting text to a width

// A font of fixed advances: each character (a UTF-8 sequence, "…" too) half the size wide,
// rounded down over the whole text. It counts the characters measured, which is the fitting's
// work.
struct Fixed_Font {
    // Adds up over all calls of one font object, so each case makes a new one to start from 0.
    std::size_t measured = 0;
    // The function returned keeps a pointer to this object and must not be used after the object
    // is gone.
    Measure measure() {
        return [this](const std::string &utf8, int size) {
            std::size_t characters = 0;
            for (const char c : utf8) {
                // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. The
                // three bytes of "…" therefore count as one.
                characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            }
            measured += characters;
            // Multiplies before halving, so that only the whole text's width is rounded: seven
            // characters at size 11 are 77 / 2 = 38, not 7 * 5 = 35.
            return static_cast<int>(characters) * size / 2;
        };
    }
};

TEST(FitText, ShrinksToTheLargestSizeThatFitsThenCutsWholeCharacters) {
    struct Case {
        std::string text;
        int size, max_width;
        Fitted expected;
    };
    // The size shrinks first: ten characters at 16 are 80 wide, and a limit of 79 takes them to 15
    // and 75. The least size is 11, below which characters are dropped instead. A text given at
    // size 9 keeps that size: 8 characters and "…" are 9 * 9 / 2 = 40. In the last case the result
    // is wider than its limit, so a caller cannot count on width <= max_width for very small
    // limits.
    const std::vector<Case> cases = {
        {"abcdefghij", 20, 100, {"abcdefghij", 20, 100}},  // fits to the pixel
        {"abcdefghij", 20, 0, {"abcdefghij", 20, 100}},    // no limit
        {"abcdefghij", 20, 80, {"abcdefghij", 16, 80}},
        {"abcdefghij", 20, 79, {"abcdefghij", 15, 75}},
        {"abcdefghij", 20, 55, {"abcdefghij", 11, 55}},  // the least size, just
        // At the least size, 11: (n + 1) * 11 / 2 <= 40 keeps six and "…".
        {"abcdefghij", 20, 40, {"abcdef…", 11, 38}},
        {"abcdefghij", 9, 40, {"abcdefgh…", 9, 40}},  // already below the least size
        {"ééééééééé", 20, 40, {"éééééé…", 11, 38}},   // two bytes a character, never cut inside
        {"日本語のホスト名です", 11, 30, {"日本語の…", 11, 27}},
        {"ab", 11, 5, {"…", 11, 5}},  // not one character fits: "…" alone
        {"a", 11, 3, {"…", 11, 5}},   // nor the ellipsis, which is what is left to draw
    };
    for (const Case &c : cases) {
        Fixed_Font font;
        const Fitted got = fit_text(c.text, c.size, c.max_width, font.measure());
        EXPECT_EQ(got.text, c.expected.text) << c.text << " in " << c.max_width;
        EXPECT_EQ(got.size, c.expected.size) << c.text << " in " << c.max_width;
        EXPECT_EQ(got.width, c.expected.width) << c.text << " in " << c.max_width;
    }
}

// A long text costs the fitting a few measures of it and then only what it keeps: the
// characters measured stay within a small multiple of the text's length (dropping one character
// and measuring again measures about half the text's length times the text).
TEST(FitText, MeasuresALongTextAFewTimesNotOnceACharacter) {
    for (const std::size_t length :
         {std::size_t{1000}, std::size_t{100'000}, std::size_t{1} << 20}) {
        Fixed_Font font;
        const std::string text(length, 'w');
        const Fitted got = fit_text(text, 22, 224, font.measure());
        // A 41st character would make it 41 * 11 / 2 = 225, one more than the limit of 224.
        EXPECT_EQ(got.text, std::string(39, 'w') + "…") << length;  // 40 * 11 / 2 = 220
        EXPECT_EQ(got.size, 11);
        // The work may grow with the text's length but not with its square. At 1000 characters the
        // bound is 9000, while dropping one at a time would measure about 500,000. The fixed 1000
        // leaves room for measures of the short cut text.
        EXPECT_LE(font.measured, 8 * length + 1000) << length;
    }
}

// With the library's own fonts (kerning, shaping, rounding): what is drawn fits, and one
// character more would not.
TEST(FitText, WithTheLibrarysFontTheCutIsTheLongestThatFits) {
    const Gui_Font *font = Gui_load_font(nullptr);
    ASSERT_NE(font, nullptr);
    // Gives the library's measuring the same shape as the fixed font's, so that fit_text runs the
    // same code with both.
    const Measure measure = [font](const std::string &utf8, int size) {
        return Gui_measure_text(utf8.c_str(), font, size).width;
    };
    // Each text must be too wide even at the least size, because the loop below expects an
    // ellipsis. The Greek one has two-byte characters, so a cut inside one would show.
    const std::vector<std::pair<std::string, int>> cases = {
        {"kitchen-pi.home.example.org", 120},
        {"AVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAV", 100},  // kerned pairs
        {std::string(5000, 'm') + "end", 224},
        {"ψυχή-και-σώμα-ψυχή-και-σώμα-ψυχή", 150},
    };
    for (const auto &[text, max_width] : cases) {
        const auto started = std::chrono::steady_clock::now();
        const Fitted got = fit_text(text, 22, max_width, measure);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_LT(seconds, 2.0) << text.substr(0, 20);
        // Must hold before the ellipsis is taken off below: on a shorter text the subtraction of
        // its size would wrap round.
        ASSERT_TRUE(got.text.ends_with(ellipsis)) << got.text;
        EXPECT_EQ(got.size, least_text_size);
        // The width handed back must be that of the final text with its ellipsis, since a caller
        // places the text by it.
        EXPECT_EQ(got.width, measure(got.text, got.size));
        EXPECT_LE(got.width, max_width) << got.text;
        const std::string kept = got.text.substr(0, got.text.size() - ellipsis.size());
        ASSERT_TRUE(text.starts_with(kept));
        // Finds the end of the first character that was dropped: one byte on, then past its
        // continuation bytes. For a two-byte "ψ" that makes two bytes, so the text measured below
        // is valid UTF-8.
        std::size_t next = kept.size() + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
            ++next;
        }
        // Measures the longer text as a whole. With kerning, the width of a text is not the sum of
        // its characters' widths, so adding one character's width to got.width could be wrong.
        EXPECT_GT(measure(text.substr(0, next) + std::string(ellipsis), got.size), max_width)
            << "one more character would have fitted: " << got.text;
    }
}

// ---------------------------------------------------------------------------------------------
// Command line

struct Args {
    // The arguments without the program's name in front. The pointers are borrowed, so the strings
    // behind them must live as long as the cases do.
    std::vector<const char *> argv;
    Action action;
    std::string message;  // for Action::fail
};

TEST(CommandLine, ChecksEveryValue) {
    const testsupport::TempDir dir;
    // Kept in named strings because the cases store their c_str(). A temporary would be gone
    // before parse_options reads it.
    const std::string folder = dir.path().string();
    const std::string file = (dir / "file").string();
    testsupport::write_file(file, "x");
    // Options take their value as the next argument or after "=". Both ends of the interval's
    // range, 0.1 and 3600, are accepted. "1s" fails because the whole text must be a number, and
    // "nan" although it parses as one. An empty value is reported as a bad value, while an option
    // at the end of the line "needs a value".
    const std::vector<Args> cases = {
        {{}, Action::run, ""},
        {{"--help"}, Action::help, ""},
        {{"--interval", "2", "--help"}, Action::help, ""},
        {{"--version"}, Action::version, ""},
        {{"--interval", "0.1"}, Action::run, ""},
        {{"--interval=3600", "--sleep-after=0"}, Action::run, ""},
        {{"--root", folder.c_str()}, Action::run, ""},
        {{"--interval", "0.05"},
         Action::fail,
         "lcdhat-status: --interval: '0.05' is not a number of seconds from 0.1 to 3600"},
        {{"--interval", "1s"},
         Action::fail,
         "lcdhat-status: --interval: '1s' is not a number of seconds from 0.1 to 3600"},
        {{"--interval=nan"},
         Action::fail,
         "lcdhat-status: --interval: 'nan' is not a number of seconds from 0.1 to 3600"},
        {{"--interval"}, Action::fail, "lcdhat-status: --interval needs a value"},
        {{"--sleep-after", "-1"},
         Action::fail,
         "lcdhat-status: --sleep-after: '-1' is not a number of seconds from 0 (never) to "
         "604800"},
        {{"--sleep-after", ""},
         Action::fail,
         "lcdhat-status: --sleep-after: '' is not a number of seconds from 0 (never) to 604800"},
        {{"--root", file.c_str()},
         Action::fail,
         "lcdhat-status: --root: '" + file + "' is not a folder"},
        {{"--root="}, Action::fail, "lcdhat-status: --root: '' is not a folder"},
        {{"--colour", "red"},
         Action::fail,
         "lcdhat-status: unknown option '--colour' (see --help)"},
        {{"status"}, Action::fail, "lcdhat-status: unknown option 'status' (see --help)"},
    };
    for (const Args &c : cases) {
        const Command_Line parsed = parse_options(c.argv);
        // Joins the arguments only to name the case in a failure's message.
        std::string args;
        for (const char *a : c.argv) {
            args += std::string(a) + " ";
        }
        EXPECT_EQ(parsed.action, c.action) << args;
        // Compared whole, so any change to a message's wording or to a range has to be made here
        // too. For actions other than fail the message must be empty.
        EXPECT_EQ(parsed.message, c.message) << args;
    }
    // Gives all three options at once, to show that each value lands in its own field.
    const char *all[] = {"--interval", "2.5", "--sleep-after", "30", "--root", folder.c_str()};
    const Options o = parse_options(all).options;
    EXPECT_EQ(o.interval_s, 2.5);
    EXPECT_EQ(o.sleep_after_s, 30);
    EXPECT_EQ(o.root, folder);
    EXPECT_EQ(parse_options({}).options.interval_s, 1.0) << "the default";
}

}  // namespace
