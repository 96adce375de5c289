/*
 * Maps key presses to commands by a chain of tests in which the first match returns, and
 * translates a Windows shortcut value to a Qt key for the one configurable rule. No state is kept,
 * so the order of the tests is what settles overlaps.
 */
#include "marking/core/KeyCommands.h"

namespace kel::marking {

int QtKeyOfShortcut(quint16 shortcut)
{
    if (shortcut == 0 || shortcut > 0xFF)
        return 0;
    const int vk = shortcut;
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return vk;   // Qt names digits and letters by the same codes
    // 0x74 is four past 0x70 and so gives F5.
    if (vk >= 0x70 && vk <= 0x87)
        return Qt::Key_F1 + (vk - 0x70);
    if (vk >= 0x60 && vk <= 0x69)
        return Qt::Key_0 + (vk - 0x60);   // the keypad digits
    switch (vk) {
    case 8: return Qt::Key_Backspace;
    case 9: return Qt::Key_Tab;
    case 13: return Qt::Key_Return;
    case 19: return Qt::Key_Pause;
    case 27: return Qt::Key_Escape;
    case 32: return Qt::Key_Space;
    case 33: return Qt::Key_PageUp;
    case 34: return Qt::Key_PageDown;
    case 35: return Qt::Key_End;
    case 36: return Qt::Key_Home;
    case 37: return Qt::Key_Left;
    case 38: return Qt::Key_Up;
    case 39: return Qt::Key_Right;
    case 40: return Qt::Key_Down;
    case 45: return Qt::Key_Insert;
    case 46: return Qt::Key_Delete;
    default: return 0;
    }
}

KeyCommand MainWindowKeyCommand(int key, Qt::KeyboardModifiers modifiers, quint16 prefix_key)
{
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    if ((key == Qt::Key_F && ctrl) || key == Qt::Key_F7)
        return KeyCommand::FocusFilter;
    if (key == Qt::Key_Escape || key == Qt::Key_F8)
        return KeyCommand::ClearFilter;
    if (key == Qt::Key_F5)
        return KeyCommand::Refresh;
    if (key == Qt::Key_F1 && ctrl)
        return KeyCommand::ScannerEmulator;
    // Standing after the fixed keys, this rule cannot take over F5 or Esc, but it does win over
    // Delete below: with prefix 46 a plain Delete asks for manual entry. Zero means no prefix key.
    if (!shift && !ctrl && prefix_key != 0 && key == QtKeyOfShortcut(prefix_key))
        return KeyCommand::ManualEntry;
    if (key == Qt::Key_Delete)
        return ctrl ? KeyCommand::SwitchMarkingFlag : KeyCommand::None;
    // Ctrl+F1 has already returned above.
    if (key == Qt::Key_F1)
        return KeyCommand::ManualEntry;
    return KeyCommand::None;
}

} // namespace kel::marking
