#pragma once
// The register's about box: the program, support and system lines of the about box, and in
// place of the technical lines the node's fiscal driver, bank and customer-display settings.
//   auto* f = new TfrmAboutPos(nullptr, NeedKkmSaleModule().PosID());  f->ShowModal();
#include "About.h"

namespace kel::pos {

class TfrmAboutPos : public TfrmAbout {
    Q_OBJECT
public:
    // posId: the register node whose settings are shown.
    explicit TfrmAboutPos(QWidget* owner = nullptr, int posId = 0);

    TIBCQueryEx* qrPosInfo;
    int PosID() const { return FPosID; }

protected:
    // Copies every column of the node's row into the field of the same name.
    void WriteExtParams() override;
    void SetupGrid() override;

private:
    int FPosID;
};

} // namespace kel::pos
