#pragma once
// The clipboard as the grids use it: plain text in and out. The program uses the system's;
// tests put their own in its place.
//   Clipboard().SetText("101\r\n102\r\n");  QString s = Clipboard().Text();
#include <QString>

namespace kel::pos {

class IClipboard {
public:
    virtual ~IClipboard() = default;
    virtual QString Text() const = 0;
    virtual void SetText(const QString& text) = 0;
};

// The clipboard in force: the one set last, else the system's.
IClipboard& Clipboard();
// Puts another clipboard in force (not owned); null brings the system's back.
void SetClipboard(IClipboard* clipboard);

} // namespace kel::pos
