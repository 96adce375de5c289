#pragma once
// The query of almost every data module: TIBCQuery with one update procedure that writes its
// records (UKIND 1 insert, 0 update, 2 delete; ":NAME" the field's value, ":OLD_NAME" the value
// before the edit; output parameters come back into the record), a post that turns into a
// cancel when nothing changed, and hashed lookup lists.
//   qrItems->SetUpdateProcName("PR_KM_BILLITEM");   // once the connection is open
//   qrItems->Edit(); qrItems->FBN("QTTY")->SetAsInteger(2); qrItems->Post();   // runs PR_KM_BILLITEM
#include "IBCQuery.h"

#include <QHash>

namespace kel::pos {

// The extension's options: Boolean domains, cached calculated fields, no client check of
// NOT NULL columns, empty texts stored as Null, fields never forced read-only, no row-count
// check of updates, output values of the update procedure copied back.
struct TIBCDataSetOptionsEx : TIBCDataSetOptions {
    TIBCDataSetOptionsEx()
    {
        BooleanDomainFields = true;
        CacheCalcFields = true;
        RequiredFields = false;
        SetEmptyStrToNull = true;
        SetFieldsReadOnly = false;
        StrictUpdate = false;
        ReturnParams = true;
    }
};

// The list behind every lookup field of the extension: integer keys go through a hash.
class TFastLookupList : public TLookupList {
public:
    void Add(const QVariant& key, const QVariant& value) override;
    void Clear() override;
    QVariant ValueOfKey(const QVariant& key) const override;
    int KeyType() const { return FKeyType; }   // 0 undecided, 1 integer keys, -1 other keys

private:
    QHash<qint64, QVariant> FList;
    int FKeyType = 0;
};

class TIBCQueryEx : public TIBCQuery {
public:
    explicit TIBCQueryEx(QObject* owner = nullptr);

    const QString& UpdateProcName() const { return FUpdateProcName; }
    // A new name prepares the procedure when the connection is open; assign it again once the
    // connection opens when the query was made before.
    void SetUpdateProcName(const QString& name);
    TIBCStoredProc* UpdProc() const { return FUpdProc; }
    bool UpdObjAssigned() const { return FUpdObj; }
    bool ExecUpdate() const { return FExecUpdate; }
    void SetExecUpdate(bool v) { FExecUpdate = v; }
    // Values of all fields when the current edit began (cached updates only).
    const std::vector<QVariant>& OldValues() const { return FOldValues; }
    // What the component does once it is fully made: prepares the update procedure.
    void Loaded() { PrepareUpdProc(); }

protected:
    std::unique_ptr<TLookupList> CreateLookupList() const override;
    void DoAfterOpen() override;
    void DoBeforeEdit() override;
    void DoBeforePost() override;
    bool AssignedBeforeUpdateExecute() const override { return true; }
    void DoBeforeUpdateExecute(TStatementTypes types, TParams& params) override;
    bool ApplyUpdateObject(TRecordData& rec, TUpdateKind kind, const TRecordValues& old) override;

private:
    void PrepareUpdProc();

    QString FUpdateProcName;
    TIBCStoredProc* FUpdProc = nullptr;   // owned as a child, named "UpdProc"
    bool FUpdObj = false;                 // inserts, updates and deletes go to FUpdProc
    bool FExecUpdate = false;
    std::vector<QVariant> FOldValues;
};

// The owner's name, ".", and the component's name (the name alone without an owner).
QString FullName(const QObject* component);

} // namespace kel::pos
