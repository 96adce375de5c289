#pragma once
// The per-thread regular-expression object: the engine plus a memory of the last successful
// search, so that SQL asking for text, position and length of one match searches once.
#include "RegExpr.h"

#include <cstdint>

namespace kel::udf {

class TRegExWrap : public TRegExpr {
public:
    bool LastMatched = false;      // the last search of this object found a match
    std::int32_t LastOffset = 0;   // the start offset of that search
};

// The calling thread's wrap, created on first use; null only when the library runs without its
// thread-local slot.
TRegExWrap* GetRegExWrap();

// Whether text matches expression from offset (1-based; below 1 reads as 1). A search that found
// a match is repeated only when text, expression or offset changed; one that found nothing, always.
bool ExecCached(TRegExWrap& wrap, const char* text, const char* expression, std::int32_t offset);

} // namespace kel::udf
