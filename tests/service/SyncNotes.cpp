// Loaded into daverurd with LD_PRELOAD: every fdatasync and fsync is noted, with the file
// its descriptor names, as a line of the file $DAVERUR_SYNC_NOTES, before the real call.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

void note(const char *call, int fd)
{
    const char *notes = std::getenv("DAVERUR_SYNC_NOTES");
    if (!notes)
        return;
    const int saved = errno;
    char link[64];
    char target[PATH_MAX] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length > 0)
        target[length] = '\0';
    char line[PATH_MAX + 32];
    const int size = std::snprintf(line, sizeof line, "%s %s\n", call, target);
    const int out = ::open(notes, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (out >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(out, line, static_cast<size_t>(size));
        ::close(out);
    }
    errno = saved;
}

} // namespace

extern "C" int fdatasync(int fd)
{
    using Sync = int (*)(int);
    static const auto real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fdatasync"));
    note("fdatasync", fd);
    return real(fd);
}

extern "C" int fsync(int fd)
{
    using Sync = int (*)(int);
    static const auto real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
    note("fsync", fd);
    return real(fd);
}
