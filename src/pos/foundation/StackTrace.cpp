/*
 * Records raw return addresses first and turns them into readable lines in a separate step.
 * CaptureStack only collects pointers, while FormatStack does the symbol lookup and text building,
 * so its cost falls only on stacks that are printed.
 */
#include "StackTrace.h"

#include <QFileInfo>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace kel::pos {

std::vector<void*> CaptureStack(int skip)
{
    constexpr int kMaxFrames = 64;
    void* frames[kMaxFrames];
    const int n = ::backtrace(frames, kMaxFrames);
    // Frame 0 lies in this function, hence the + 1. The min keeps the start within the n captured
    // frames, so a large skip gives an empty vector.
    const int first = std::min(n, skip + 1);  // never the capture itself
    return std::vector<void*>(frames + first, frames + n);
}

QString FormatAddress(const void* address)
{
    // Two hex digits per byte, zero-padded: 16 characters where pointers have 8 bytes.
    return QStringLiteral("%1").arg(quintptr(address), int(sizeof(void*) * 2), 16, QChar(u'0')).toUpper();
}

QStringList FormatStack(const std::vector<void*>& frames)
{
    QStringList lines;
    for (void* frame : frames) {
        QString line = QStringLiteral("(%1)").arg(FormatAddress(frame));
        Dl_info info{};
        if (::dladdr(frame, &info) && info.dli_fname) {
            // The offset from the load base stays the same wherever the module is loaded, so it
            // can be looked up in the binary later.
            const auto moduleOffset = quintptr(frame) - quintptr(info.dli_fbase);
            line += QStringLiteral(" %1 + 0x%2")
                        .arg(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName())
                        .arg(moduleOffset, 0, 16);
            if (info.dli_sname) {
                int status = 0;
                // The demangler allocates its result with malloc, so it is released with free. A
                // plain C name fails to demangle, and the raw symbol is written instead.
                std::unique_ptr<char, void (*)(void*)> demangled(
                    abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), std::free);
                const QString name = QString::fromLocal8Bit(status == 0 && demangled ? demangled.get() : info.dli_sname);
                line += QStringLiteral(" %1 + 0x%2").arg(name).arg(quintptr(frame) - quintptr(info.dli_saddr), 0, 16);
            }
        }
        lines << line;
    }
    return lines;
}

} // namespace kel::pos
