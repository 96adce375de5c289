/*
 * Searches the chain's stock by goods name and pharmacy, either in the NET_STOCK snapshot or, when
 * glIsOffice is set, in the live stock tables. Both statements return the same column names, so
 * one set of fields, columns and print forms serves both. The search text lives in Params; each
 * opening of qrMain passes through BeforeOpenMain, which turns the text and the chosen pharmacies
 * into macros, prepares the statement and binds the pattern. FormCreate picks the statement, so it
 * has to run before the first opening.
 */
#include "NetStock.h"

#include "DepList.h"
#include "GoodsProcs.h"
#include "ListColumns.h"

#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "clock/Clock.h"
#include "foundation/MoneyFunc.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/logon/ParamDM.h"
#include "sale/PosDM.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"
#include "uiframework/highlight/UiGuard.h"
#include "uiframework/printforms/PrintManager.h"
#include "uiframework/props/PropsDM.h"
#include "uiframework/report/KelReport.h"
#include "uiframework/report/ReportDataSet.h"
#include "uiframework/reportwin/GridWindowParts.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>

namespace kel::pos {

namespace {

constexpr TColor kExpiredBack = 0xDFDFFF;          // $00DFDFFF
constexpr TColor kInfoBack = TColor(0xFF000018);   // clInfoBk

// The snapshot of the chain's pharmacies.
QStringList SnapshotSQL()
{
    // The factor 1e0 forces a fractional division: 5 parts with a divisor of 10 give 0.500, where
    // integers would give 0. A retail price of 120 over a purchase price of 100 gives a FACT_RATE
    // of 20.00, and a zero purchase price gives null. Each macro stands for a whole condition with
    // its leading "and", so an empty one leaves a valid statement.
    return {QStringLiteral("select  ns.NODE_ID, p.FADDR, p.CONTACT, ns.IID, "),
            QStringLiteral("  md.MED_ID, md.MED_NAME, md.VENDOR_ID, md.COUNTRY_ID, md.KIND_ID, md.INTER_ID, md.PHARM_ID,"),
            QStringLiteral("  md.DISTRIBUTOR_ID, md.BRAND_ID, md.TK_ID,"),
            QStringLiteral("  ns.SUPPLIER_ID, ns.SUPPLYDATE, ns.SUPPLYQTTY,"),
            QStringLiteral("  ns.QTTY, ns.DIVISOR,"),
            QStringLiteral("  CAST(ns.QTTY*1e0/ns.DIVISOR as NUMERIC(15,3)) as FLOATQTTY,"),
            QStringLiteral("  ns.RPRICE, ns.SPRICE, ns.SALLPRICE,"),
            QStringLiteral("  ns.STOCKDATE, ns.VALID_DATE,"),
            QStringLiteral("  ns.RPRICE-ns.SALLPRICE as RATESUM,"),
            QStringLiteral("  cast((ns.RPRICE-ns.SALLPRICE)*1e2/nullif(ns.SALLPRICE, 0) as numeric(15,2)) as FACT_RATE"),
            QStringLiteral("from NET_STOCK ns, medicine md, PARTNERS p "),
            QStringLiteral("where  md.MED_ID=ns.MED_ID and p.PARTNER_ID=ns.NODE_ID"),
            QStringLiteral("  &NODES"),
            QStringLiteral("  &MEDFILTER"),
            QStringLiteral("  &UFILTER"),
            QStringLiteral("order by md.MED_NAME")};
}

// The live stock of every node's departments, the same columns; its conditions use its own
// aliases (st, dp), so nothing of the snapshot's text is rewritten for it.
QStringList LiveStockSQL()
{
    // Works on departments, so a pharmacy with several of them can return the same party more than
    // once. SUPPLYQTTY is turned into packs here, 30 parts with a divisor of 10 becoming 3.000,
    // while the snapshot's value is taken as stored. Column names must stay equal to the
    // snapshot's, since the grid and the lookups are set up once for both.
    return {QStringLiteral("select  dp.NODE_ID, np.FADDR, np.CONTACT, st.IID, "),
            QStringLiteral("  md.MED_ID, md.MED_NAME, md.VENDOR_ID, md.COUNTRY_ID, md.KIND_ID, md.INTER_ID, md.PHARM_ID,"),
            QStringLiteral("  md.DISTRIBUTOR_ID, md.BRAND_ID, md.TK_ID,"),
            QStringLiteral("  p.PARTNER_ID as SUPPLIER_ID, i.PART_CLOSEDATE as SUPPLYDATE,"),
            QStringLiteral("  cast(i.QTTY*1e0/i.DIVISOR as numeric(15, 3)) as SUPPLYQTTY,"),
            QStringLiteral("  st.QTTY, i.DIVISOR,"),
            QStringLiteral("  CAST(st.QTTY*1e0/i.DIVISOR as NUMERIC(15,3)) as FLOATQTTY,"),
            QStringLiteral("  i.RPRICE, i.SPRICE, i.SALLPRICE,"),
            QStringLiteral("  st.STOCKDATE, i.VALID_DATE,"),
            QStringLiteral("  i.RPRICE-i.SALLPRICE as RATESUM,"),
            QStringLiteral("  cast((i.RPRICE-i.SALLPRICE)*1e2/nullif(i.SALLPRICE, 0) as numeric(15,2)) as FACT_RATE"),
            QStringLiteral("from STOCK st, items i, parties p, medicine md, PARTNERS np, DEPARTMENT dp"),
            QStringLiteral("where  md.MED_ID=st.MED_ID and st.QTTY>0"),
            QStringLiteral("  and i.IID=st.IID and p.PART_ID=i.PART_ID"),
            QStringLiteral("  and dp.DEP_ID=st.DEP_ID and np.PARTNER_ID=dp.NODE_ID"),
            QStringLiteral("  &NODES"),
            QStringLiteral("  &MEDFILTER"),
            QStringLiteral("  &UFILTER"),
            QStringLiteral("order by md.MED_NAME")};
}

// Names the bound parameter; the filter text and the binding in BeforeOpenMain both use it and
// have to agree.
const QString kMedLike = QStringLiteral("MED_LIKE");

} // namespace

// Builds a pattern in which the words must occur in the typed order with anything between them:
// "Мазь 10%" becomes "%мазь%10\%%". Text without words gives an empty string, which the caller
// takes as nothing to bind.
QString TfrmNetStock::MedNamePattern(const QString& text)
{
    const QStringList words = text.toLower().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    QString pattern = QStringLiteral("%");
    for (QString w : words) {
        // The backslash is doubled first. Done last, it would also double the backslashes just put
        // before "%" and "_", and those two would act as wildcards again.
        w.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%")).replace(u'_', QStringLiteral("\\_"));
        pattern += w + u'%';
    }
    return pattern;
}

QStringList TfrmNetStock::CheckedNodes(const QString& nodesList)
{
    QStringList nodes;
    // An empty result means no restriction by pharmacy. The word "null" counts only as the whole
    // text; among numbers it fails like any other word.
    if (nodesList.trimmed().compare(QStringLiteral("null"), Qt::CaseInsensitive) == 0)
        return nodes;
    // Only numbers go into the statement: each entry is read as one and written again.
    for (const QString& part : nodesList.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int node = part.trimmed().toInt(&ok);
        // " 7,012" gives "7" and "12". Entries of no length are skipped, but one made only of
        // spaces is not a number and stops the opening with this message.
        if (!ok)
            throw Exception(QStringLiteral("Неверный код аптеки в списке аптек: \"%1\"").arg(part.trimmed()));
        nodes << QString::number(node);
    }
    return nodes;
}

TfrmNetStock::TfrmNetStock(QWidget* owner) : TfrmReport(owner)
{
    setObjectName(QStringLiteral("frmNetStock"));
    setWindowTitle(QStringLiteral("Запасы аптек сети"));
    PrintMan->SetFolder(QStringLiteral("Отчеты\\Запасы аптек сети"));

    Params->AddField(QStringLiteral("MED_NAME"), ftString, 120)->SetDisplayLabel(QStringLiteral("Товар"));

    qrMain->SetSQL(SnapshotSQL());
    qrMain->SetReadOnly(true);
    // Serves as a holder of the live statement: FormCreate copies its text into qrMain, and this
    // query is not opened here.
    qrStockCO = new TIBCQuery(this);
    qrStockCO->setObjectName(QStringLiteral("qrStockCO"));
    UseMainConnection(qrStockCO);
    qrStockCO->SetSQL(LiveStockSQL());
    qrStockCO->SetReadOnly(true);
    // Until BeforeOpenMain sets the real filters, the condition on a null med_id matches nothing,
    // because the same column is joined to medicine. An opening without a filter would read the
    // whole chain's stock. The live statement has no alias ns, so its filter is replaced right
    // after the loop.
    for (TIBCQuery* q : {qrMain, qrStockCO}) {
        q->SetMacro(QStringLiteral("NODES"), QString());
        q->SetMacro(QStringLiteral("MEDFILTER"), QStringLiteral("and ns.med_id is null"));
    }
    qrStockCO->SetMacro(QStringLiteral("MEDFILTER"), QStringLiteral("and st.med_id is null"));

    // These fields must exist before the columns are described below, where a mixed-case name
    // without a field is left out. A dictionary module that is not loaded therefore costs only its
    // own columns.
    AddLookupIfLoaded(qrMain, "NodeName", 100, dmDeps ? dmDeps->qrNodes : nullptr, "NODE_ID", "NODE_NAME", "NODE_ID");
    AddLookupIfLoaded(qrMain, "FirmName", 100, dmDeps ? dmDeps->qrNodes : nullptr, "NODE_ID", "FIRM_NAME", "NODE_ID");
    AddLookupIfLoaded(qrMain, "VendorName", 60, dmMed ? dmMed->qrVendor : nullptr, "VENDOR_ID", "VENDOR_NAME", "VENDOR_ID");
    AddLookupIfLoaded(qrMain, "CountryName", 30, dmMed ? dmMed->qrCountry : nullptr, "COUNTRY_ID", "COUNTRY_NAME",
                      "COUNTRY_ID");
    AddLookupIfLoaded(qrMain, "KindName", 100, dmMed ? dmMed->qrMedKind : nullptr, "KIND_ID", "KIND_NAME", "KIND_ID");
    AddLookupIfLoaded(qrMain, "PharmName", 100, dmMed ? dmMed->qrPharmgroup : nullptr, "PHARM_ID", "PHARM_NAME",
                      "PHARM_ID");
    AddLookupIfLoaded(qrMain, "InterName", 100, dmMed ? dmMed->qrMNN : nullptr, "INTER_ID", "INTER_NAME", "INTER_ID");
    AddLookupIfLoaded(qrMain, "DistribName", 100, dmMed ? dmMed->qrDistrib : nullptr, "DISTRIBUTOR_ID",
                      "DISTRIBUTOR_NAME", "DISTRIBUTOR_ID");
    AddLookupIfLoaded(qrMain, "BrandName", 100, dmMed ? dmMed->qrBrand : nullptr, "BRAND_ID", "BRAND_NAME", "BRAND_ID");
    AddLookupIfLoaded(qrMain, "TradeKindName", 200, dmMed ? dmMed->qrTradeKindLeaf : nullptr, "TK_ID", "TK_NAME", "TK_ID");
    // Here the two key names differ: the row's SUPPLIER_ID is looked up as PARTNER_ID in the
    // dictionary.
    AddLookupIfLoaded(qrMain, "SupplierName", 250, dmPartners ? dmPartners->qrSuppliers : nullptr, "PARTNER_ID",
                      "PARTNER_NAME", "SUPPLIER_ID");
    // FLOATQTTY and QTTY share one title. The first is the quantity as a decimal number of packs
    // and is shown; the second is the count of parts and starts hidden.
    AddDesignedColumns(Grid()->Columns(), qrMain, {
        {"NodeName", "Аптека", true},
        {"FADDR", "Адрес аптеки", false},
        {"CONTACT", "Контакты", false},
        {"FirmName", "Юр. лицо", false},
        {"IID", "Штрих-код", false},
        {"NODE_ID", "Код аптеки", false},
        {"MED_ID", "Код товара", false},
        {"MED_NAME", "Товар", true},
        {"VendorName", "Производитель", true},
        {"CountryName", "Страна", false},
        {"KindName", "Вид товара", false},
        {"PharmName", "Фарм группа", false},
        {"InterName", "МНН", false},
        {"DistribName", "Представительство", false},
        {"BrandName", "Брэнд", false},
        {"TradeKindName", "Потребительская категория", false},
        {"SupplierName", "Поставщик", false},
        {"SUPPLYDATE", "Дата поставки", false},
        {"SUPPLYQTTY", "Кол-во поставки", false},
        {"STOCKDATE", "Дата изменения запасов", false},
        {"FLOATQTTY", "Кол-во", true},
        {"QTTY", "Кол-во", false},
        {"DIVISOR", "Делитель", false},
        {"RPRICE", "Цена|розничная", true},
        {"SPRICE", "Цена|закупки без НДС", false},
        {"SALLPRICE", "Цена|закупки с НДС", false},
        {"RATESUM", "Наценка руб", false},
        {"FACT_RATE", "Наценка %", false},
        {"VALID_DATE", "Срок годности", true},
    });
    qrMain->BeforeOpen = [this](TDataSet&) { BeforeOpenMain(); };
    // After an opening the cashier goes on in the list.
    qrMain->AfterOpen = [this](TDataSet&) {
        if (isVisible())
            Grid()->View()->setFocus();
    };

    // ---- parameters: the goods name and the pharmacies
    auto* lay = new QHBoxLayout(plParams);
    edMedName = new TDBEditEh(plParams);
    edMedName->setObjectName(QStringLiteral("edMedName"));
    edMedName->SetDataSource(dsParams);
    edMedName->SetDataField(QStringLiteral("MED_NAME"));
    edMedName->SetWriteAtOnce(true);
    edMedName->setToolTip(QStringLiteral("* Все товары"));
    edMedName->setPlaceholderText(QStringLiteral("* Все товары"));
    edMedName->setMinimumWidth(300);
    edMedName->ControlLabel()->SetCaption(QStringLiteral("Товар"));
    edMedName->ControlLabel()->SetVisible(true);
    edMedName->installEventFilter(this);
    lay->addWidget(edMedName->ControlLabel()->Label());
    lay->addWidget(edMedName);
    frDepList = new TfrDepList(this, QStringLiteral("frDepList"));
    frDepList->setParent(plParams);
    frDepList->SetKinds(QStringLiteral("N"));
    frDepList->SetDepRight(urNone);
    frDepList->lbDepList->setText(QStringLiteral("Аптеки"));
    lay->addWidget(frDepList);
    lay->addStretch(1);

    actQuit = new QAction(QStringLiteral("Выход"), this);
    actQuit->setObjectName(QStringLiteral("actQuit"));
    actQuit->setShortcut(QKeySequence(Qt::Key_Escape));
    actQuit->setShortcutContext(Qt::WindowShortcut);
    // Escape acts only during ShowModal, which enables the action; its handler just sets the modal
    // result and would not close a window shown in another way.
    actQuit->setEnabled(false);
    addAction(actQuit);
    MainToolBar->addAction(actQuit);
    connect(actQuit, &QAction::triggered, this, [this] { FModal.SetResult(this, mrOk); });

    // ---- status bar, highlighting
    sbSupplier = new QLabel(StatusBar);
    sbSupplier->setObjectName(QStringLiteral("sbSupplier"));
    StatusBar->addWidget(sbSupplier, 1);
    // This handler has to call the frame's own timer work itself; the supplier label follows once
    // that is done.
    frGrid->OnGridTimer = [this] {
        frGrid->GridTimerTimer();
        UpdateStatusBar();
    };
    TPaintGrid* paint = frGrid->PaintGrid;
    // The default items carry colours, while the list of all items offers the same two without
    // them. The ids "EXPIRED" and "SHORT" must match the ones tested in EventItemTrue.
    paint->OnPopulateDefItems = [](TPaintGrid& g, TPaintItemList& items) {
        items.Add(TEventItem::CreateDef(&g, QStringLiteral("Истекщий срок годности"), QStringLiteral("EXPIRED")))
            ->SetBackColor(kExpiredBack);
        items.Add(TEventItem::CreateDef(&g, QStringLiteral("Короткий срок годности"), QStringLiteral("SHORT")))
            ->SetBackColor(kInfoBack);
    };
    paint->OnPopulateAllItems = [](TPaintGrid& g, TPaintItemList& items) {
        items.Add(TEventItem::CreateDef(&g, QStringLiteral("Истекщий срок годности"), QStringLiteral("EXPIRED")));
        items.Add(TEventItem::CreateDef(&g, QStringLiteral("Короткий срок годности"), QStringLiteral("SHORT")));
    };
    paint->OnEventItem = [this](TPaintGrid&, const QString& id, bool& isTrue) { isTrue = EventItemTrue(id); };

    // ---- the departments module's two datasets for the print forms
    psFirmInfo = new TKelReportDataSet(this);
    psFirmInfo->setObjectName(QStringLiteral("ЮЛ"));
    psFirmInfo->SetUserName(QStringLiteral("Юр лицо"));
    psPredInfo = new TKelReportDataSet(this);
    psPredInfo->setObjectName(QStringLiteral("АП"));
    psPredInfo->SetUserName(QStringLiteral("Атрибуты предприятия"));
    if (dmDeps) {
        psFirmInfo->SetDataSet(dmDeps->qrFirmInfo);
        psPredInfo->SetDataSet(dmDeps->qrPredInfo);
    }
    // The source datasets belong to the departments module, so the report is told not to close
    // them; PrintManBeforePrint opens them.
    psFirmInfo->SetCloseDataSource(false);
    psPredInfo->SetCloseDataSource(false);
    Report->AddDataSet(psFirmInfo);
    Report->AddDataSet(psPredInfo);
}

TfrmNetStock::~TfrmNetStock() = default;

void TfrmNetStock::FormCreate()
{
    TfrmReport::FormCreate();
    // The goods name is typed anew each time.
    if (Params->Active()) {
        // A field can be changed only in an edit state, and Edit is called only if the record is
        // not in one already.
        if (Params->State() != dsEdit && Params->State() != dsInsert)
            Params->Edit();
        Params->FBN(u"MED_NAME")->Clear();
    }
    frDepList->Load(Storage());
    // The flag is copied once, so the statement chosen here and the aliases BeforeOpenMain writes
    // into its filters stay in agreement for the window's whole life.
    FOffice = glIsOffice;
    if (FOffice)
        qrMain->SetSQL(qrStockCO->SQL());
}

void TfrmNetStock::SetSearchText(const QString& text)
{
    // Must come before the text is set: FormCreate clears MED_NAME and would wipe a text stored
    // earlier.
    EnsureCreated();
    if (!Params->Active())
        Params->Open();
    if (Params->State() != dsEdit && Params->State() != dsInsert)
        Params->Edit();
    Params->FBN(u"MED_NAME")->SetAsString(text);
}

void TfrmNetStock::BeforeOpenMain()
{
    // Finishes a pending edit, so that the name read next is the one just typed.
    if (Params->Active())
        Params->CheckBrowseMode();
    const QString name = Params->Active() ? Params->FBN(u"MED_NAME")->AsString().trimmed() : QString();
    // The filters are written with the aliases of the statement in use: stock is st and the
    // pharmacy dp in the live one, and both are ns in the snapshot.
    const QString stock = FOffice ? QStringLiteral("st") : QStringLiteral("ns");
    const QString node = FOffice ? QStringLiteral("dp") : QStringLiteral("ns");

    QString medFilter;
    QString pattern;
    // An empty name, or one of spaces only, selects no rows, so nobody reads the whole chain by
    // accident. A single "*" leaves the filter empty and selects all goods. Anything else is
    // matched by pattern, "мазь 10" becoming "%мазь%10%".
    if (name.isEmpty())
        medFilter = QStringLiteral("and %1.med_id is null").arg(stock);
    else if (name != u"*") {
        // The typed words go in as one bound pattern, never into the statement's text.
        pattern = MedNamePattern(name);
        // The column is lowered because the pattern is already in lower case, and the escape
        // clause gives the pattern's backslashes their meaning.
        medFilter = QStringLiteral(" and lower(md.med_name) like :%1 escape '\\'").arg(kMedLike);
    }
    // A list of "3,5" becomes "and ns.node_id in (3,5)", and an empty list adds no condition. A
    // bad entry throws here, before a macro is changed, so the query keeps its previous filters.
    const QStringList nodes = CheckedNodes(frDepList->GetNodesList(false));
    const QString nodesFilter =
        nodes.isEmpty() ? QString() : QStringLiteral("and %1.node_id in (%2)").arg(node, nodes.join(u','));

    qrMain->SetMacro(QStringLiteral("MEDFILTER"), medFilter);
    qrMain->SetMacro(QStringLiteral("NODES"), nodesFilter);
    // The parameter is part of the statement only once the macro text is in place, so the macros
    // come first, then Prepare, then the binding. For an empty name or "*" the text has no such
    // parameter, and the binding is skipped.
    qrMain->Prepare();
    if (!pattern.isEmpty())
        qrMain->ParamByName(kMedLike)->SetAsString(pattern);
    ApplyFieldFormats();
}

// Runs at every opening, so the field labels follow the grid's current titles. Fields are looked
// up softly throughout, as a column's field may not be there.
void TfrmNetStock::ApplyFieldFormats()
{
    const std::pair<const char*, const char*> formats[] = {
        {"SUPPLYQTTY", "#0.###"},         {"STOCKDATE", "dd.mm.yyyy hh:nn"}, {"FLOATQTTY", "#,##0.###"},
        {"RPRICE", "#,##0.00"},          {"SPRICE", "#,##0.00##"},          {"SALLPRICE", "#,##0.00##"},
        {"RATESUM", "#,##0.00"},         {"FACT_RATE", "#,##0.00"},
    };
    // The print forms name the columns by their titles.
    for (TGridColumn* c : Grid()->Columns().InPlaceOrder())
        if (TField* f = qrMain->FindField(c->FieldName()))
            f->SetDisplayLabel(c->Title());
    // Purchase prices keep up to four decimals: 12.5 shows as 12.50 and 12.3456 in full, while the
    // retail price is always rounded to two.
    for (const auto& [name, format] : formats)
        if (TField* f = qrMain->FindField(QString::fromLatin1(name)))
            f->SetDisplayFormat(QString::fromLatin1(format));
    // The integer quantity in parts shows as packs and parts of its divisor.
    if (TField* q = qrMain->FindField(u"QTTY"))
        q->OnGetText = [](TField& f, QString& text, bool) {
            text = FieldQttyGetText(f.Value(), f.DataSet()->FBN(u"DIVISOR")->Value());
        };
}

void TfrmNetStock::FormShow()
{
    TfrmReport::FormShow();
    edMedName->setFocus();
}

int TfrmNetStock::ShowModal()
{
    EnsureCreated();
    actQuit->setEnabled(true);
    const int result = FModal.Run(this);
    return result;
}

void TfrmNetStock::closeEvent(QCloseEvent* e)
{
    TfrmReport::closeEvent(e);
    FModal.Closed(e);
    // A refused close leaves the window up, so Escape has to go on working.
    if (e->isAccepted())
        actQuit->setEnabled(false);
}

bool TfrmNetStock::eventFilter(QObject* o, QEvent* e)
{
    if (o == edMedName && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Both the main Enter key and the one on the keypad start the search, and the event is
        // taken so that the editor does not handle it as well.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            RunUiAction([this] { RefreshRep(); });
            return true;
        }
    }
    return TfrmReport::eventFilter(o, e);
}

