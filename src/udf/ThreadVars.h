#pragma once
// The library's only state: one object per server thread, reached through a thread-local
// slot without locks. Created on a thread's first need, destroyed when the thread ends.
#include <memory>

namespace kel::udf {

class TRegExWrap;

class TThreadLocalVariables {
public:
    TThreadLocalVariables();
    ~TThreadLocalVariables();
    TThreadLocalVariables(const TThreadLocalVariables&) = delete;
    TThreadLocalVariables& operator=(const TThreadLocalVariables&) = delete;

    std::unique_ptr<TRegExWrap> RegEx;   // empty until a regular-expression function needs it
};

// The calling thread's object, created when missing; null only when the slot could not be
// allocated at load (the functions then work without a cache).
TThreadLocalVariables* GetThreadLocals();

// The calling thread's object without creating one (for tests).
TThreadLocalVariables* PeekThreadLocals();

// How many per-thread objects exist in the process (for tests).
int LiveThreadLocals();

// The slot's destructor: the thread that owned the object is ending.
void ThreadDetach(void* value);

} // namespace kel::udf
