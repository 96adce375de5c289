#pragma once
// The font a dialog is designed with: family and character height in pixels.
//   SetFormFont(this, QStringLiteral("Segoe UI"), 16);
#include <QFont>
#include <QWidget>

namespace kel::shortage {

inline void SetFormFont(QWidget* form, const QString& family, int pixel_size)
{
    QFont f = form->font();
    f.setFamily(family);
    f.setPixelSize(pixel_size);
    form->setFont(f);
}

} // namespace kel::shortage
