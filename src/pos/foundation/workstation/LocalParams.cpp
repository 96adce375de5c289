/*
 * Moves three settings between the application store and the globals. The first call of any
 * function here copies glFontHeight and glScaleDPI into a snapshot, which then serves as the
 * default for reading and writing alike. Writing leaves the globals alone, so new values reach
 * them only through a later read.
 */
#include "LocalParams.h"

#include "foundation/AppGlobals.h"
#include "foundation/forms/FrmBase.h"
#include "foundation/forms/FrmStorage.h"

#include <algorithm>
#include <optional>

namespace kel::pos {

namespace {
const QString kFontHeight = QStringLiteral("FontHeight");
const QString kScaleDPI = QStringLiteral("ScaleDPI");
const QString kOpenOffice = QStringLiteral("OpenOffice");

struct StartValues {
    int fontHeight;
    bool scaleDPI;
};
std::optional<StartValues>& Start()
{
    static std::optional<StartValues> start;
    return start;
}
const StartValues& EnsureStart()
{
    // Has to happen before the globals are overwritten, or stored values would be taken for the
    // defaults.
    if (!Start())
        Start() = StartValues{glFontHeight, glScaleDPI};
    return *Start();
}
} // namespace

bool ReadLocalParams()
{
    const StartValues& start = EnsureStart();
    TFrmStorage* st = AppStorage();
    // A stored 25 becomes 19 and a stored 5 becomes 11.
    glFontHeight = int(std::clamp<qint64>(st->ReadInt(kFontHeight, start.fontHeight), MinFontHeight, MaxFontHeight));
    glScaleDPI = st->ReadInt(kScaleDPI, start.scaleDPI ? 1 : 0) == 1;
    glOpenOffice = st->ReadInt(kOpenOffice, 0) == 1;
    return glOpenOffice;
}

void WriteLocalParams(int fontHeight, bool scaleDPI, bool openOffice)
{
    const StartValues& start = EnsureStart();
    TFrmStorage* st = AppStorage();
    st->WriteInt(kFontHeight, fontHeight, start.fontHeight);
    st->WriteInt(kScaleDPI, scaleDPI ? 1 : 0, start.scaleDPI ? 1 : 0);
    st->WriteInt(kOpenOffice, openOffice ? 1 : 0, 0);
}

int LocalParamsStartFontHeight() { return EnsureStart().fontHeight; }
bool LocalParamsStartScaleDPI() { return EnsureStart().scaleDPI; }

} // namespace kel::pos
