// Preloaded into a program under test: notes each time a thread's exit runs
// one of a TLS library's thread-local destructors (OpenSSL's, GnuTLS's or
// those of GnuTLS's crypto libraries), one line in the file named by
// QUENLARK_THREAD_EXIT_LOG. A thread that leaves that work to its exit may
// still be doing it after it was joined through QThread::wait(), while the
// process's exit handlers free that library.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef void (*Destructor)(void *);

enum { slots = 16 };
static Destructor originals[slots];
static int used;

static const char *const watched[] = {"libcrypto", "libssl", "libgnutls", "libnettle", "libhogweed", "libp11-kit"};

static int watched_library(const char *path)
{
    for (size_t i = 0; i < sizeof watched / sizeof *watched; ++i) {
        if (strstr(path, watched[i]))
            return 1;
    }
    return 0;
}

static void note_then_run(int slot, void *value)
{
    const char *log = getenv("QUENLARK_THREAD_EXIT_LOG");
    // Plain system calls: the heap may be in use by the exiting process.
    const int fd = log ? open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
    if (fd >= 0) {
        static const char line[] = "TLS library thread-local destructor\n";
        (void)!write(fd, line, sizeof line - 1);
        close(fd);
    }
    originals[slot](value);
}

#define TRAMPOLINE(n) static void trampoline##n(void *value) { note_then_run(n, value); }
TRAMPOLINE(0) TRAMPOLINE(1) TRAMPOLINE(2) TRAMPOLINE(3) TRAMPOLINE(4) TRAMPOLINE(5) TRAMPOLINE(6) TRAMPOLINE(7)
TRAMPOLINE(8) TRAMPOLINE(9) TRAMPOLINE(10) TRAMPOLINE(11) TRAMPOLINE(12) TRAMPOLINE(13) TRAMPOLINE(14)
TRAMPOLINE(15)
static const Destructor trampolines[slots] = {
    trampoline0, trampoline1, trampoline2,  trampoline3,  trampoline4,  trampoline5,  trampoline6,  trampoline7,
    trampoline8, trampoline9, trampoline10, trampoline11, trampoline12, trampoline13, trampoline14, trampoline15,
};

int pthread_key_create(pthread_key_t *key, Destructor destructor)
{
    static int (*create)(pthread_key_t *, Destructor);
    if (!create)
        create = (int (*)(pthread_key_t *, Destructor))dlsym(RTLD_NEXT, "pthread_key_create");
    Dl_info info;
    if (destructor && used < slots && dladdr((void *)destructor, &info) && info.dli_fname
        && watched_library(info.dli_fname)) {
        originals[used] = destructor;
        destructor = trampolines[used++];
    }
    return create(key, destructor);
}
