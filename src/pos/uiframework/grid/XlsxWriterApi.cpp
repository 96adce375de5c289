/*
 * Looks up the spreadsheet library's functions by name and keeps the finished table, or the error
 * text, for the whole run of the program.
 */
#include "XlsxWriterApi.h"

#include "foundation/KelExcept.h"

#include <dlfcn.h>

namespace kel::pos {

namespace {

struct Loaded {
    XlsxWriterApi api;
    QString error;
};

Loaded Load()
{
    Loaded l;
    void* h = nullptr;
    for (const char* name : {"libxlsxwriter.so.4", "libxlsxwriter.so"})
        if ((h = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND)))
            break;
    if (!h) {
        l.error = QStringLiteral("Библиотека libxlsxwriter не загружена: %1").arg(QString::fromLocal8Bit(dlerror()));
        return l;
    }
    bool ok = true;
    auto bind = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
        // Just the first missing name reaches the message; later failures leave it as it is.
        if (!fn && ok) {
            ok = false;
            l.error = QStringLiteral("В библиотеке libxlsxwriter нет функции %1").arg(QString::fromLatin1(name));
        }
    };
#define KEL_LXW_BIND(name) bind(l.api.name, #name);
    KEL_LXW_FUNCTIONS(KEL_LXW_BIND)
#undef KEL_LXW_BIND
    if (!ok)
        l.api = {};
    return l;
}

} // namespace

const XlsxWriterApi& XlsxWriter()
{
    // The static is filled once, even with several threads calling. A failed load is remembered
    // too: later calls throw the same text without trying again.
    static const Loaded loaded = Load();
    if (!loaded.error.isEmpty())
        throw Exception(loaded.error);
    return loaded.api;
}

} // namespace kel::pos
