// Prints the simulated board's list of lgpio's functions: `--names`, one a line; otherwise the
// README's table in Markdown.
#include <cstdio>
#include <cstring>

#include "sim/lgpio_table.h"

int main(int argc, char **argv) {
    const bool names = argc > 1 && std::strcmp(argv[1], "--names") == 0;
    if (!names) {
        std::puts("| lgpio 0.2.2 call | on the simulated board | what it answers |");
        std::puts("| --- | --- | --- |");
    }
    for (const hatsim::LgpioFunction &f : hatsim::lgpio_functions) {
        if (names) {
            std::printf("%.*s\n", static_cast<int>(f.name.size()), f.name.data());
            continue;
        }
        std::printf("| `%.*s` | %s | %.*s |\n", static_cast<int>(f.name.size()), f.name.data(),
                    f.modelled ? "modelled" : "refused, with a warning",
                    static_cast<int>(f.note.size()), f.note.data());
    }
    return 0;
}
