/*
 * Keeps one regular-expression object per thread and repeats a search only when the remembered one
 * cannot answer it. Callers get the object from GetRegExWrap, pass it to ExecCached and then read
 * the match from it.
 */
#include "RegExWrap.h"

#include "ThreadVars.h"

#include <cstring>
#include <new>

namespace kel::udf {

TRegExWrap* GetRegExWrap()
{
    TThreadLocalVariables* locals = GetThreadLocals();
    if (!locals)
        return nullptr;
    // If memory runs out the slot stays empty, the caller gets null, and the next call tries
    // again.
    if (!locals->RegEx)
        locals->RegEx.reset(new (std::nothrow) TRegExWrap);
    return locals->RegEx.get();
}

bool ExecCached(TRegExWrap& wrap, const char* text, const char* expression, std::int32_t offset)
{
    if (!text || !*text || !expression || !*expression)
        return false;
    // Done before the comparison, so offsets 0 and 1 share one cached match.
    if (offset < 1)
        offset = 1;
    // strcmp: one pass that stops at the first difference, the common case of a new row.
    if (wrap.LastMatched && (wrap.LastOffset != offset || std::strcmp(wrap.InputString().c_str(), text) != 0 ||
                             std::strcmp(wrap.Expression().c_str(), expression) != 0))
        wrap.LastMatched = false;
    if (!wrap.LastMatched) {
        wrap.SetExpression(expression);
        wrap.SetInputString(text);
        wrap.LastOffset = offset;
        wrap.LastMatched = wrap.ExecPos(offset);
    }
    return wrap.LastMatched;
}

} // namespace kel::udf
