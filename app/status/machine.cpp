// The machine's values read from /proc and /sys under a root folder, statvfs and getifaddrs.
#include "app/status/machine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>

namespace status {

namespace {

namespace fs = std::filesystem;

// The files read here are a few hundred bytes; a file under a fake root that is far longer is
// not one of them, and is cut rather than read without end.
// The kernel keeps a host name of at most 64 bytes; one under a fake root is cut here, which is
// still more than a line of the panel shows.
constexpr std::size_t max_host_name_bytes = 256;
constexpr double millidegrees_per_degree = 1000.0;
constexpr double khz_per_mhz = 1000.0;
// Values beyond these are not a reading of a running machine but a damaged or foreign file:
// they show as n/a. A century of uptime; silicon that works (no chip runs below -100 °C or at
// 200 °C, and a sensor's error values, -273 or -274 °C, lie far below); a clock of 100 GHz.
constexpr double max_uptime_s = 100 * 365.25 * 24 * 3600;
constexpr double min_temperature_c = -100, max_temperature_c = 200;
constexpr std::uint64_t max_cpu_khz = 100'000'000;
constexpr std::uint64_t bytes_per_kib = 1024;
constexpr std::string_view cpu_zone_type = "cpu-thermal";
constexpr std::string_view zone_prefix = "thermal_zone";

// Closes the descriptor on every way out of Machine::read; the -1 of a failed open is left alone.
// Keep it a local that is not copied, as each copy would close the same descriptor.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// The result is a view into the caller's text, valid only as long as that text; a text of blanks
// alone gives an empty view.
std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// The words of a line, split at blanks.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') {
            ++j;
        }
        // i and j are equal only when blanks ran to the end of the line, so no empty word is ever
        // stored.
        if (j > i) {
            out.push_back(line.substr(i, j - i));
        }
        i = j;
    }
    return out;
}

template <typename Number>
std::optional<Number> number(std::string_view text) {
    text = trim(text);
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    if constexpr (std::is_floating_point_v<Number>) {
        if (!std::isfinite(value)) {
            return std::nullopt;  // "inf" and "nan" are no reading
        }
    }
    return value;
}

// Calls f(line) for each line of the text.
template <typename F>
void each_line(std::string_view text, F f) {
    // A final newline adds no empty line: "a\nb\n" calls f with "a" and "b". Blank lines in
    // between are passed on.
    while (!text.empty()) {
        const auto end = text.find('\n');
        f(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
}

// The value of "Key:   123 kB" in /proc/meminfo, in bytes.
std::optional<std::uint64_t> meminfo_value(std::string_view text, std::string_view key) {
    std::optional<std::uint64_t> found;
    bool found_damaged = false;  // the key's first line, with a value out of bounds
    each_line(text, [&](std::string_view line) {
        if (found || found_damaged || !line.starts_with(key) || line.size() <= key.size() ||
            line[key.size()] != ':') {
            return;
        }
        const auto w = words(line.substr(key.size() + 1));
        if (w.empty()) {
            return;
        }
        const auto kib = number<std::uint64_t>(w[0]);
        if (!kib) {
            return;
        }
        // Every value with a unit is in kB (KiB); HugePages counts have none. A value whose
        // bytes do not fit in 64 bits is more than any machine has: none.
        const bool in_kib = w.size() > 1 && w[1] == "kB";
        std::uint64_t bytes = *kib;
        if (in_kib && __builtin_mul_overflow(*kib, bytes_per_kib, &bytes)) {
            found_damaged = true;
            return;
        }
        found = bytes;
    });
    return found;
}

// The text with a UTF-8 sequence that a cut has left unfinished at its end taken off.
std::string_view without_cut_character(std::string_view s) {
    std::size_t start = s.size();
    // The last character's first byte: at most three continuation bytes back.
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80) {
        --start;
    }
    if (start == 0) {
        return s;
    }
    const auto lead = static_cast<unsigned char>(s[start - 1]);
    const std::size_t length = lead < 0x80    ? 1
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC0 ? 2
                                              : 1;
    const std::size_t have = s.size() - (start - 1);
    return have < length ? s.substr(0, start - 1) : s;
}

// "thermal_zone12" gives 12; other entries of the folder, such as "cooling_device0", and the bare
// prefix give nullopt.
std::optional<int> zone_number(std::string_view name) {
    if (!name.starts_with(zone_prefix)) {
        return std::nullopt;
    }
    return number<int>(name.substr(zone_prefix.size()));
}

}  // namespace

