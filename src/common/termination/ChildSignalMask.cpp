// No child of the program begins life with the end signals blocked, whoever starts it. A blocked
// signal stays blocked across exec, and the block of TerminationSignals is in every thread, so
// any child would inherit it and then ignore the session's SIGTERM for good (a D-Bus daemon that
// a library launches outlives the program that way). A fork handler alone does not cover it:
// QProcess clones without fork handlers, posix_spawn runs none, and libdbus puts the forking
// thread's mask back in its child after them. What every road has in common is the C library's
// exec and spawn functions: the program's own definitions below stand in front of the library's
// (the executable exports them, see CMakeLists.txt) and take the end signals out of the mask a
// child execs or is spawned with.
#include "TerminationSignals.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kel::termination_detail {

sigset_t g_blocked;        // the signals TerminationSignals::block took
bool g_isBlocked = false;

namespace {

using ExecveFn = int (*)(const char*, char* const[], char* const[]);
using ExecvFn = int (*)(const char*, char* const[]);
using ExecvpeFn = int (*)(const char*, char* const[], char* const[]);
using SpawnFn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[],
                        char* const[]);
using SystemFn = int (*)(const char*);

// The C library's own functions, looked up once before main (one thread, nothing to race): a
// child between fork and exec may call only what is safe there, and dlsym is not.
struct Real {
    ExecveFn execve = nullptr;
    ExecvFn execv = nullptr;
    ExecvFn execvp = nullptr;
    ExecvpeFn execvpe = nullptr;
    SpawnFn posix_spawn = nullptr;
    SpawnFn posix_spawnp = nullptr;
    SystemFn system = nullptr;

    Real()
    {
        execve = reinterpret_cast<ExecveFn>(::dlsym(RTLD_NEXT, "execve"));
        execv = reinterpret_cast<ExecvFn>(::dlsym(RTLD_NEXT, "execv"));
        execvp = reinterpret_cast<ExecvFn>(::dlsym(RTLD_NEXT, "execvp"));
        execvpe = reinterpret_cast<ExecvpeFn>(::dlsym(RTLD_NEXT, "execvpe"));
        posix_spawn = reinterpret_cast<SpawnFn>(::dlsym(RTLD_NEXT, "posix_spawn"));
        posix_spawnp = reinterpret_cast<SpawnFn>(::dlsym(RTLD_NEXT, "posix_spawnp"));
        system = reinterpret_cast<SystemFn>(::dlsym(RTLD_NEXT, "system"));
    }
};

// Made before any other static object of the program, which might start a child.
const Real g_real __attribute__((init_priority(101)));

// The end signals out of the calling thread's mask for the exec; put back when it fails.
class OpenForExec {
public:
    OpenForExec()
    {
        if (g_isBlocked)
            restore_ = ::pthread_sigmask(SIG_UNBLOCK, &g_blocked, &before_) == 0;
    }
    ~OpenForExec()
    {
        const int saved = errno;
        if (restore_)
            ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
        errno = saved;
    }
    OpenForExec(const OpenForExec&) = delete;
    OpenForExec& operator=(const OpenForExec&) = delete;

private:
    sigset_t before_;
    bool restore_ = false;
};

int NoFunction()
{
    errno = ENOSYS;
    return -1;
}

// posix_spawn runs no fork handler and gives the child the caller's mask unless told another:
// the child is told the caller's (or the attributes') mask without the end signals.
int Spawn(SpawnFn real, pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
          const posix_spawnattr_t* attr, char* const argv[], char* const envp[])
{
    if (!real)
        return ENOSYS;
    if (!g_isBlocked)
        return real(pid, path, actions, attr, argv, envp);
    posix_spawnattr_t own;
    short flags = 0;
    sigset_t mask;
    if (attr) {
        own = *attr;   // plain data: a copy spawns as the original would
        ::posix_spawnattr_getflags(attr, &flags);
    } else {
        ::posix_spawnattr_init(&own);
    }
    if (flags & POSIX_SPAWN_SETSIGMASK)
        ::posix_spawnattr_getsigmask(attr, &mask);
    else
        ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    for (int s = 1; s < NSIG; ++s)
        if (::sigismember(&g_blocked, s) == 1)
            ::sigdelset(&mask, s);
    ::posix_spawnattr_setsigmask(&own, &mask);
    ::posix_spawnattr_setflags(&own, short(flags | POSIX_SPAWN_SETSIGMASK));
    const int rc = real(pid, path, actions, &own, argv, envp);
    if (!attr)
        ::posix_spawnattr_destroy(&own);
    return rc;
}

