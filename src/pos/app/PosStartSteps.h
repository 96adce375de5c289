#pragma once
// The first steps of the sale module's initialisation, run by the main window's first show
// behind the start-up window until the sale module itself exists: the organisation row, the
// register node (the local file opened and, when new, set up), its checks, the local schema
// and external-function update, and on the server the upload of offline work and the
// synchronisation of the local file. Every failure is fatal.
//   TPosStartSteps steps(this);  steps.Run();  int pos = steps.PosID();
#include <QObject>
#include <QString>

namespace kel::pos {

class TIBCQueryEx;

class TPosStartSteps : public QObject {
public:
    explicit TPosStartSteps(QObject* owner = nullptr);
    ~TPosStartSteps() override;

    TIBCQueryEx* qrPred;     // the organisation row with the pharmacy's branch id
    TIBCQueryEx* qrParams;   // the register node's row; stays open

    void Run();

    bool LocalMode() const { return FLocalMode; }
    int PosID() const { return FPosID; }
    int PharmacyID() const { return FPharmacyID; }
    const QString& BranchID() const { return FBranchID; }
    // The upload of offline work sent at least one receipt (the sale module then posts the
    // recovery record and deletes the open bills once more).
    bool BillsSent() const { return FBillsSent; }

private:
    void Steps();

    bool FLocalMode = false;
    int FPosID = 0;
    int FPharmacyID = 0;
    bool FBillsSent = false;
    QString FBranchID;
};

} // namespace kel::pos
