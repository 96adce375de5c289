/*
 * Keeps track of which open datasets show which dictionary, so that one call can make them all
 * read again. A dictionary is registered first, modules then attach their datasets to its id, and
 * RefreshDataSets closes and reopens what is attached. The registry does not own the datasets: it
 * listens for their destruction and drops them from its lists. The two helpers at the end give the
 * dictionary modules their queries and field captions.
 */
#include "DicList.h"

#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"

#include <QCoreApplication>

#include <algorithm>

namespace kel::pos {

void TDicDesc::RefreshDataSets()
{
    // All close first, then reopen in order: a failure leaves the ones after it closed.
    // A copy: reopening may make a handler attach or detach datasets.
    const std::vector<TDataSet*> sets = FDataSets;
    for (TDataSet* ds : sets)
        ds->Close();
    // A dataset detached while an earlier one was reopening may no longer exist, so membership is
    // checked again before each Open. One attached meanwhile is not in the copy and is not
    // reopened here.
    for (TDataSet* ds : sets)
        if (std::find(FDataSets.begin(), FDataSets.end(), ds) != FDataSets.end())
            ds->Open();
}

TDicList::TDicList(QObject* owner) : QObject(owner) {}

TDicList::~TDicList()
{
    // No detaching while the registry goes away.
    for (const auto& d : FDics)
        for (TDataSet* ds : d->FDataSets)
            QObject::disconnect(ds, &QObject::destroyed, this, nullptr);
}

TDicDesc* TDicList::FindDic(int dicID) const
{
    for (const auto& d : FDics)
        if (d->DicID == dicID)
            return d.get();
    return nullptr;
}

TDicDesc* TDicList::RegDic(int dicID, int taskID, const QString& dicName, bool canSubst)
{
    if (dicID == 0)
        throw EFatal(QStringLiteral("TDicList.RegDic: Не указан параметр DicID"));
    if (TDicDesc* d = FindDic(dicID))
        return d;
    // Descriptions are held by pointer, so those already handed out stay valid when the vector
    // grows.
    FDics.push_back(std::make_unique<TDicDesc>(dicID, taskID, dicName, canSubst));
    return FDics.back().get();
}

// The order of calls matters: attaching before RegDic has no effect and raises nothing.
void TDicList::AddRef(int dicID, TDataSet* dataSet)
{
    TDicDesc* d = FindDic(dicID);
    if (!d || !dataSet)
        return;
    if (std::find(d->FDataSets.begin(), d->FDataSets.end(), dataSet) != d->FDataSets.end())
        return;
    d->FDataSets.push_back(dataSet);
    // One connection per dataset, however many dictionaries it shows.
    connect(dataSet, &QObject::destroyed, this, &TDicList::DataSetDestroyed, Qt::UniqueConnection);
}

void TDicList::AddRefs(int dicID, std::initializer_list<TDataSet*> dataSets)
{
    for (TDataSet* ds : dataSets)
        AddRef(dicID, ds);
}

TDicDesc* TDicList::GetDicByID(int dicID) const
{
    if (TDicDesc* d = FindDic(dicID))
        return d;
    throw Exception(QStringLiteral("TDicList: Справочник с кодом %1 не найден в списке справочников.").arg(dicID));
}

// When destroyed is emitted only the QObject part of the dataset is left, so the pointer is
// compared and not used for calls.
void TDicList::DataSetDestroyed(QObject* dataSet)
{
    for (const auto& d : FDics)
        std::erase_if(d->FDataSets, [dataSet](TDataSet* ds) { return static_cast<QObject*>(ds) == dataSet; });
}

namespace {
std::unique_ptr<TDicList> gDicList;
}

TDicList* DicList()
{
    if (!gDicList) {
        gDicList = std::make_unique<TDicList>();
        // Frees the registry together with the application object. Without one, the static pointer
        // frees it at program exit.
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] { gDicList.reset(); });
    }
    return gDicList.get();
}

TIBCQueryEx* NewDicQuery(QObject* owner, const QString& name, const QStringList& sql)
{
    auto* q = new TIBCQueryEx(owner);
    q->setObjectName(name);
    // Without dmConnect the query gets its name and SQL but no connection, so callers check the
    // connection before opening it. Edits go through trWrite, apart from the reading.
    if (dmConnect) {
        q->SetConnection(dmConnect->Connect);
        q->SetTransaction(dmConnect->trRead);
        q->SetUpdateTransaction(dmConnect->trWrite);
    }
    q->SetSQL(sql);
    return q;
}

void SetDisplayLabels(TDataSet* ds, std::initializer_list<TFieldLabel> labels)
{
    // A field the dataset lacks is skipped, so a closed and unprepared dataset may take no
    // captions at all.
    for (const auto& [field, label] : labels)
        if (TField* f = ds->FindField(QString::fromLatin1(field)))
            f->SetDisplayLabel(QString::fromUtf8(label));
}

} // namespace kel::pos
