#include "tests/app/support.h"

#include <fcntl.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "gui/lcd_gui.h"

namespace apptest {

std::string built(std::string_view name) {
    return std::string(LCDHAT_BINARY_DIR "/") += name;
}
std::string source(std::string_view name) {
    return std::string(LCDHAT_SOURCE_DIR "/") += name;
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "lcdhat-app-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void write_file(const fs::path &file, std::string_view text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

namespace {

std::string slurp(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr std::uint16_t rgb565(unsigned r, unsigned g, unsigned b) {
    return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

}  // namespace

pid_t start(const std::vector<std::string> &argv, const fs::path &cwd, const fs::path &out_file,
            const fs::path &err_file, const std::vector<std::string> &env) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) {
            _exit(126);
        }
        for (const std::string &e : env) {
            putenv(const_cast<char *>(e.c_str()));
        }
        std::vector<char *> args;
        for (const std::string &a : argv) {
            args.push_back(const_cast<char *>(a.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(126);
    }
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

RunResult run(const std::vector<std::string> &argv, const fs::path &cwd,
              const std::vector<std::string> &env) {
    const TempDir capture;
    const fs::path out_file = capture / "out", err_file = capture / "err";
    RunResult r;
    r.status = wait_for(start(argv, cwd, out_file, err_file, env));
    if (r.status == -1) {
        return r;
    }
    r.out = slurp(out_file);
    r.err = slurp(err_file);
    return r;
}

std::vector<Frame> frames_in(const fs::path &dir) {
    static const std::regex name(R"(frame-(\d{4,})-(\d+\.\d+)s\.png)");
    std::vector<Frame> frames;
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
        const std::string file = e.path().filename().string();
        std::smatch m;
        if (std::regex_match(file, m, name)) {
            frames.push_back({std::stoi(m[1]), std::stod(m[2]), e.path()});
        }
    }
    std::sort(frames.begin(), frames.end(),
              [](const Frame &a, const Frame &b) { return a.number < b.number; });
    return frames;
}

Picture read_png(const fs::path &file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        throw std::runtime_error("cannot read " + file.string());
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (image.width != view || image.height != view ||
        !png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        throw std::runtime_error("not a 240 x 240 picture: " + file.string());
    }
    Picture p(std::size_t{view} * view);
    for (std::size_t i = 0; i < p.size(); ++i) {
        p[i] = rgb565(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    }
    return p;
}

Picture read_bmp24(const fs::path &file) {
    constexpr std::size_t pixel_offset = 54;
    const std::string bytes = slurp(file);
    if (bytes.size() != pixel_offset + std::size_t{view} * view * 3) {
        throw std::runtime_error("not a 240 x 240 24-bit BMP: " + file.string());
    }
    Picture p(std::size_t{view} * view);
    for (int file_row = 0; file_row < view; ++file_row) {
        const int y = view - 1 - file_row;  // rows run bottom-up
        for (int x = 0; x < view; ++x) {
            const auto *px = reinterpret_cast<const unsigned char *>(bytes.data()) + pixel_offset +
                             (std::size_t(file_row) * view + x) * 3;
            p[std::size_t(y) * view + x] = rgb565(px[2], px[1], px[0]);
        }
    }
    return p;
}

Picture filled(std::uint16_t color) {
    return Picture(std::size_t{view} * view, color);
}

std::string differences(const Picture &actual, const Picture &expected) {
    if (actual.size() != expected.size()) {
        return "sizes differ";
    }
    std::ostringstream s;
    std::size_t count = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            if (count < 5) {
                s << " (" << i % view << ", " << i / view << "): 0x" << std::hex << actual[i]
                  << " instead of 0x" << expected[i] << std::dec << ";";
            }
            ++count;
        }
    }
    if (count == 0) {
        return {};
    }
    return std::to_string(count) + " pixels differ:" + s.str();
}

bool runs_on_pi5() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.find("Pi 5") != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string model_line() {
    return runs_on_pi5() ? "open pi 5 gpiochip\n" : "open pi gpiochip\n";
}

hatsim::BoardConfig board_with_chips(std::vector<int> chips) {
    hatsim::BoardConfig config;
    config.gpiochips = std::move(chips);
    return config;
}

const KeyDef &key_def(hatsim::Key key) {
    return *std::find_if(keys.begin(), keys.end(), [&](const KeyDef &k) { return k.key == key; });
}

Picture key_screen(const std::vector<hatsim::Key> &held) {
    Picture p = filled(WHITE);
    for (const KeyDef &k : keys) {
        const bool green = std::find(held.begin(), held.end(), k.key) != held.end();
        for (int y = k.y1 - 1; y <= k.y2 - 2; ++y) {
            for (int x = k.x1 - 1; x <= k.x2 - 1; ++x) {
                p[std::size_t(y) * view + x] = green ? GREEN : BLACK;
            }
        }
    }
    return p;
}

std::vector<hatsim::Key> green_keys(const Picture &picture) {
    std::vector<hatsim::Key> green;
    for (const KeyDef &k : keys) {
        const int x = (k.x1 + k.x2) / 2 - 1, y = (k.y1 + k.y2) / 2 - 1;
        if (picture[std::size_t(y) * view + x] == GREEN) {
            green.push_back(k.key);
        }
    }
    return green;
}

std::string names(const std::vector<hatsim::Key> &keys) {
    std::string s;
    for (const hatsim::Key k : keys) {
        s += (s.empty() ? "" : " ") + std::string(hatsim::key_name(k));
    }
    return s.empty() ? "(none)" : s;
}

}  // namespace apptest
