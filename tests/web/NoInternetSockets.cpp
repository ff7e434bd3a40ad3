// Loaded into daverurd with LD_PRELOAD: refuses IPv4 and IPv6 sockets as a systemd unit
// with RestrictAddressFamilies=AF_UNIX does (EAFNOSUPPORT), and nothing else.
#include <cerrno>
#include <dlfcn.h>
#include <sys/socket.h>

extern "C" int socket(int domain, int type, int protocol)
{
    using Socket = int (*)(int, int, int);
    static const auto real = reinterpret_cast<Socket>(dlsym(RTLD_NEXT, "socket"));
    if (domain == AF_INET || domain == AF_INET6) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    return real(domain, type, protocol);
}
