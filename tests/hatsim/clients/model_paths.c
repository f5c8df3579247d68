/* A C program that asks after the Pi's model files the ways C programs do: it opens its
   gpiochip through lgpio, then for each path looks with stat, lstat, fstatat, statx (and, on
   x86-64, with __xstat as programs built on a C library before 2.33 do), asks access and
   faccessat, reads the files and lists the folders with opendir and scandir. It prints one line
   a path: what the path is, and for a file its size and the bytes read; a line "DISAGREE"
   where two of those ways see different files. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <lgpio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#if defined(__x86_64__) && defined(__GLIBC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33)) && !defined(__SANITIZE_ADDRESS__)
/* Since 2.33 stat() is the C library's own; __xstat is kept for programs built before. (Not
   with AddressSanitizer, whose runtime's own __xstat leaves the linker a broken PLT entry for
   the old version.) */
int old_xstat(int version, const char *path, struct stat *st);
__asm__(".symver old_xstat,__xstat@GLIBC_2.2.5");
#define HAVE_OLD_XSTAT 1
enum { stat_version = 1 };
#endif

static int faults = 0;

static void disagree(const char *path, const char *how) {
    printf("DISAGREE %s: %s\n", path, how);
    ++faults;
}

/* What one way of looking saw: -errno where it failed. */
struct seen {
    int err;
    unsigned long long dev, ino, size;
    unsigned mode;
};

static struct seen from_stat(int rc, const struct stat *st) {
    struct seen s = {0, 0, 0, 0, 0};
    if (rc != 0) {
        s.err = errno;
        return s;
    }
    s.dev = st->st_dev;
    s.ino = st->st_ino;
    s.size = (unsigned long long)st->st_size;
    s.mode = st->st_mode & S_IFMT;
    return s;
}

static int same(struct seen a, struct seen b) {
    return a.err == b.err && a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
           a.mode == b.mode;
}

static int by_name(const void *a, const void *b) {
    return strcmp(*(char *const *)a, *(char *const *)b);
}

/* The folder's names but . and .., sorted, through readdir; -1 where it cannot be opened. */
static int list_readdir(const char *path, char *out, size_t size) {
    DIR *dir = opendir(path);
    if (dir == NULL) {
        return -1;
    }
    char *names[64];
    int n = 0;
    struct dirent *e;
    while ((e = readdir(dir)) != NULL && n < 64) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            names[n++] = strdup(e->d_name);
        }
    }
    closedir(dir);
    qsort(names, (size_t)n, sizeof names[0], by_name);
    out[0] = '\0';
    for (int i = 0; i < n; ++i) {
        snprintf(out + strlen(out), size - strlen(out), "%s%s", i ? " " : "", names[i]);
        free(names[i]);
    }
    return n;
}

static int not_dots(const struct dirent *e) {
    return strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
}

static int list_scandir(const char *path, char *out, size_t size) {
    struct dirent **list;
    const int n = scandir(path, &list, not_dots, alphasort);
    if (n < 0) {
        return -1;
    }
    out[0] = '\0';
    for (int i = 0; i < n; ++i) {
        snprintf(out + strlen(out), size - strlen(out), "%s%s", i ? " " : "", list[i]->d_name);
        free(list[i]);
    }
    free(list);
    return n;
}

static void look(const char *path) {
    struct stat st;
    const struct seen by_stat = from_stat(stat(path, &st), &st);
    const struct seen by_lstat = from_stat(lstat(path, &st), &st);
    const struct seen by_fstatat = from_stat(fstatat(AT_FDCWD, path, &st, 0), &st);
    struct statx sx;
    struct seen by_statx = {0, 0, 0, 0, 0};
    if (statx(AT_FDCWD, path, 0, STATX_TYPE | STATX_INO | STATX_SIZE, &sx) != 0) {
        by_statx.err = errno;
    } else {
        by_statx.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        by_statx.ino = sx.stx_ino;
        by_statx.size = sx.stx_size;
        by_statx.mode = sx.stx_mode & S_IFMT;
    }
    if (!same(by_stat, by_lstat)) {
        disagree(path, "stat and lstat");
    }
    if (!same(by_stat, by_fstatat)) {
        disagree(path, "stat and fstatat");
    }
    if (!same(by_stat, by_statx)) {
        disagree(path, "stat and statx");
    }
#ifdef HAVE_OLD_XSTAT
    if (!same(by_stat, from_stat(old_xstat(stat_version, path, &st), &st))) {
        disagree(path, "stat and __xstat");
    }
#endif
    const int readable = access(path, R_OK) == 0;
    if (readable != (faccessat(AT_FDCWD, path, R_OK, 0) == 0)) {
        disagree(path, "access and faccessat");
    }
    if (readable != (by_stat.err == 0)) {
        disagree(path, "stat and access");
    }

    if (by_stat.err != 0) {
        printf("%s: missing (%s)\n", path,
               by_stat.err == ENOENT ? "ENOENT" : strerror(by_stat.err));
    } else if (by_stat.mode == S_IFDIR) {
        char by_readdir[512], by_scandir[512];
        const int n = list_readdir(path, by_readdir, sizeof by_readdir);
        if (n != list_scandir(path, by_scandir, sizeof by_scandir) ||
            strcmp(by_readdir, by_scandir) != 0) {
            disagree(path, "readdir and scandir");
        }
        printf("%s: folder of %d: %s\n", path, n, by_readdir);
    } else if (by_stat.mode == S_IFREG) {
        char bytes[4096];
        ssize_t got = -1;
        const int fd = open(path, O_RDONLY);
        if (fd >= 0) {
            got = read(fd, bytes, sizeof bytes);
            close(fd);
        }
        printf("%s: file of %llu bytes, %zd read\n", path, by_stat.size, got);
    } else {
        printf("%s: of type 0%o\n", path, by_stat.mode);
    }
}

int main(int argc, char **argv) {
    const int chip = lgGpiochipOpen(0);
    lgChipInfo_t info;
    if (chip < 0 || lgGpioGetChipInfo(chip, &info) < 0) {
        printf("gpiochip 0: %s\n", lguErrorText(chip));
        return 1;
    }
    printf("gpiochip 0: %s, %u lines\n", info.label, info.lines);
    lgGpiochipClose(chip);
    for (int i = 1; i < argc; ++i) {
        look(argv[i]);
    }
    return faults != 0;
}
