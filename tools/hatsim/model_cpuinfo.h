// The /proc/cpuinfo that the program reads under `hatsim --pi MODEL`: a `cat` of hatsim's own,
// first on the program's PATH, answers the model's lines for /proc/cpuinfo and passes any other
// use on to the system's cat.
#pragma once

#include <optional>
#include <string>

namespace hatsim_tool {

class ModelCpuinfo {
public:
    // Makes the folder with the `cat` in the temporary folder; nullopt, with *error, where it
    // cannot be made.
    static std::optional<ModelCpuinfo> make(std::string *error);
    // The folder and its `cat` are removed when the run is over. A deliberate limit: where
    // hatsim is killed by SIGKILL they stay (a folder named hatsim-pi.XXXXXX with one script).
    ~ModelCpuinfo();
    ModelCpuinfo(ModelCpuinfo &&other) noexcept;
    ModelCpuinfo &operator=(ModelCpuinfo &&) = delete;
    ModelCpuinfo(const ModelCpuinfo &) = delete;
    ModelCpuinfo &operator=(const ModelCpuinfo &) = delete;

    // The folder to put first on PATH.
    const std::string &folder() const { return folder_; }

private:
    explicit ModelCpuinfo(std::string folder) : folder_(std::move(folder)) {}
    std::string folder_;
};

// The environment's name for the model's lines, which the `cat` prints.
inline constexpr const char *cpuinfo_variable = "HATSIM_CPUINFO";

}  // namespace hatsim_tool
