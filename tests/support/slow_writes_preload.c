// Preloaded (LD_PRELOAD) into a program under test, as a slow USB stick or share: every
// write into a file whose path ends with the text of VANTRI_SLOW_WRITES_SUFFIX first
// waits VANTRI_SLOW_WRITES_MS milliseconds (default 2). Writes into other files, and every
// write while the suffix is unset or empty, pass untouched. A signal that comes during the
// wait is handled at once; the wait then goes on, as a write that was under way would. A
// program that ends by returning or exit() writes how many bytes it wrote into such files
// into the file VANTRI_SLOW_WRITES_REPORT names, when set: a test sees how far a copy went.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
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

__attribute__((destructor)) static void report_slowed_bytes(void) {
    const char* report = getenv("VANTRI_SLOW_WRITES_REPORT");
    if (report == NULL || *report == '\0') return;
    FILE* out = fopen(report, "w");
    if (out == NULL) return;
    fprintf(out, "%lld\n", slowed_bytes);
    fclose(out);
}

static void wait_before_write(int fd, size_t count) {
    if (!writes_into_slowed_file(fd)) return;
    __atomic_add_fetch(&slowed_bytes, (long long)count, __ATOMIC_RELAXED);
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
