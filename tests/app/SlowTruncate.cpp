// Loaded into a program with LD_PRELOAD: every opening that empties the file
// named by QUORVEL_TEST_SLOW_TRUNCATE (its absolute path, as the program names
// it) waits two seconds first. The demo script's test uses it to put a reader
// of the demo's service log well before the service's own opening of it, as a
// loaded machine sometimes does, so that a line left by an earlier service is
// read whenever the script does not empty the log itself first.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

void waitWhenEmptying(const char *path, int flags)
{
    const char *slow = std::getenv("QUORVEL_TEST_SLOW_TRUNCATE");
    if (!(flags & O_TRUNC) || !slow || !path || std::strcmp(path, slow) != 0)
        return;
    timespec pause{2, 0};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

mode_t modeOf(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(arguments, int)) : 0;
}

template <typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    waitWhenEmptying(path, flags);
    static const auto real = next<int (*)(const char *, int, ...)>("open");
    return real(path, flags, mode);
}

int openat(int folder, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    waitWhenEmptying(path, flags);
    static const auto real = next<int (*)(int, const char *, int, ...)>("openat");
    return real(folder, path, flags, mode);
}

// Programs built for large files call these names; on a 64-bit system they
// are the same calls.
int open64(const char *path, int flags, ...) __attribute__((alias("open")));
int openat64(int folder, const char *path, int flags, ...) __attribute__((alias("openat")));

} // extern "C"
