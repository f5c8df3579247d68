// The board's model, read from the device tree or /proc/cpuinfo.
#include "lcdhat/model.h"

#include <sstream>

#include "lcdhat/file.h"

namespace lcdhat {

namespace {

// The kernel's model is a few dozen bytes and /proc/cpuinfo some 1.5 KB a processor (a machine
// of a thousand processors stays well within the bound). A file under another root that is
// longer is no model file, nor is anything but a regular file (a FIFO, a device): both read as
// absent, at once and without holding the file in memory.
constexpr std::size_t model_max_bytes = 4096;
constexpr std::size_t cpuinfo_max_bytes = std::size_t{4} << 20;

bool read_text(const std::filesystem::path &path, std::size_t max_bytes, std::string *text) {
    const auto bytes = read_file(path.string(), max_bytes);
    if (!bytes) {
        return false;
    }
    text->assign(bytes->begin(), bytes->end());
    return true;
}

std::string trimmed(std::string_view s) {
    const auto is_space = [](char c) {
        return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
    };
    while (!s.empty() && is_space(s.back())) {
        s.remove_suffix(1);
    }
    while (!s.empty() && is_space(s.front())) {
        s.remove_prefix(1);
    }
    return std::string(s);
}

// "Model\t\t: Raspberry Pi 4 Model B Rev 1.4" gives the text after the colon.
std::string cpuinfo_model(const std::string &cpuinfo) {
    std::istringstream lines(cpuinfo);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos ||
            trimmed(std::string_view(line).substr(0, colon)) != "Model") {
            continue;
        }
        return trimmed(std::string_view(line).substr(colon + 1));
    }
    return {};
}

}  // namespace

Result<std::string> read_model(const std::filesystem::path &root) {
    std::string text;
    if (read_text(root / "proc/device-tree/model", model_max_bytes, &text)) {
        std::string model = trimmed(text);
        if (!model.empty()) {
            return model;
        }
    }
    if (read_text(root / "proc/cpuinfo", cpuinfo_max_bytes, &text)) {
        std::string model = cpuinfo_model(text);
        if (!model.empty()) {
            return model;
        }
    }
    return fail(Errc::not_found, "no board model in " + (root / "proc/device-tree/model").string() +
                                     " or " + (root / "proc/cpuinfo").string());
}

PiFamily pi_family(std::string_view model) {
    if (model.find("Raspberry Pi") == std::string_view::npos) {
        return PiFamily::unknown;
    }
    if (model.find("Pi 5") != std::string_view::npos ||
        model.find("Compute Module 5") != std::string_view::npos) {
        return PiFamily::pi5;  // "Pi 5" also matches the Pi 500's "Pi 500"
    }
    return PiFamily::earlier;
}

}  // namespace lcdhat
