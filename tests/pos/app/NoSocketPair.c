// Preloaded into a program under test: no datagram socket pair can be had, as when the process
// has no descriptor left; every other socketpair call goes to the system's.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <sys/socket.h>

int socketpair(int domain, int type, int protocol, int sv[2])
{
    if (domain == AF_UNIX && (type & 0xf) == SOCK_DGRAM) {
        errno = EMFILE;
        return -1;
    }
    int (*system_socketpair)(int, int, int, int*);
    *(void**)&system_socketpair = dlsym(RTLD_NEXT, "socketpair");  /* POSIX's way to take a function from dlsym */
    return system_socketpair ? system_socketpair(domain, type, protocol, sv) : -1;
}