Machine::Machine(std::filesystem::path root) : root_(std::move(root)) {}

std::optional<std::string> Machine::read(std::string_view relative, std::size_t limit) const {
    const fs::path path = root_ / relative;
    // Never a wait: a FIFO opens at once without a writer, a device does not wait for its
    // carrier, and anything but a regular file (every file of /proc and /sys is one) is no
    // value. So a FIFO or device put in a file's place under a fake root cannot hold the
    // program, which must always see its ending signal within a wait.
    Fd f{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (f.fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    if (fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    // Files under /proc and /sys say they are 0 or 4096 bytes long whatever they hold: read to
    // the end, or to the limit.
    std::string text;
    char chunk[4096];
    while (text.size() < limit) {
        const ssize_t n = ::read(f.fd, chunk, std::min(sizeof chunk, limit - text.size()));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;  // a value the driver cannot give just now
        }
        if (n == 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

std::optional<std::string> parse_device_tree_model(std::string_view text) {
    // The firmware's property: the text and its NUL.
    const std::string_view model = trim(text.substr(0, text.find('\0')));
    if (model.empty()) {
        return std::nullopt;
    }
    return std::string(model);
}

std::optional<std::string> parse_cpuinfo_model(std::string_view text) {
    std::optional<std::string> model;
    each_line(text, [&](std::string_view line) {
        // "Model\t\t: Raspberry Pi 5 Model B Rev 1.0"; a PC's "model\t\t: 85" and "model name"
        // are other lines.
        constexpr std::string_view key = "Model";
        if (model || !line.starts_with(key)) {
            return;
        }
        const std::string_view rest = line.substr(key.size());
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos || !trim(rest.substr(0, colon)).empty()) {
            return;
        }
        const std::string_view value = trim(rest.substr(colon + 1));
        if (!value.empty()) {
            model = std::string(value);
        }
    });
    return model;
}

std::optional<std::string> Machine::model() const {
    constexpr std::size_t max_model_bytes = 4096;
    if (const auto text = read("proc/device-tree/model", max_model_bytes)) {
        if (auto model = parse_device_tree_model(*text)) {
            return model;
        }
    }
    const auto text = read("proc/cpuinfo");
    return text ? parse_cpuinfo_model(*text) : std::nullopt;
}

std::optional<std::string> Machine::host_name() const {
    const auto text = read("proc/sys/kernel/hostname", max_host_name_bytes);
    if (!text) {
        return std::nullopt;
    }
    const std::string_view name = trim(without_cut_character(*text));
    if (name.empty()) {
        return std::nullopt;
    }
    return std::string(name);
}

std::optional<double> Machine::uptime_seconds() const {
    const auto text = read("proc/uptime");
    if (!text) {
        return std::nullopt;
    }
    const auto w = words(trim(*text));
    if (w.empty()) {
        return std::nullopt;
    }
    const auto seconds = number<double>(w[0]);
    if (!seconds || *seconds < 0 || *seconds > max_uptime_s) {
        return std::nullopt;
    }
    return seconds;
}

std::optional<Cpu_Times> parse_proc_stat(std::string_view text) {
    std::optional<Cpu_Times> times;
    each_line(text, [&](std::string_view line) {
        const auto w = words(line);
        if (times || w.empty() || w[0] != "cpu") {
            return;
        }
        // user nice system idle iowait irq softirq steal guest guest_nice: guest time is
        // already counted in user and nice, so the sum stops at steal.
        constexpr std::size_t idle = 4, iowait = 5, steal = 8;
        if (w.size() <= idle) {
            return;
        }
        Cpu_Times t;
        for (std::size_t i = 1; i < w.size() && i <= steal; ++i) {
            const auto v = number<std::uint64_t>(w[i]);
            // A sum past 64 bits is no count of jiffies since boot.
            if (!v || __builtin_add_overflow(t.total, *v, &t.total)) {
                return;
            }
            if (i != idle && i != iowait) {
                t.busy += *v;  // a part of the total, which did not overflow
            }
        }
        times = t;
    });
    return times;
}

std::optional<Cpu_Times> Machine::cpu_times() const {
    const auto text = read("proc/stat");
    return text ? parse_proc_stat(*text) : std::nullopt;
}

std::optional<std::array<double, 3>> Machine::load_average() const {
    const auto text = read("proc/loadavg");
    if (!text) {
        return std::nullopt;
    }
    const auto w = words(trim(*text));
    if (w.size() < 3) {
        return std::nullopt;
    }
    std::array<double, 3> load{};
    for (std::size_t i = 0; i < load.size(); ++i) {
        const auto v = number<double>(w[i]);
        if (!v || *v < 0) {
            return std::nullopt;
        }
        load[i] = *v;
    }
    return load;
}

std::optional<double> Machine::temperature_c() const {
    std::vector<std::pair<int, std::string>> zones;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(root_ / "sys/class/thermal", error)) {
        const std::string name = entry.path().filename().string();
        if (const auto n = zone_number(name)) {
            zones.emplace_back(*n, name);
        }
    }
    if (zones.empty()) {
        return std::nullopt;
    }
    std::sort(zones.begin(), zones.end());
    // A machine has a few zones; a fake root with thousands costs each refresh no more than
    // these, the lowest numbered.
    constexpr std::size_t max_zones = 64;
    if (zones.size() > max_zones) {
        zones.resize(max_zones);
    }
    std::string chosen = zones.front().second;
    for (const auto &[n, name] : zones) {
        const auto type = read("sys/class/thermal/" + name + "/type");
        if (type && trim(*type) == cpu_zone_type) {
            chosen = name;
            break;
        }
    }
    const auto text = read("sys/class/thermal/" + chosen + "/temp");
    if (!text) {
        return std::nullopt;
    }
    const auto millidegrees = number<long long>(*text);
    if (!millidegrees) {
        return std::nullopt;
    }
    const double celsius = static_cast<double>(*millidegrees) / millidegrees_per_degree;
    if (celsius < min_temperature_c || celsius > max_temperature_c) {
        return std::nullopt;
    }
    return celsius;
}

std::optional<double> Machine::cpu_mhz() const {
    const auto text = read("sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq");
    if (!text) {
        return std::nullopt;
    }
    const auto khz = number<std::uint64_t>(*text);
    if (!khz || *khz == 0 || *khz > max_cpu_khz) {
        return std::nullopt;
    }
    return static_cast<double>(*khz) / khz_per_mhz;
}

std::optional<Memory_Info> parse_meminfo(std::string_view text) {
    const auto total = meminfo_value(text, "MemTotal");
    const auto available = meminfo_value(text, "MemAvailable");
    // Figures that contradict each other are refused: with more available than the total, an
    // unsigned total minus available would wrap to a huge number.
    if (!total || !available || *total == 0 || *available > *total) {
        return std::nullopt;
    }
    return Memory_Info{*total, *available};
}

std::optional<Swap_Info> parse_swapinfo(std::string_view text) {
    const auto total = meminfo_value(text, "SwapTotal");
    const auto free = meminfo_value(text, "SwapFree");
    // Unlike for memory, a total of 0 is accepted: a machine without swap reports 0 of 0, which
    // differs from a value that could not be read.
    if (!total || !free || *free > *total) {
        return std::nullopt;
    }
    return Swap_Info{*total, *free};
}

std::optional<Memory_Info> Machine::memory() const {
    const auto text = read("proc/meminfo");
    return text ? parse_meminfo(*text) : std::nullopt;
}

std::optional<Swap_Info> Machine::swap() const {
    const auto text = read("proc/meminfo");
    return text ? parse_swapinfo(*text) : std::nullopt;
}

std::optional<Disk_Info> Machine::disk() const {
    struct statvfs s {};
    if (statvfs(root_.c_str(), &s) != 0 || s.f_blocks == 0) {
        return std::nullopt;
    }
    const std::uint64_t unit = s.f_frsize ? s.f_frsize : s.f_bsize;
    Disk_Info d;
    if (s.f_bfree > s.f_blocks || s.f_bavail > s.f_blocks ||
        __builtin_mul_overflow(static_cast<std::uint64_t>(s.f_blocks), unit, &d.size) ||
        __builtin_mul_overflow(static_cast<std::uint64_t>(s.f_blocks - s.f_bfree), unit, &d.used) ||
        __builtin_mul_overflow(static_cast<std::uint64_t>(s.f_bavail), unit, &d.avail)) {
        return std::nullopt;
    }
    return d;
}

std::vector<Net_Counters> parse_net_dev(std::string_view text) {
    // Two heading lines, then "  NAME: rx_bytes rx_packets ... (8 receive fields) tx_bytes ...".
    constexpr std::size_t tx_bytes = 8;
    std::vector<Net_Counters> out;
    each_line(text, [&](std::string_view line) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            return;
        }
        const std::string_view name = trim(line.substr(0, colon));
        const auto w = words(line.substr(colon + 1));
        // The kernel's names are at most IFNAMSIZ - 1 bytes: a longer one is no interface's.
        if (name.empty() || name.size() >= IFNAMSIZ || name == "lo" || w.size() <= tx_bytes) {
            return;
        }
        const auto rx = number<std::uint64_t>(w[0]);
        const auto tx = number<std::uint64_t>(w[tx_bytes]);
        if (rx && tx) {
            out.push_back({std::string(name), *rx, *tx});
        }
    });
    return out;
}

std::vector<Net_Counters> Machine::net_counters() const {
    const auto text = read("proc/net/dev");
    return text ? parse_net_dev(*text) : std::vector<Net_Counters>{};
}

// True only when the state reads "down": a missing file, or a state such as "unknown", gives
// false.
bool Machine::interface_down(const std::string &name) const {
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
        return false;  // no interface's name; never a path out of the folder
    }
    const auto state = read("sys/class/net/" + name + "/operstate");
    return state && trim(*state) == "down";
}

