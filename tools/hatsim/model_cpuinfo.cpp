// The /proc/cpuinfo that the program reads under `hatsim --pi MODEL`.
#include "tools/hatsim/model_cpuinfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace hatsim_tool {

namespace {

namespace fs = std::filesystem;

// The model's lines (HATSIM_CPUINFO) for exactly `cat /proc/cpuinfo`, the program's model
// check; for anything else the next cat on PATH, with this folder (the first entry) left out.
constexpr std::string_view cat_script =
    "#!/bin/sh\n"
    "# hatsim --pi: /proc/cpuinfo of the modelled Raspberry Pi; any other use is the system's "
    "cat.\n"
    "if [ \"$#\" = 1 ] && [ \"$1\" = /proc/cpuinfo ]; then\n"
    "    printf '%s' \"$HATSIM_CPUINFO\"\n"
    "    exit 0\n"
    "fi\n"
    "PATH=${PATH#*:}\n"
    "exec cat \"$@\"\n";

constexpr fs::perms script_perms = fs::perms::owner_read | fs::perms::owner_exec;

}  // namespace

std::optional<ModelCpuinfo> ModelCpuinfo::make(std::string *error) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/hatsim-pi.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        *error = "cannot make a folder for the model's /proc/cpuinfo in " +
                 pattern.substr(0, pattern.rfind('/')) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    ModelCpuinfo made{std::string(name.data())};
    const fs::path cat = fs::path(made.folder_) / "cat";
    std::ofstream out(cat, std::ios::binary);
    out << cat_script;
    out.close();
    std::error_code ec;
    fs::permissions(cat, script_perms, ec);
    if (!out || ec) {
        *error = "cannot write " + cat.string() + ": " +
                 (ec ? ec.message() : std::string(std::strerror(errno)));
        return std::nullopt;
    }
    return made;
}

ModelCpuinfo::ModelCpuinfo(ModelCpuinfo &&other) noexcept : folder_(std::move(other.folder_)) {
    other.folder_.clear();
}

ModelCpuinfo::~ModelCpuinfo() {
    if (!folder_.empty()) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
}

}  // namespace hatsim_tool
