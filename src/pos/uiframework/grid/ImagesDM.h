#pragma once
// The program's image lists: the pictures of the row-highlighting rules (the grids' image
// column). The pictures are simple shapes drawn at first use: coloured marks, flags, arrows.
//   grid->SetImages(dmImages()->PaintImages());   const QIcon& i = (*dmImages()->PaintImages())[3];
#include <QIcon>
#include <QList>
#include <QObject>

#include <memory>

namespace kel::pos {

class TdmImages : public QObject {
public:
    explicit TdmImages(QObject* owner = nullptr);
    // The highlighting pictures, 16 by 16, shared by every grid.
    std::shared_ptr<const QList<QIcon>> PaintImages() const { return FPaintImages; }
    int PaintImageCount() const { return int(FPaintImages->size()); }

private:
    std::shared_ptr<const QList<QIcon>> FPaintImages;
};

// The module, made on first use with the application as its owner.
TdmImages* dmImages();

} // namespace kel::pos