// Asks the running system and not root_, so a fake root does not change the result.
std::vector<Address> Machine::addresses() {
    struct Freer {
        void operator()(ifaddrs *list) const { freeifaddrs(list); }
    };
    ifaddrs *raw = nullptr;
    if (getifaddrs(&raw) != 0) {
        return {};
    }
    // Takes ownership only once getifaddrs has succeeded; the list is then freed on every way out,
    // even if adding to the vector throws.
    const std::unique_ptr<ifaddrs, Freer> list(raw);
    std::vector<Address> out;
    for (const ifaddrs *a = list.get(); a; a = a->ifa_next) {
        // An interface may have no address at all, so the null test must come before the family is
        // read. Interfaces that are not up, and loopback ones, are skipped.
        if (!a->ifa_addr || !(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) {
            continue;
        }
        char text[INET6_ADDRSTRLEN] = {};
        const int family = a->ifa_addr->sa_family;
        const void *where = nullptr;
        if (family == AF_INET) {
            where = &reinterpret_cast<const sockaddr_in *>(a->ifa_addr)->sin_addr;
        } else if (family == AF_INET6) {
            where = &reinterpret_cast<const sockaddr_in6 *>(a->ifa_addr)->sin6_addr;
        } else {
            continue;
        }
        if (inet_ntop(family, where, text, sizeof text)) {
            out.push_back({a->ifa_name ? a->ifa_name : "", text, family == AF_INET6});
        }
    }
    // IPv4 first, each family in the system's order of interfaces.
    std::stable_sort(out.begin(), out.end(),
                     [](const Address &a, const Address &b) { return !a.ipv6 && b.ipv6; });
    return out;
}

}  // namespace status
