/*
 * Rebuilds the keyboard's state from the key events passed to NoteKeyEvent and answers from it.
 * That function is the only writer; the query functions read the same static record, which has no
 * lock. Where nothing has been noted yet, the layout comes from the input method or the system
 * locale, and modifier keys are also asked of Qt directly.
 */
#include "KeyboardState.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLocale>
#include <QSet>

namespace kel::pos {

namespace {
struct KeyState {
    QSet<int> down;
    bool capsLock = false;
    int layout = 0;  // 0 until a letter was typed
};
KeyState& keyState()
{
    static KeyState s;
    return s;
}

int layoutOfLocale(const QLocale& locale)
{
    switch (locale.language()) {
    case QLocale::Russian: return 1049;
    case QLocale::Ukrainian: return 1058;
    case QLocale::Belarusian: return 1059;
    case QLocale::Kazakh: return 1087;
    case QLocale::German: return 1031;
    case QLocale::French: return 1036;
    // Any other language is reported as English.
    default: return 1033;
    }
}
} // namespace

void NoteKeyEvent(int type, int qtKey, const QString& text, Qt::KeyboardModifiers modifiers)
{
    KeyState& s = keyState();
    if (type == QEvent::KeyRelease) {
        s.down.remove(qtKey);
        return;
    }
    if (type != QEvent::KeyPress)
        return;
    s.down.insert(qtKey);
    // The toggle is a first guess; the next letter typed corrects it below.
    if (qtKey == Qt::Key_CapsLock)
        s.capsLock = !s.capsLock;
    // Digits, marks and longer texts say nothing about case or layout and leave both as they were.
    // "A" without Shift, or "a" with it, means Caps Lock is on.
    if (text.size() == 1 && text[0].isLetter()) {
        const QChar c = text[0];
        // A letter's case against the Shift key tells the Caps Lock toggle.
        s.capsLock = c.isUpper() != bool(modifiers & Qt::ShiftModifier);
        if (c.script() == QChar::Script_Cyrillic)
            s.layout = 1049;
        else if (c.script() == QChar::Script_Latin)
            s.layout = 1033;
    }
}

bool IsKeyDown(int qtKey)
{
    // Modifiers may have changed while another window had the focus, so Qt's answer is combined
    // with the noted keys. Other keys, or a run without a GUI application, rely on the noted set
    // alone.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const Qt::KeyboardModifiers m = gui->queryKeyboardModifiers();
        switch (qtKey) {
        case Qt::Key_Shift: return bool(m & Qt::ShiftModifier) || keyState().down.contains(qtKey);
        case Qt::Key_Control: return bool(m & Qt::ControlModifier) || keyState().down.contains(qtKey);
        case Qt::Key_Alt: return bool(m & Qt::AltModifier) || keyState().down.contains(qtKey);
        case Qt::Key_Meta: return bool(m & Qt::MetaModifier) || keyState().down.contains(qtKey);
        default: break;
        }
    }
    return keyState().down.contains(qtKey);
}

bool IsCapsLockOn() { return keyState().capsLock; }

int ActiveKbLayout()
{
    if (keyState().layout)
        return keyState().layout;
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QInputMethod* im = gui->inputMethod())
            return layoutOfLocale(im->locale());
    return layoutOfLocale(QLocale::system());
}

QString GetKbLayoutName(int layout)
{
    switch (layout) {
    case 1033: return QStringLiteral("EN");
    case 1049: return QStringLiteral("RU");
    default: return QString::number(layout);
    }
}

QString ActiveKbLayoutName() { return GetKbLayoutName(ActiveKbLayout()); }

} // namespace kel::pos
