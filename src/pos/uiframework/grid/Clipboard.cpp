/*
 * Hands out the clipboard in force: a substitute that is kept by pointer and must outlive its use,
 * otherwise one shared adapter over Qt's application clipboard, built on first need.
 */
#include "Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kel::pos {

namespace {

class TSystemClipboard : public IClipboard {
public:
    QString Text() const override { return QGuiApplication::clipboard()->text(); }
    void SetText(const QString& text) override { QGuiApplication::clipboard()->setText(text); }
};

IClipboard* gClipboard = nullptr;

} // namespace

IClipboard& Clipboard()
{
    static TSystemClipboard system;
    return gClipboard ? *gClipboard : system;
}

void SetClipboard(IClipboard* clipboard)
{
    gClipboard = clipboard;
}

} // namespace kel::pos
