#pragma once
// Departments, pharmacies, registers, storage places, the organisation's and firms' details,
// posts and department lists: lookup sources opened once after the logon.
//   QString name = dmDeps->GetDepName(depId);
//   QString deps = dmDeps->GetListDeps("A", urFull, "-1");
#include "DicList.h"
#include "foundation/KelConst.h"
#include "foundation/db/MemTable.h"

namespace kel::pos {

class TdmDeps : public QObject {
public:
    explicit TdmDeps(QObject* owner = nullptr);
    ~TdmDeps() override;

    TIBCQueryEx* qrDeps;
    TIBCQueryEx* qrNodes;
    TIBCQueryEx* qrPredInfo;
    TIBCQueryEx* qrFirmInfo;
    TIBCQueryEx* qrPostList;
    TIBCQueryEx* qrPostPersons;
    TIBCQueryEx* qrPlaces;
    TIBCQueryEx* qrPoses;
    TIBCQueryEx* qrUDepsFull;
    TIBCQueryEx* qrUDepsPartialOwn;
    TMemTable* qrTaxSystems;
    TIBCQueryEx* qrListDeps;
    TIBCQueryEx* qrListNodes;
    TIBCQueryEx* qrListFirms;

    // Empty / false / 0 when the department is unknown. They may move qrDeps's current row.
    QString GetDepName(int depID);
    bool GetDepPayNDS(int depID);
    int GetDepTaxSystem(int depID);
    // The ids of a department list on which the user holds userRight, comma-separated; empty
    // gives `empty`.
    QString GetListDeps(const QString& lid, TUserRight userRight, const QString& empty);
    QString GetListNodes(const QString& lid, TUserRight userRight, const QString& empty);
    QString GetListFirms(const QString& lid, TUserRight userRight, const QString& empty);
    // The persons holding the post in depID (and those of no department), one per CR LF line;
    // depID 0: in any department.
    QString GetPostPersons(const QString& postName, int depID);

private:
    bool FindDep(int depID);
    QString ListOf(TIBCQueryEx* q, const QString& lid, TUserRight userRight, const QString& empty);
};

extern TdmDeps* dmDeps;

} // namespace kel::pos
