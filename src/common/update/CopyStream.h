#pragma once
// Copies what is left of one device into another in chunks, so no file is ever held whole.
//   if (!CopyStream(in, out)) out.cancelWriting();
#include <QIODevice>

namespace kel::update {

inline bool CopyStream(QIODevice& from, QIODevice& to)
{
    char chunk[64 * 1024];
    for (;;) {
        const qint64 n = from.read(chunk, sizeof chunk);
        if (n < 0 || (n > 0 && to.write(chunk, n) != n))
            return false;
        if (n == 0)
            return true;
    }
}

} // namespace kel::update
