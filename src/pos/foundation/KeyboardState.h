#pragma once
// The keyboard's state as the key events the application has seen tell it: keys held down,
// Caps Lock, the active layout.
//   if (IsCapsLockOn()) hint->setText("Включён Caps Lock");
//   QString lang = ActiveKbLayoutName();             // "EN", "RU", ...
#include <QString>
#include <Qt>

namespace kel::pos {

bool IsKeyDown(int qtKey);
bool IsCapsLockOn();
int ActiveKbLayout();  // 1033 English, 1049 Russian, ...
QString GetKbLayoutName(int layout);
QString ActiveKbLayoutName();
// Fed by the application object with every key event it delivers.
void NoteKeyEvent(int type, int qtKey, const QString& text, Qt::KeyboardModifiers modifiers);

} // namespace kel::pos
