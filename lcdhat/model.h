// Which Raspberry Pi the program runs on, read from the files the kernel gives: the device
// tree's model ("Raspberry Pi 5 Model B Rev 1.0"), or else the "Model" line of /proc/cpuinfo.
// Plain file reads: no shell, no program started. Only regular files are read, each within a
// bound and without waiting: a FIFO, a device or an oversized file in a file's place (under a
// root that a test or a tool gives) reads as absent.
//
// Thread-safety: free functions on their own arguments; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "board/export.h"
#include "lcdhat/error.h"

namespace lcdhat {

// The model's name, trailing NULs and line ends removed. `root` stands for "/" (a test gives a
// folder holding proc/device-tree/model or proc/cpuinfo). not_found where neither file names a
// model (a machine that is no Raspberry Pi).
LCDHAT_API Result<std::string> read_model(const std::filesystem::path &root = "/");

// Which family of Raspberry Pi a model name is: Pi 5 family (RP1's pinctrl-rp1 drives the
// header: Pi 5, Pi 500, Compute Module 5), an earlier Pi (pinctrl-bcm2711 or pinctrl-bcm2835),
// or a name that is no Raspberry Pi.
enum class PiFamily { pi5, earlier, unknown };
LCDHAT_API PiFamily pi_family(std::string_view model);

}  // namespace lcdhat
