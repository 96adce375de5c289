/*
 * Hands a file to the installed hook, or, while none is set, to the desktop's handler as a
 * local-file URL.
 */
#include "DocumentOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace kel::pos {

namespace {

TOpenDocumentHook& OpenHook()
{
    static TOpenDocumentHook hook;
    return hook;
}

} // namespace

void SetOpenDocumentHook(TOpenDocumentHook hook) { OpenHook() = std::move(hook); }

bool OpenDocument(const QString& fileName)
{
    if (OpenHook())
        return OpenHook()(fileName);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}

} // namespace kel::pos
