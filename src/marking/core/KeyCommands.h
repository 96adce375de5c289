#pragma once
// Which command a key pressed in the main window stands for. The window sees every key before
// its controls do and takes none away from them.
//   switch (kel::marking::MainWindowKeyCommand(event->key(), event->modifiers(), prefix_key)) { ... }
#include <Qt>
#include <QtGlobal>

namespace kel::marking {

enum class KeyCommand {
    None,
    FocusFilter,        // Ctrl+F, F7
    ClearFilter,        // Esc, F8: empty the stock filter, then focus it
    Refresh,            // F5
    ScannerEmulator,    // Ctrl+F1
    ManualEntry,        // the scanner prefix key without Shift and Ctrl; F1 without Ctrl
    SwitchMarkingFlag,  // Ctrl+Delete
};

// The first rule that applies decides; modifiers a rule does not name are ignored by it.
KeyCommand MainWindowKeyCommand(int key, Qt::KeyboardModifiers modifiers, quint16 prefix_key);

// The key of a shortcut value as Windows keeps it (virtual key in the low byte, modifier bits
// above): 45 is Insert. 0 for a value with modifier bits or a key that has no Qt counterpart.
int QtKeyOfShortcut(quint16 shortcut);

} // namespace kel::marking
