// Whole files read and written.
#include "tests/support/files.h"

#include <fstream>

#include "sim/sim.h"

namespace testsupport {

std::string read_file(const std::filesystem::path &file) {
    // The board's reader, which fails (here: empty) where a stream buffer's iterator would throw,
    // as on a process's file under /proc when the process ends during the read.
    return hatsim::read_whole_file(file.string()).value_or("");
}

bool write_file(const std::filesystem::path &file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

}  // namespace testsupport
