#include "LogoForm.h"

#include "foundation/MixFunc.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#ifdef KEL_HAVE_XKB_X11
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace kel::pos {

#ifdef KEL_HAVE_XKB_X11
namespace {

// The layout code of an XKB group name ("English (US)", "Russian", ...); 0 when unknown.
int layoutOfGroupName(const QString& name)
{
    static const struct {
        const char* prefix;
        int layout;
    } known[] = {
        {"English", 1033}, {"Russian", 1049}, {"Ukrainian", 1058}, {"Belarusian", 1059},
        {"Kazakh", 1087}, {"German", 1031}, {"French", 1036},
    };
    for (const auto& k : known)
        if (name.startsWith(QLatin1String(k.prefix), Qt::CaseInsensitive))
            return k.layout;
    return 0;
}

} // namespace
#endif

bool ReadSystemKeyboardIndicators(TKeyboardIndicators& indicators)
{
#ifdef KEL_HAVE_XKB_X11
    // Only on the X11 platform: offscreen and Wayland sessions have no display to ask.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* dpy = x11 ? x11->display() : nullptr;
    if (!dpy)
        return false;
    XkbStateRec state{};
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) != Success)
        return false;
    indicators.capsLock = (state.locked_mods & LockMask) != 0;
    indicators.layout = 0;
    if (XkbDescPtr desc = XkbAllocKeyboard()) {
        if (XkbGetNames(dpy, XkbGroupNamesMask, desc) == Success && desc->names) {
            const Atom atom = desc->names->groups[state.group & 3];
            if (atom != None) {
                if (char* name = XGetAtomName(dpy, atom)) {
                    indicators.layout = layoutOfGroupName(QString::fromUtf8(name));
                    XFree(name);
                }
            }
        }
        XkbFreeKeyboard(desc, 0, True);
    }
    // An unknown group's name is not a layout code: the typed keys tell it.
    if (indicators.layout == 0)
        indicators.layout = ActiveKbLayout();
    return true;
#else
    (void)indicators;
    return false;
#endif
}

} // namespace kel::pos
