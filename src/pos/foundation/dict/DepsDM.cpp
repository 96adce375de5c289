/*
 * Builds the SQL for departments, pharmacies, registers, places, firms and posts, and answers
 * questions about them by id. The constructor creates all queries, then, given a live connection,
 * opens those without parameters, captions their fields and attaches three of them to the
 * dictionary registry. dmConnect therefore has to be connected, and the dictionaries registered,
 * before an instance is made. The department getters share the cursor of qrDeps through FindDep.
 * The list getters and GetPostPersons open a parameterised query for each call and close it again.
 */
#include "DepsDM.h"

#include "foundation/db/Connect.h"

namespace kel::pos {

TdmDeps* dmDeps = nullptr;


TdmDeps::TdmDeps(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmDeps"));
    // Only the first instance becomes the global one; a later one works on its own and leaves the
    // pointer alone.
    if (!dmDeps)
        dmDeps = this;
    // PNDS, captioned elsewhere here as the VAT payer flag, is True only where vmn is 0, so a NULL
    // vmn gives False. qrPredInfo tests for 1 instead, and there a NULL gives True. "order by 2"
    // means dep_name, so the column order matters.
    qrDeps = NewDicQuery(this, QStringLiteral("qrDeps"), {
        QStringLiteral("select d.dep_id, d.dep_name, d.node_id, iif(vmn=0, True, False) as PNDS, d.tax_system, d.FIRM_ID"),
        QStringLiteral("from department d"),
        QStringLiteral("order by 2")});
    // The procedure runs once for each node, and the outer joins keep a node that has no firm,
    // with NULL firm fields. The iskkm=0 filter leaves out the registers, which qrPoses lists with
    // iskkm=1.
    qrNodes = NewDicQuery(this, QStringLiteral("qrNodes"), {
        QStringLiteral("select n.node_id, n.node_name, f.FIRM_ID, f.FIRM_NAME"),
        QStringLiteral("from nodes n"),
        QStringLiteral("left outer join PR_NODE_FIRM_ID(n.node_id) p on 1=1"),
        QStringLiteral("left outer join FIRMS f on f.FIRM_ID=p.FIRM_ID"),
        QStringLiteral("where n.iskkm=0"),
        QStringLiteral("order by 2")});
    qrPredInfo = NewDicQuery(this, QStringLiteral("qrPredInfo"), {
        QStringLiteral("select o.PRED_ID, o.NODE_ID, o.PRED_NAME, o.NODE_NAME, o.FULL_NAME, o.INN, o.KPP,"),
        QStringLiteral("  o.OKPO, o.OKONH, o.OKUD, o.UADDR, o.FADDR, o.CONTACT, o.DOPINFO, o.BANK,"),
        QStringLiteral("  o.BANK_BIK, o.BANK_RS, o.BANK_KS, iif(o.VMN=1, False, True) as PNDS"),
        QStringLiteral("from ORGANIZATION o")});
    qrFirmInfo = NewDicQuery(this, QStringLiteral("qrFirmInfo"), {
        QStringLiteral("select f.*"),
        QStringLiteral("from FIRMS f, DEPARTMENT d"),
        QStringLiteral("where f.FIRM_ID=d.FIRM_ID and d.DEP_ID=:dep_id")});
    qrPostList = NewDicQuery(this, QStringLiteral("qrPostList"), {
        QStringLiteral("select distinct p.POST_NAME"), QStringLiteral("from POSTS p"), QStringLiteral("order by 1")});
    // GetPostPersons passes its values in the order PostName, dep_id; keep that order when editing
    // the text.
    qrPostPersons = NewDicQuery(this, QStringLiteral("qrPostPersons"), {
        QStringLiteral("select distinct p.FIO"),
        QStringLiteral("from posts p"),
        QStringLiteral("where p.POST_NAME=:PostName"),
        QStringLiteral("and not p.FIO is null"),
        // Department 0 stands for any department (a report without one lists every holder).
        QStringLiteral("and (p.DEP_ID is null or p.DEP_ID=:dep_id or :dep_id=0)"),
        QStringLiteral("order by p.FIO")});
    // A place with a NULL NODE_ID belongs to every node. Nothing else ties such a place to
    // ORGANIZATION, so the query counts on that table having one row; a second row would list
    // these places twice.
    qrPlaces = NewDicQuery(this, QStringLiteral("qrPlaces"), {
        QStringLiteral("select p.PLACE_ID, p.PLACE_NAME"),
        QStringLiteral("from PLACES p, organization o"),
        QStringLiteral("where p.NODE_ID is null or p.node_id=o.node_id"),
        QStringLiteral("order by 2")});
    // Column 5 is ISOWN, so registers of the organisation's own node come first, then the rest by
    // pharmacy and register name. A column inserted before ISOWN would change the sorting
    // unnoticed.
    qrPoses = NewDicQuery(this, QStringLiteral("qrPoses"), {
        QStringLiteral("select p.node_id, p.node_name, p.ROOT_ID, n.NODE_NAME as ROOT_NAME,"),
        QStringLiteral("iif(o.NODE_ID=p.ROOT_ID, 1, 0) as ISOWN"),
        QStringLiteral("from nodes p"),
        QStringLiteral("left outer join NODES n on n.NODE_ID=p.ROOT_ID"),
        QStringLiteral("left outer join ORGANIZATION o on 1=1"),
        QStringLiteral("where p.iskkm=1"),
        QStringLiteral("order by 5 desc, n.NODE_NAME, p.NODE_NAME")});
    // OWN is a boolean in column 3, and descending order puts the departments of the own node on
    // top. Rows marked SHOWONLY and finished departments are left out.
    qrUDepsFull = NewDicQuery(this, QStringLiteral("qrUDepsFull"), {
        QStringLiteral("select d.DEP_ID, d.DEP_NAME, o.NODE_ID=d.NODE_ID as OWN"),
        QStringLiteral("from USERDEPS_V ud, DEPARTMENT d, ORGANIZATION o"),
        QStringLiteral("where d.DEP_ID=ud.DEP_ID and ud.SHOWONLY=0"),
        QStringLiteral("and d.FINISHED=0"),
        QStringLiteral("order by 3 desc,  2")});
    // Narrower by node than qrUDepsFull, taking only the own node and KM_SNODE_ID, but it does not
    // look at SHOWONLY, so a department may appear here and not there.
    qrUDepsPartialOwn = NewDicQuery(this, QStringLiteral("qrUDepsPartialOwn"), {
        QStringLiteral("select d.DEP_ID, d.DEP_NAME"),
        QStringLiteral("from USERDEPS_V ud, DEPARTMENT d, ORGANIZATION o"),
        QStringLiteral("where d.DEP_ID=ud.DEP_ID and d.NODE_ID in (o.NODE_ID, o.KM_SNODE_ID)"),
        QStringLiteral("and d.FINISHED=0"),
        QStringLiteral("order by 2")});
    // list() without grouping returns one row even when nothing matches, and its value is then
    // NULL. ListOf depends on this for the three list queries.
    qrListDeps = NewDicQuery(this, QStringLiteral("qrListDeps"), {
        QStringLiteral("select list(dep_id)"), QStringLiteral("from PR_GET_DEPLIST_DEPS(:LID, :DEP_RIGHT)")});
    // Several departments can belong to one node, hence the distinct: departments of nodes 5, 5
    // and 8 give two ids, not three.
    qrListNodes = NewDicQuery(this, QStringLiteral("qrListNodes"), {
        QStringLiteral("select list(distinct d.node_id)"),
        QStringLiteral("from PR_GET_DEPLIST_DEPS(:LID, :DEP_RIGHT) p"),
        QStringLiteral("left outer join department d on d.DEP_ID=p.DEP_ID")});
    qrListFirms = NewDicQuery(this, QStringLiteral("qrListFirms"), {
        QStringLiteral("select list(distinct d.FIRM_ID)"),
        QStringLiteral("from PR_GET_DEPLIST_DEPS(:LID, :DEP_RIGHT) p"),
        QStringLiteral("left outer join department d on d.DEP_ID=p.DEP_ID"),
        QStringLiteral("where not d.FIRM_ID is null")});

    qrTaxSystems = new TMemTable(this);
    qrTaxSystems->setObjectName(QStringLiteral("qrTaxSystems"));
    qrTaxSystems->AddField(QStringLiteral("ID"), ftInteger);
    qrTaxSystems->AddField(QStringLiteral("NAME"), ftString, 40);

    // Without a connection the queries exist but stay closed, and nothing is captioned or
    // attached. The getters for a single department then return their empty values, because
    // FindDep tests Active first.
    if (!dmConnect || !dmConnect->Connected())
        return;
    // qrFirmInfo, qrPostPersons and the three list queries are missing here because they need
    // parameter values before they can open.
    for (TDataSet* ds : {static_cast<TDataSet*>(qrDeps), static_cast<TDataSet*>(qrNodes),
                         static_cast<TDataSet*>(qrPredInfo), static_cast<TDataSet*>(qrPostList),
                         static_cast<TDataSet*>(qrPlaces), static_cast<TDataSet*>(qrPoses),
                         static_cast<TDataSet*>(qrUDepsFull), static_cast<TDataSet*>(qrUDepsPartialOwn)})
        ds->Open();
    qrTaxSystems->Open();
    // The ids are powers of two, so each one occupies its own bit.
    const std::pair<int, const char*> taxes[] = {{1, "ОСН"}, {2, "УСН доход"}, {4, "УСН доход-расход"},
                                                 {8, "ЕНВД"}, {16, "ЕСН"}, {32, "Патент"}};
    for (const auto& [id, name] : taxes)
        qrTaxSystems->AppendRecord({id, QString::fromUtf8(name)});
    // Appending moves the cursor, so it is put back on the record with ID 1.
    qrTaxSystems->First();
    // Preparing makes the fields known without a dep_id value, which the captions set below need.
    // SetDisplayLabels skips fields it cannot find.
    qrFirmInfo->Prepare();
    const std::initializer_list<TFieldLabel> deps = {{"DEP_ID", "Код"}, {"DEP_NAME", "Отдел"}, {"NODE_ID", "Узел"}};
    SetDisplayLabels(qrDeps, deps);
    const std::initializer_list<TFieldLabel> pred = {
        {"PRED_ID", "Код компании"}, {"NODE_ID", "Код аптеки"}, {"PRED_NAME", "Название компании"},
        {"NODE_NAME", "Аптека"}, {"FULL_NAME", "Полное название компании"}, {"INN", "ИНН"}, {"KPP", "КПП"},
        {"OKPO", "ОКПО"}, {"OKONH", "ОКОНХ"}, {"OKUD", "ОКУД"}, {"UADDR", "Юридический адрес"},
        {"FADDR", "Фактический адрес"}, {"CONTACT", "Контакты"}, {"DOPINFO", "Дополнительная информация"},
        {"BANK", "Банк"}, {"BANK_BIK", "БИК"}, {"BANK_RS", "Расчетный счет"}, {"BANK_KS", "Корр счет"},
        {"PNDS", "Плательщик НДС"}};
    SetDisplayLabels(qrPredInfo, pred);
    const std::initializer_list<TFieldLabel> firm = {
        {"FIRM_ID", "Код компании"}, {"FIRM_NAME", "Название компании"}, {"FULL_NAME", "Полное название"},
        {"INN", "ИНН"}, {"KPP", "КПП"}, {"OKPO", "ОКПО"}, {"OKONH", "ОКОНХ"}, {"OKUD", "ОКУД"},
        {"UADDR", "Юридический адрес"}, {"FADDR", "Фактический адрес"}, {"CONTACT", "Контакты"},
        {"BANK", "Банк"}, {"BANK_BIK", "БИК"}, {"BANK_RS", "Расчетный счет"}, {"BANK_KS", "Корр счет"},
        {"DOPINFO", "Доп инфо"}};
    SetDisplayLabels(qrFirmInfo, firm);
    const std::initializer_list<TFieldLabel> poses = {
        {"NODE_ID", "Код кассы"}, {"NODE_NAME", "Касса"}, {"ROOT_ID", "Код аптеки"}, {"ROOT_NAME", "Аптека"}};
    SetDisplayLabels(qrPoses, poses);


    // AddRef ignores an id that is not registered yet. Without the attachment, refreshing the
    // dictionary after an edit would leave these lists with old rows.
    DicList()->AddRef(dcDep, qrDeps);
    DicList()->AddRef(dcNode, qrNodes);
    DicList()->AddRef(dcPlace, qrPlaces);
}

TdmDeps::~TdmDeps()
{
    // A second instance going away must not clear the pointer to the first. The registry lets go
    // of the datasets through their destroyed signal, so they are not detached here.
    if (dmDeps == this)
        dmDeps = nullptr;
}

// Leaves qrDeps on the wanted department when it returns true, and the getters read their field
// from that row straight afterwards.
bool TdmDeps::FindDep(int depID)
{
    if (!qrDeps->Active())
        return false;
    // Repeated questions about the same department are answered from the current row without a
    // search. The IsNull test keeps a NULL id from being read as a number and matched.
    if (!qrDeps->IsEmpty() && !qrDeps->FBN(u"DEP_ID")->IsNull() && qrDeps->FBN(u"DEP_ID")->AsInteger() == depID)
        return true;
    return qrDeps->Locate(QStringLiteral("DEP_ID"), depID);
}

QString TdmDeps::GetDepName(int depID)
{
    return FindDep(depID) ? qrDeps->FBN(u"DEP_NAME")->AsString() : QString();
}

bool TdmDeps::GetDepPayNDS(int depID)
{
    return FindDep(depID) && qrDeps->FBN(u"PNDS")->AsBoolean();
}

int TdmDeps::GetDepTaxSystem(int depID)
{
    return FindDep(depID) ? qrDeps->FBN(u"TAX_SYSTEM")->AsInteger() : 0;
}

// The values follow the order of :LID and :DEP_RIGHT in the SQL. The result is copied out before
// Close, since the row is gone after it. Departments 3 and 7 give "3,7"; a NULL or empty list
// gives the caller's substitute.
QString TdmDeps::ListOf(TIBCQueryEx* q, const QString& lid, TUserRight userRight, const QString& empty)
{
    q->Close();
    q->OpenWP({lid, int(userRight)});
    QString result;
    if (!q->IsEmpty() && !q->Fields(0)->IsNull())
        result = q->Fields(0)->AsString();
    q->Close();
    return result.isEmpty() ? empty : result;
}

QString TdmDeps::GetListDeps(const QString& lid, TUserRight userRight, const QString& empty)
{
    return ListOf(qrListDeps, lid, userRight, empty);
}

QString TdmDeps::GetListNodes(const QString& lid, TUserRight userRight, const QString& empty)
{
    return ListOf(qrListNodes, lid, userRight, empty);
}

QString TdmDeps::GetListFirms(const QString& lid, TUserRight userRight, const QString& empty)
{
    return ListOf(qrListFirms, lid, userRight, empty);
}

QString TdmDeps::GetPostPersons(const QString& postName, int depID)
{
    qrPostPersons->Close();
    qrPostPersons->OpenWP({postName, depID});
    QStringList persons;
    for (qrPostPersons->First(); !qrPostPersons->Eof(); qrPostPersons->Next())
        persons << qrPostPersons->FBN(u"FIO")->AsString();
    qrPostPersons->Close();
    // The separator stands only between names, so one person gives a line without CR LF and no
    // person gives an empty string.
    return persons.join(QStringLiteral("\r\n"));
}

} // namespace kel::pos
