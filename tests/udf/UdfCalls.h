#pragma once
// Calling the library's entry points directly, the way the server does: texts in buffers of
// their declared length plus one byte, results from ib_util_malloc owned and freed by the caller.
#include "udf/KelUdf7.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kel::udf::test {

// A CSTRING(declared) argument: NUL-terminated, zero-filled up to its declared length.
class CString {
public:
    CString(std::string_view text, std::size_t declared = 255)
        : m_buf(std::max(declared, text.size()) + 1, '\0')
    {
        std::memcpy(m_buf.data(), text.data(), text.size());
    }
    char* get() { return m_buf.data(); }
    std::size_t capacity() const { return m_buf.size(); }

private:
    std::vector<char> m_buf;
};

// Takes over a result that the server would free; nullopt for NULL.
inline std::optional<std::string> take(char* p)
{
    if (!p)
        return std::nullopt;
    std::string s(p);
    std::free(p);   // outside the server ib_util_malloc is plain malloc
    return s;
}

// A value descriptor over its own storage.
struct Desc {
    PARAMDSC d{};
    alignas(8) unsigned char storage[16]{};

    template <class T> static Desc of(unsigned char type, signed char scale, T v)
    {
        Desc x;
        x.d.dsc_dtype = type;
        x.d.dsc_scale = scale;
        x.d.dsc_length = sizeof(T);
        std::memcpy(x.storage, &v, sizeof v);
        x.d.dsc_address = x.storage;
        return x;
    }
    static Desc result()
    {
        Desc x = of<std::int64_t>(19, -4, 0);
        return x;
    }
    Desc(const Desc& o) : d(o.d) { rebind(o); }
    Desc& operator=(const Desc& o)
    {
        d = o.d;
        rebind(o);
        return *this;
    }
    Desc() = default;
    bool isNull() const { return d.dsc_flags & 1; }
    std::int64_t int64() const
    {
        std::int64_t v;
        std::memcpy(&v, storage, sizeof v);
        return v;
    }

private:
    void rebind(const Desc& o)
    {
        std::memcpy(storage, o.storage, sizeof storage);
        d.dsc_address = o.d.dsc_address ? storage : nullptr;
    }
};

} // namespace kel::udf::test