void TfrmNetStock::UpdateStatusBar()
{
    const bool row = qrMain->Active() && !qrMain->IsEmpty();
    // Without a current row the label is cleared, or it would keep the supplier of the row shown
    // before.
    if (!row) {
        sbSupplier->clear();
        return;
    }
    const TField* supplier = qrMain->FindField(u"SupplierName");
    const TField* date = qrMain->FindField(u"SUPPLYDATE");
    // Either field may be absent, for example the supplier when its dictionary was not loaded; the
    // other part is still shown.
    sbSupplier->setText((supplier ? supplier->DisplayText() : QString()) + u' '
                        + (date ? date->DisplayText() : QString()));
}

bool TfrmNetStock::EventItemTrue(const QString& itemID)
{
    // A row without an expiry date gets neither highlight.
    if (!qrMain->Active() || qrMain->IsEmpty())
        return false;
    const TField* valid = qrMain->FindField(u"VALID_DATE");
    if (!valid || valid->IsNull())
        return false;
    const QDate today = kel::Now().date();
    const QDate validDate = valid->AsDate();
    if (itemID == u"EXPIRED")
        return today > validDate;
    if (itemID == u"SHORT") {
        const int medID = qrMain->FBN(u"MED_ID")->AsInteger();
        // The limit for this goods item comes from dmProps, else the general one from glParams,
        // else 0. With 30 days, goods expiring in 29 days are short-dated and those expiring in
        // exactly 30 are not. Unless the limit is negative, expired goods meet this condition too,
        // so both items can be true for one row.
        const int days = dmProps ? dmProps->ShortValidDays(medID) : (glParams ? glParams->ShortValidDate() : 0);
        return today.addDays(days) > validDate;
    }
    return false;
}

