#include "ThreadVars.h"

#include "RegExWrap.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace kel::udf {
namespace {

pthread_key_t g_slot;
bool g_slotAllocated = false;
std::atomic<int> g_live{0};

const char* libraryFileName()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&libraryFileName), &info) && info.dli_fname && *info.dli_fname)
        return info.dli_fname;
    return "KelUdf7.so";
}

// A failed load cannot be reported to the server on this platform: the functions go on without
// the per-thread cache and the reason lands in the server's standard error stream.
__attribute__((constructor)) void LibraryLoad()
{
    if (pthread_key_create(&g_slot, &ThreadDetach) == 0)
        g_slotAllocated = true;
    else
        std::fprintf(stderr, "%s: Error instantiating TLS\n", libraryFileName());
}

// Objects of other threads still alive stay where they are: the key is deleted first so that
// no destructor runs into code that is gone.
__attribute__((destructor)) void LibraryUnload()
{
    if (!g_slotAllocated)
        return;
    auto* own = static_cast<TThreadLocalVariables*>(pthread_getspecific(g_slot));
    pthread_setspecific(g_slot, nullptr);
    delete own;
    pthread_key_delete(g_slot);
    g_slotAllocated = false;
}

} // namespace

TThreadLocalVariables::TThreadLocalVariables() { g_live.fetch_add(1, std::memory_order_relaxed); }

TThreadLocalVariables::~TThreadLocalVariables() { g_live.fetch_sub(1, std::memory_order_relaxed); }

TThreadLocalVariables* GetThreadLocals()
{
    if (!g_slotAllocated)
        return nullptr;
    if (auto* p = static_cast<TThreadLocalVariables*>(pthread_getspecific(g_slot)))
        return p;
    auto* p = new (std::nothrow) TThreadLocalVariables;
    if (p && pthread_setspecific(g_slot, p) != 0) {
        delete p;
        p = nullptr;
    }
    return p;
}

TThreadLocalVariables* PeekThreadLocals()
{
    return g_slotAllocated ? static_cast<TThreadLocalVariables*>(pthread_getspecific(g_slot)) : nullptr;
}

int LiveThreadLocals() { return g_live.load(std::memory_order_relaxed); }

void ThreadDetach(void* value)
{
    // pthreads has already emptied the thread's slot value before calling here.
    delete static_cast<TThreadLocalVariables*>(value);
}

} // namespace kel::udf
