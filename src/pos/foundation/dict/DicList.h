#pragma once
// The dictionary registry: each reference dictionary, known by its id, with the right that
// governs it and the datasets that show it, so an edit can make every one of them read again.
//   DicList()->RegDic(dcRecipeOrg, tskRecipeOrg, "Рецептурные организации", false);
//   DicList()->AddRef(dcRecipeOrg, qrRecipeOrg);  ...  DicList()->GetDicByID(dcRecipeOrg)->RefreshDataSets();
#include "foundation/db/IBCQueryEx.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <initializer_list>
#include <memory>
#include <vector>

namespace kel::pos {

class TDicList;

class TDicDesc {
public:
    TDicDesc(int dicID, int taskID, const QString& dicName, bool canSubst)
        : DicID(dicID), TaskID(taskID), DicName(dicName), CanSubst(canSubst) {}

    const int DicID;
    const int TaskID;
    const QString DicName;
    const bool CanSubst;

    // Closes every attached dataset, then reopens them in attaching order; a failing one stops
    // the reopening and those after it stay closed.
    void RefreshDataSets();
    int DataSetCount() const { return int(FDataSets.size()); }
    TDataSet* DataSets(int index) const { return FDataSets.at(std::size_t(index)); }

private:
    friend class TDicList;
    std::vector<TDataSet*> FDataSets;
};

class TDicList : public QObject {
public:
    explicit TDicList(QObject* owner = nullptr);
    ~TDicList() override;

    // The existing description of the id unchanged, or a new one. DicID 0 raises EFatal.
    TDicDesc* RegDic(int dicID, int taskID, const QString& dicName, bool canSubst);
    // Attaches once to a registered id; an id that is not registered is ignored.
    void AddRef(int dicID, TDataSet* dataSet);
    void AddRefs(int dicID, std::initializer_list<TDataSet*> dataSets);
    // Raises when the id is not registered.
    TDicDesc* GetDicByID(int dicID) const;
    TDicDesc* FindDic(int dicID) const;
    int Count() const { return int(FDics.size()); }

private:
    void DataSetDestroyed(QObject* dataSet);
    std::vector<std::unique_ptr<TDicDesc>> FDics;
};

// The program's one registry, made on first use and freed when the program ends.
TDicList* DicList();

// A query of a dictionary module: on the main connection, reading through its read transaction.
TIBCQueryEx* NewDicQuery(QObject* owner, const QString& name, const QStringList& sql);

// Captions of the fields the dataset has (after it opened or was prepared).
using TFieldLabel = std::pair<const char*, const char*>;   // field, caption (UTF-8)
void SetDisplayLabels(TDataSet* ds, std::initializer_list<TFieldLabel> labels);

} // namespace kel::pos
