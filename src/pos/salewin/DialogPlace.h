#pragma once
// Where the sale's dialogs stand: centred over the window they were opened from (the sale
// window, or the dialog in front of it), wherever that window was moved, as the message boxes
// do; the dialog's own last place is not restored. The dialog keeps one as a member, made with
// it just before it shows, and places itself when it shows.
//   TOpenedOver FOpenedOver;                       // member; FNotRestore = true in the constructor
//   void FormShow() override { TfrmAnketa::FormShow(); FOpenedOver.Place(this); }
#include "foundation/forms/MixFuncWin.h"

#include <QPointer>
#include <QWidget>

namespace kel::pos {

class TOpenedOver {
public:
    TOpenedOver() : FOwner(AskingWindow()) {}
    void Place(QWidget* dialog) const { PlaceOver(dialog, FOwner); }

private:
    QPointer<QWidget> FOwner;
};

} // namespace kel::pos
