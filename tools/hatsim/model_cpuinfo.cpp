// The files in which the program reads the Pi's model under `hatsim --pi MODEL`.
#include "tools/hatsim/model_cpuinfo.h"


#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "tools/hatsim/preload.h"

namespace hatsim_tool {

namespace {

namespace fs = std::filesystem;

// The value of the cpuinfo line that starts with `key`, after its colon and blanks.
std::string_view cpuinfo_value(std::string_view cpuinfo, std::string_view key) {
    // The first line with the key at its start and a colon wins: "Model\t\t: NAME" gives "NAME".
    // Only spaces are taken off after the colon, and a missing key gives an empty view. The result
    // points into `cpuinfo` and must not outlive it.
    std::size_t start = 0;
    while (start < cpuinfo.size()) {
        std::size_t end = cpuinfo.find('\n', start);
        if (end == std::string_view::npos) {
            // The last line may lack its newline; it then runs to the end of the text.
            end = cpuinfo.size();
        }
        const std::string_view line = cpuinfo.substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (line.starts_with(key) && colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') {
                value.remove_prefix(1);
            }
            return value;
        }
        start = end + 1;
    }
    return {};
}

bool write(const fs::path &path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the test: buffered bytes may reach the file only now, and a failure here must
    // count too.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

std::string device_tree_model(std::string_view cpuinfo) {
    std::string model(cpuinfo_value(cpuinfo, "Model"));
    // The NUL is part of the file's bytes, so it is pushed into the string, where size() counts
    // it.
    model.push_back('\0');
    return model;
}

std::string device_tree_revision(std::string_view cpuinfo) {
    const std::string code(cpuinfo_value(cpuinfo, "Revision"));
    // Read as hexadecimal; a missing revision gives 0 and so four zero bytes.
    const auto value = static_cast<std::uint32_t>(std::strtoul(code.c_str(), nullptr, 16));
    constexpr int byte_bits = 8, bytes = 4;
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) {
        // Shifts by 24, 16, 8 and 0 bits, so the order does not depend on the machine's: the code
        // c03111 becomes the bytes 00 c0 31 11.
        out.push_back(static_cast<char>(value >> (i * byte_bits) & 0xFF));
    }
    return out;
}

// Makes a folder with a unique name, then the tree and the three files in it. The caller must keep
// the returned object for as long as the program may read the files, as its destructor removes
// them.
std::optional<ModelCpuinfo> ModelCpuinfo::make(const hatsim::PiModel &model, std::string *error) {
    const char *tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. The six X must stay at the end of the pattern, where
    // mkdtemp puts its unique letters.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/hatsim-pi.XXXXXX";
    // mkdtemp writes the name into its argument, so it gets a writable, null-terminated copy;
    // `pattern` stays whole for the message.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        *error = "cannot make a folder for the model's /proc/cpuinfo in " +
                 pattern.substr(0, pattern.rfind('/')) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Owns the folder from here on, so each return of nullopt below also removes what was made so
    // far.
    ModelCpuinfo made{std::string(name.data())};
    const fs::path folder(made.folder_);
    const fs::path tree = folder / "devicetree" / "base";
    std::error_code ec;
    // The folder is new, so a result of false cannot mean that the tree was there already: it is a
    // failure, with its reason in `ec`.
    if (!fs::create_directories(tree / "system", ec)) {
        *error = "cannot make " + (tree / "system").string() + ": " + ec.message();
        return std::nullopt;
    }
    const std::pair<fs::path, std::string> files[] = {
        {folder / "cpuinfo", std::string(model.cpuinfo)},
        {tree / "model", device_tree_model(model.cpuinfo)},
        {tree / "system" / "linux,revision", device_tree_revision(model.cpuinfo)},
    };
    for (const auto &[file, bytes] : files) {
        if (!write(file, bytes)) {
            *error = "cannot write " + file.string() + ": " + std::strerror(errno);
            return std::nullopt;
        }
        // Read-only, as the kernel's own files are.
        fs::permissions(file,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, ec);
    }
    // Moved into the optional: the move empties the local's folder name, so its destructor leaves
    // the folder in place.
    return made;
}

ModelCpuinfo::ModelCpuinfo(ModelCpuinfo &&other) noexcept : folder_(std::move(other.folder_)) {
    // A moved-from string need not be empty, and the destructor takes an empty name to mean that
    // there is nothing to remove.
    other.folder_.clear();
}

ModelCpuinfo::~ModelCpuinfo() {
    if (!folder_.empty()) {
        std::error_code ec;
        // The overload with an error code, as a failed removal must not throw out of a destructor.
        fs::remove_all(folder_, ec);
    }
}

std::string model_files_library(std::vector<std::string> *looked_at) {
#if defined(HATSIM_FILES_BUILD) && defined(HATSIM_FILES_INSTALLED) && \
    defined(HATSIM_FILES_RELATIVE) && defined(HATSIM_FILES_BUILD_DIR)
    return own_library(
        {HATSIM_FILES_BUILD_DIR, HATSIM_FILES_BUILD, HATSIM_FILES_RELATIVE, HATSIM_FILES_INSTALLED},
        looked_at);
#else
    (void)looked_at;
    // Without the build's paths there is nowhere to look: the result is empty and `looked_at`
    // stays as it was, so main reports that it looked for "none".
    return {};
#endif
}

}  // namespace hatsim_tool