// The arguments of an execl-style call as an argument vector (at most 4096 of them).
constexpr int kMaxListArgs = 4096;

int CollectArgs(const char* first, va_list ap, const char** argv)
{
    int n = 0;
    argv[n++] = first;
    while (argv[n - 1] != nullptr) {
        if (n == kMaxListArgs) {
            errno = E2BIG;
            return -1;
        }
        argv[n++] = va_arg(ap, const char*);
    }
    return n;
}

} // namespace

void ResolveChildExec()
{
    // Nothing to do: g_real is made before main. Called from block() so that the linker keeps
    // this file, and with it the functions below, in every program that blocks the signals.
}

} // namespace kel::termination_detail

using namespace kel::termination_detail;

extern "C" {

int execve(const char* path, char* const argv[], char* const envp[]) noexcept
{
    OpenForExec open;
    if (!g_real.execve)
        return int(::syscall(SYS_execve, path, argv, envp));
    return g_real.execve(path, argv, envp);
}

int execv(const char* path, char* const argv[]) noexcept
{
    OpenForExec open;
    return g_real.execv ? g_real.execv(path, argv) : NoFunction();
}

int execvp(const char* file, char* const argv[]) noexcept
{
    OpenForExec open;
    return g_real.execvp ? g_real.execvp(file, argv) : NoFunction();
}

int execvpe(const char* file, char* const argv[], char* const envp[]) noexcept
{
    OpenForExec open;
    return g_real.execvpe ? g_real.execvpe(file, argv, envp) : NoFunction();
}

int execl(const char* path, const char* arg, ...) noexcept
{
    const char* argv[kMaxListArgs];
    va_list ap;
    va_start(ap, arg);
    const int n = CollectArgs(arg, ap, argv);
    va_end(ap);
    return n < 0 ? -1 : execv(path, const_cast<char* const*>(argv));
}

int execlp(const char* file, const char* arg, ...) noexcept
{
    const char* argv[kMaxListArgs];
    va_list ap;
    va_start(ap, arg);
    const int n = CollectArgs(arg, ap, argv);
    va_end(ap);
    return n < 0 ? -1 : execvp(file, const_cast<char* const*>(argv));
}

int execle(const char* path, const char* arg, ...) noexcept
{
    const char* argv[kMaxListArgs];
    va_list ap;
    va_start(ap, arg);
    const int n = CollectArgs(arg, ap, argv);
    char* const* envp = n < 0 ? nullptr : va_arg(ap, char* const*);
    va_end(ap);
    return n < 0 ? -1 : execve(path, const_cast<char* const*>(argv), envp);
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attr, char* const argv[], char* const envp[])
{
    return Spawn(g_real.posix_spawn, pid, path, actions, attr, argv, envp);
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attr, char* const argv[], char* const envp[])
{
    return Spawn(g_real.posix_spawnp, pid, file, actions, attr, argv, envp);
}

// The C library's system() spawns its shell through an inner posix_spawn that nobody can stand
// in front of, with the caller's mask: here the shell goes through the one above. SIGINT and
// SIGQUIT start at their defaults in the shell; in the program they are read or blocked, so
// the caller need not ignore them while it waits.
int system(const char* command)
{
    if (!g_isBlocked)
        return g_real.system ? g_real.system(command) : -1;
    if (!command)
        return 1;   // a shell is there
    sigset_t chld, before;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    ::pthread_sigmask(SIG_BLOCK, &chld, &before);
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    ::posix_spawnattr_setsigmask(&attr, &before);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const char* argv[] = {"sh", "-c", command, nullptr};
    pid_t pid = -1;
    int status = -1;
    const int rc = posix_spawn(&pid, "/bin/sh", nullptr, &attr, const_cast<char* const*>(argv), environ);
    ::posix_spawnattr_destroy(&attr);
    if (rc == 0) {
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                status = -1;
                break;
            }
        }
    } else {
        status = 127 << 8;   // the shell could not be started: as system() reports it
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return status;
}

} // extern "C"
