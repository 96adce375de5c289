#pragma once
// What a dialog's button or menu item raises never leaves through Qt's signal code: it goes to
// the application's exception handler, or, with no KelPos application (tests, tools), into a
// warning box (through the message-box hook). EAbort ends the action silently.
//   connect(btn, &QPushButton::clicked, this, [this] { RunUiAction([this] { SaveClick(); }); });
#include <functional>

namespace kel::pos {

// True when f ran through.
bool RunUiAction(const std::function<void()>& f);

} // namespace kel::pos
