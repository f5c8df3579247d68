// run_without_exec PROGRAM [ARGS...]: runs the program so that it can start no other. The kernel
// refuses execve and execveat (EPERM) to it and to every process it makes, through a seccomp
// filter that lets through one call only: the execveat of PROGRAM here, by a descriptor no
// program holds and AT_EMPTY_PATH. A program that starts a shell, or popen()s one, then sees
// that fail. Exit status 125, with a line, where the filter cannot be set (a kernel without
// seccomp, or qemu-user, which refuses it); 127 where PROGRAM cannot be opened.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern char **environ;

namespace {

constexpr int exit_no_filter = 125;
constexpr int exit_no_program = 127;
// The descriptor of the one exec let through: far above what a test's programs open.
constexpr int program_fd = 987;

#if defined(__x86_64__)
constexpr unsigned native_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned native_arch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
constexpr unsigned native_arch = AUDIT_ARCH_ARM;
#else
constexpr unsigned native_arch = 0;  // not known here: no filter
#endif

// The low 32 bits of a system call's argument (the filter reads 32-bit words).
constexpr unsigned arg_low(int n) {
    return static_cast<unsigned>(offsetof(seccomp_data, args) + n * sizeof(std::uint64_t)) +
           (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4u : 0u);
}

bool set_filter() {
    constexpr unsigned refuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
    constexpr unsigned allow = SECCOMP_RET_ALLOW;
    // Jumps count the instructions skipped.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, native_arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, refuse),  // another ABI (i386 on x86-64): nothing at all
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#if defined(__x86_64__)
        // x32's calls carry this bit: none of them.
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, refuse),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_execve, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, refuse),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_execveat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, allow),
        // execveat(program_fd, "", argv, envp, AT_EMPTY_PATH) only.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg_low(0)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, program_fd, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, refuse),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg_low(4)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AT_EMPTY_PATH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, refuse),
        BPF_STMT(BPF_RET | BPF_K, allow),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return native_arch != 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fputs("usage: run_without_exec PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0 || dup3(fd, program_fd, O_CLOEXEC) != program_fd) {
        std::fprintf(stderr, "run_without_exec: cannot open %s: %s\n", argv[1],
                     std::strerror(errno));
        return exit_no_program;
    }
    close(fd);
    if (!set_filter()) {
        std::fprintf(stderr, "run_without_exec: no seccomp filter here: %s\n",
                     std::strerror(errno));
        return exit_no_filter;
    }
    syscall(SYS_execveat, program_fd, "", argv + 1, environ, AT_EMPTY_PATH);
    std::fprintf(stderr, "run_without_exec: cannot start %s: %s\n", argv[1], std::strerror(errno));
    return exit_no_program;
}
