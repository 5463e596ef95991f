// Preloaded (LD_PRELOAD) into a program under test, as a slow USB stick or share: every
// write into a file whose path ends with the text of VANTRI_SLOW_WRITES_SUFFIX first
// waits VANTRI_SLOW_WRITES_MS milliseconds (default 2). Writes into other files, and every
// write while the suffix is unset or empty, pass untouched. A signal that comes during the
// wait is handled at once; the wait then goes on, as a write that was under way would. How
// many bytes went into such files so far stands in the file VANTRI_SLOW_WRITES_REPORT
// names, when set, after each of them: a test sees how far a copy went, also in a program
// that was killed.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static int writes_into_slowed_file(int fd) {
    const char* suffix = getenv("VANTRI_SLOW_WRITES_SUFFIX");
    if (suffix == NULL || *suffix == '\0') return 0;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    const size_t length = strlen(suffix);
    return (size_t)n >= length && strcmp(path + n - length, suffix) == 0;
}

// The function that the name would call without this library (a function pointer taken
// from dlsym's object pointer by its bytes, as ISO C allows no cast between them).
static void find_next(const char* name, void* next, size_t size) {
    void* found = dlsym(RTLD_NEXT, name);
    memcpy(next, &found, size);
}

static long long slowed_bytes;
static int report_fd = -1;

// Writes the count of bytes slowed so far at the start of the report file, when one is
// named: what is there is the count of the last write, however the program ends.
static void report_slowed_bytes(long long bytes) {
    static ssize_t (*next)(int, const void*, size_t, off_t);
    const char* report = getenv("VANTRI_SLOW_WRITES_REPORT");
    if (report == NULL || *report == '\0') return;
    if (next == NULL) find_next("pwrite", &next, sizeof next);
    if (report_fd < 0) report_fd = open(report, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (report_fd < 0) return;
    char text[32];
    const int length = snprintf(text, sizeof text, "%20lld\n", bytes);
    next(report_fd, text, (size_t)length, 0);
}

static void wait_before_write(int fd, size_t count) {
    if (!writes_into_slowed_file(fd)) return;
    report_slowed_bytes(__atomic_add_fetch(&slowed_bytes, (long long)count, __ATOMIC_RELAXED));
    const char* text = getenv("VANTRI_SLOW_WRITES_MS");
    const long ms = text != NULL && *text != '\0' ? atol(text) : 2;
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    const int saved = errno;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    errno = saved;
}

ssize_t write(int fd, const void* buf, size_t count) {
    static ssize_t (*next)(int, const void*, size_t);
    if (next == NULL) find_next("write", &next, sizeof next);
    wait_before_write(fd, count);
    return next(fd, buf, count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    static ssize_t (*next)(int, const void*, size_t, off_t);
    if (next == NULL) find_next("pwrite", &next, sizeof next);
    wait_before_write(fd, count);
    return next(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset) {
    static ssize_t (*next)(int, const void*, size_t, off64_t);
    if (next == NULL) find_next("pwrite64", &next, sizeof next);
    wait_before_write(fd, count);
    return next(fd, buf, count, offset);
}