void TfrmNetStock::PrintManBeforePrint(TPrintManager& sender, int reportIndex, bool inDesigner)
{
    TfrmReport::PrintManBeforePrint(sender, reportIndex, inDesigner);
    // The legal entity is the one of the register's department.
    if (dmDeps) {
        TIBCQueryEx* firm = dmDeps->qrFirmInfo;
        // The query is closed before its parameter changes, so each print reads the legal entity
        // of the current department, or of department 0 without dmPos. The enterprise attributes
        // take no parameter here and are opened only if they are not open yet.
        firm->Close();
        firm->ParamByName(u"dep_id")->SetValue(dmPos ? dmPos->DefDep() : 0);
        firm->Open();
        if (!dmDeps->qrPredInfo->Active())
            dmDeps->qrPredInfo->Open();
    }
}

void SetNetStockProcs()
{
    // The owner passed by the caller is not used. The text is set before ShowModal, which returns
    // only when the modal loop has ended.
    NetStockProc = [](QWidget*, const QString& searchText) {
        auto* w = CreateForm<TfrmNetStock>();
        w->SetSearchText(searchText);
        w->ShowModal();
    };
    // The same window is registered as a report as well, and on that path no search text is handed
    // over from here.
    TfrmReport::RegistryMMRep<TfrmNetStock>(QStringLiteral("Запасы аптек сети"), QStringLiteral("Запасы"),
                                           tskNetStockRep, 8);
}

} // namespace kel::pos
