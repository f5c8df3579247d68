// The machine's values as lcdhat-status shows them, read straight from /proc and /sys (and
// statvfs and getifaddrs), never by starting a program. Every reader gives nothing where its
// file is missing, is not a regular file, does not read as expected or holds a value no running
// machine has, so that one such value shows as n/a and the others go on. No read waits: a FIFO
// or a device in a file's place is no value.
//
// All paths are taken under a root folder ("/" on the machine itself; a folder of fake files
// in tests and containers). The addresses are the exception: they come from getifaddrs, which
// knows no root, so they are always the running system's.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lcdhat/model.h"

namespace status {

// Jiffies the CPUs spent since boot, from the "cpu" line of /proc/stat: `busy` is everything
// but idle and I/O wait.
struct Cpu_Times {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
};

// /proc/meminfo, in bytes.
struct Memory_Info {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
};
struct Swap_Info {
    std::uint64_t total = 0;
    std::uint64_t free = 0;
};

// statvfs of the root file system, in bytes: `used` as df counts it (blocks minus free
// blocks), `avail` what an unprivileged user may still write.
struct Disk_Info {
    std::uint64_t size = 0;
    std::uint64_t used = 0;
    std::uint64_t avail = 0;
};

// One interface's counters from /proc/net/dev, in bytes since it came up.
struct Net_Counters {
    std::string name;
    std::uint64_t rx = 0;
    std::uint64_t tx = 0;
};

// An address of an interface that is up and is not the loopback.
struct Address {
    std::string interface;
    std::string text;  // "192.168.1.20" or "fe80::1"
    bool ipv6 = false;
};

class Machine {
public:
    explicit Machine(std::filesystem::path root = "/");

    const std::filesystem::path &root() const { return root_; }

    // The board's model, "Raspberry Pi 4 Model B Rev 1.4": /proc/device-tree/model, else the
    // Model line of /proc/cpuinfo; none where neither names one (a PC, a container).
    std::optional<std::string> model() const;
    std::optional<std::string> host_name() const;  // /proc/sys/kernel/hostname, at most 256 bytes
    std::optional<double> uptime_seconds() const;  // /proc/uptime
    std::optional<Cpu_Times> cpu_times() const;    // /proc/stat
    std::optional<std::array<double, 3>> load_average() const;  // /proc/loadavg
    // The thermal zone of type "cpu-thermal" among the 64 lowest numbered, or the first zone
    // where none is; degrees Celsius, none outside -100 to 200 °C.
    std::optional<double> temperature_c() const;
    // cpu0's current clock (cpufreq scaling_cur_freq), in MHz.
    std::optional<double> cpu_mhz() const;
    std::optional<Memory_Info> memory() const;  // needs MemTotal and MemAvailable
    std::optional<Swap_Info> swap() const;      // needs SwapTotal and SwapFree
    std::optional<Disk_Info> disk() const;      // statvfs of the root
    // Every interface but the loopback, in the file's order; none where the file is missing.
    std::vector<Net_Counters> net_counters() const;
    // Whether /sys/class/net/NAME/operstate says "down"; false where it cannot be read.
    bool interface_down(const std::string &name) const;
    // getifaddrs: IPv4 and IPv6 addresses of the interfaces that are up, loopback left out.
    static std::vector<Address> addresses();

private:
    // The file's text, up to `limit` bytes; none where it is not a regular file or cannot be read.
    std::optional<std::string> read(std::string_view relative,
                                    std::size_t limit = std::size_t{1} << 20) const;

    std::filesystem::path root_;
};

// The parsers behind the readers, on a file's text.
std::optional<std::string> parse_device_tree_model(std::string_view text);  // NUL-terminated
std::optional<std::string> parse_cpuinfo_model(std::string_view text);      // "Model\t\t: ..."
// Whether a model is one whose header is on the RP1 (pinctrl-rp1): a Raspberry Pi 5, 500 or
// Compute Module 5: the library's family of the model.
inline bool is_rp1_model(std::string_view model) {
    return lcdhat::pi_family(model) == lcdhat::PiFamily::pi5;
}
std::optional<Cpu_Times> parse_proc_stat(std::string_view text);
std::optional<Memory_Info> parse_meminfo(std::string_view text);
std::optional<Swap_Info> parse_swapinfo(std::string_view text);
std::vector<Net_Counters> parse_net_dev(std::string_view text);

}  // namespace status
