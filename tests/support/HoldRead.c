/* A preloaded library that holds every read() of one file, as a file system
 * that stopped answering would: the whole-program tests start the program
 * with it (LD_PRELOAD) to leave a read that does not end.
 *
 * KELMORA_TEST_HOLD_READ names the file (its last path component); while the
 * file named by KELMORA_TEST_HOLD_RELEASE does not exist, a read of it waits
 * (two minutes at most, so that nothing hangs for ever). Each held read
 * first makes "<release>.held", so that the test knows the read is under
 * way, and "<release>.returned" once it has returned. Reads of every other
 * file go through at once. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef ssize_t (*ReadFunction)(int, void *, size_t);

static int isHeldFile(int fd, const char *name)
{
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    const size_t length = strlen(name);
    const size_t have = (size_t)n;
    return have > length && path[have - length - 1] == '/' && strcmp(path + have - length, name) == 0;
}

static void note(const char *release, const char *suffix)
{
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s%s", release, suffix);
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
}

ssize_t read(int fd, void *buffer, size_t count)
{
    static ReadFunction real = NULL;
    if (!real)
        real = (ReadFunction)dlsym(RTLD_NEXT, "read");
    const char *name = getenv("KELMORA_TEST_HOLD_READ");
    const char *release = getenv("KELMORA_TEST_HOLD_RELEASE");
    if (name && *name && release && *release && access(release, F_OK) != 0 && isHeldFile(fd, name)) {
        note(release, ".held");
        const struct timespec pause = {0, 50 * 1000 * 1000};
        for (int i = 0; i < 2400 && access(release, F_OK) != 0; ++i)
            nanosleep(&pause, NULL);
        const ssize_t got = real(fd, buffer, count);
        note(release, ".returned");
        return got;
    }
    return real(fd, buffer, count);
}
