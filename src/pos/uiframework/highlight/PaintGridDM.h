#pragma once
// Highlighting rules set centrally in the database: which window classes of the running
// program have rule sets (PAINT_FORMS) and their rules (PAINT_ITEMS, colours as palette
// indexes). One module for the program, made on first use and owned by the application.
//   if (PaintGridDM()->HasForm("TfrmStock")) ds = PaintGridDM()->GetItemsDS("TfrmStock");
#include "foundation/db/IBCQueryEx.h"

#include <QObject>

namespace kel::pos {

class TdmPaintGrid : public QObject {
public:
    // Opens qrForms for glProgID when the main connection is open.
    explicit TdmPaintGrid(QObject* owner = nullptr);
    ~TdmPaintGrid() override;

    TIBCQueryEx* qrForms;
    TIBCQueryEx* qrPaintItems;

    // qrForms holds the class name, compared ignoring case.
    bool HasForm(const QString& formClass) const;
    // qrPaintItems open for this program and exactly this class name; reused when it already is.
    TIBCQueryEx* GetItemsDS(const QString& formClass);
};

extern TdmPaintGrid* dmPaintGrid;
// dmPaintGrid, made on first use with the application as its owner.
TdmPaintGrid* PaintGridDM();

} // namespace kel::pos
