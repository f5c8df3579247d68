// The files in which the program reads the Pi's model under `hatsim --pi MODEL`: /proc/cpuinfo's
// model lines, the device tree's model and its linux,revision, written to a folder of the
// temporary folder (cpuinfo, devicetree/base/model, devicetree/base/system/linux,revision),
// which the board's files library (libhatsim_files.so, sim/model_files.cpp) shows the program
// in place of the system's /proc/cpuinfo, /proc/device-tree and /sys/firmware/devicetree.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace hatsim_tool {

class ModelCpuinfo {
public:
    // Makes the folder with the model's files in the temporary folder; nullopt, with *error,
    // where it cannot be made.
    static std::optional<ModelCpuinfo> make(const hatsim::PiModel &model, std::string *error);
    // The folder and its files are removed when the run is over. A deliberate limit: where
    // hatsim is killed by SIGKILL they stay (a folder named hatsim-pi.XXXXXX with three files).
    ~ModelCpuinfo();
    ModelCpuinfo(ModelCpuinfo &&other) noexcept;
    ModelCpuinfo &operator=(ModelCpuinfo &&) = delete;
    ModelCpuinfo(const ModelCpuinfo &) = delete;
    ModelCpuinfo &operator=(const ModelCpuinfo &) = delete;

    // The folder, for HATSIM_MODEL_DIR.
    const std::string &folder() const { return folder_; }

private:
    explicit ModelCpuinfo(std::string folder) : folder_(std::move(folder)) {}
    std::string folder_;
};

// The model's files in the device tree's form: the model name and the revision code, from the
// model's /proc/cpuinfo lines ("Model\t\t: NAME", "Revision\t: HEX"). The model file ends in a
// NUL, and linux,revision is the code as four bytes, most significant first, as the kernel has
// them.
std::string device_tree_model(std::string_view cpuinfo);
std::string device_tree_revision(std::string_view cpuinfo);

// The environment's name of the folder.
inline constexpr const char *model_dir_variable = "HATSIM_MODEL_DIR";

// The files library to put in front of the program: the build tree's where hatsim runs there,
// else the one in the library folder beside hatsim's, else the configured install path; empty
// where none is there (`looked_at` says where it looked).
std::string model_files_library(std::vector<std::string> *looked_at);

}  // namespace hatsim_tool
