/*
 * Searches the goods catalogue on the server, records shortage entries and returns the party of a
 * chosen substitute. The typed text goes from the grid's search to BeforeOpenMain, which turns it
 * into the query's condition at every opening. A shortage entry is typed into the current row,
 * passed to a stored procedure and then taken back from the row. A substitute arrives through
 * AltChoice, which keeps its party and ends the modal loop, and Exec then reads it. Department and
 * search text have to be set before the window is shown.
 */
#include "Deficit.h"

#include "ListColumns.h"

#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/MedDM.h"
#include "sale/PosDM.h"
#include "uiframework/dbctrls/DBComboBoxEh.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/docking/DfBase.h"
#include "uiframework/docking/DockingHolder.h"
#include "uiframework/highlight/PaintColors.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"
#include "uiframework/highlight/UiGuard.h"
#include "uiframework/printforms/PrintManager.h"
#include "uiframework/reportwin/GridWindowParts.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <memory>

namespace kel::pos {

namespace {

const QString kUpSell = QStringLiteral("TdfUpSell");
// Stands in for the search condition when there is nothing to search for. Goods with an id never
// meet it, so the query opens without reading the whole catalogue.
const QString kFilterNone = QStringLiteral("md.med_id is null");

} // namespace

TfrmDeficit::TfrmDeficit(QWidget* owner) : TfrmReport(owner)
{
    setObjectName(QStringLiteral("frmDeficit"));
    setWindowTitle(QStringLiteral("Все товары"));
    PrintMan->SetFolder(QStringLiteral("Касса\\Все товары"));

    // The entry columns are edited in memory only: what the entry dialog posts stays in the
    // update cache, which is never applied and is taken back after every entry.
    qrMain->Options().SetFieldsReadOnly = false;
    qrMain->SetCachedUpdates(true);
    // The outer joins keep goods that have no stock. Their quantity becomes 0 and their price
    // falls back from the lowest party price to the one the procedure gives. The factor 1e0 forces
    // a fractional division: 25 units with a divisor of 10 show as 2.500, not 2. QTTY and comment
    // are selected as nulls only to give the entry dialog fields to fill.
    qrMain->SetSQL(QStringList{
        QStringLiteral("select md.MED_ID, md.MED_NAME, md.VENDOR_ID, md.COUNTRY_ID, md.TK_ID, md.INTER_ID,"),
        QStringLiteral("  l.PART_CLOSEDATE as last_supply_date,"),
        QStringLiteral("  coalesce(min(i.RPRICE), min(l.RPRICE)) as rprice,"),
        QStringLiteral("  cast(coalesce(sum(st.QTTY*1e0/i.DIVISOR), 0) as numeric(15,3)) as stqtty,"),
        QStringLiteral("  cast(null as integer) as QTTY,"),
        QStringLiteral("  cast(null as varchar(100)) as comment"),
        QStringLiteral("from medicine md"),
        QStringLiteral("  left join PR_ITEMS_LASTPRICES_DEP(md.MED_ID, 1, null,  :dep_id) l on 1=1"),
        QStringLiteral("  left join STOCK st on st.MED_ID=md.MED_ID and st.DEP_ID=:dep_id and st.QTTY>0"),
        QStringLiteral("  left join ITEMS i on i.IID=st.IID"),
        QStringLiteral("where &CFILTER"),
        QStringLiteral("  and md.isgroup=0"),
        QStringLiteral("group by md.MED_ID, md.MED_NAME, md.VENDOR_ID, md.COUNTRY_ID, md.TK_ID, md.INTER_ID,"),
        QStringLiteral("  l.PART_CLOSEDATE"),
        QStringLiteral("order by 2")});
    // The macro stands right after "where", so it needs a valid condition before the SQL is first
    // prepared.
    qrMain->SetMacro(QStringLiteral("CFILTER"), kFilterNone);
    AddLookupIfLoaded(qrMain, "VendorName", 60, dmMed ? dmMed->qrVendor : nullptr, "VENDOR_ID", "VENDOR_NAME", "VENDOR_ID");
    AddLookupIfLoaded(qrMain, "CountryName", 30, dmMed ? dmMed->qrCountry : nullptr, "COUNTRY_ID", "COUNTRY_NAME",
                      "COUNTRY_ID");
    AddLookupIfLoaded(qrMain, "TradeKindName", 200, dmMed ? dmMed->qrTradeKindLeaf : nullptr, "TK_ID", "TK_NAME", "TK_ID");
    AddLookupIfLoaded(qrMain, "InterName", 100, dmMed ? dmMed->qrMNN : nullptr, "INTER_ID", "INTER_NAME", "INTER_ID");
    AddDesignedColumns(Grid()->Columns(), qrMain, {
        {"MED_ID", "Код товара", false},
        {"MED_NAME", "Товар", true},
        {"VendorName", "Производитель", true},
        {"CountryName", "Страна", false},
        {"TradeKindName", "Потребительская категория", false},
        {"InterName", "МНН", false},
        {"LAST_SUPPLY_DATE", "Последняя поставка", true},
        {"RPRICE", "Цена розничная", true},
        {"STQTTY", "Запас", true},
    });
    qrMain->BeforeOpen = [this](TDataSet&) { BeforeOpenMain(); };
    qrMain->AfterOpen = [this](TDataSet&) { UpdateActions(); };

    spDeficit = new TIBCQuery(this);
    spDeficit->setObjectName(QStringLiteral("spDeficit"));
    if (dmConnect) {
        spDeficit->SetConnection(dmConnect->Connect);
        // The procedure writes, so it runs in the write transaction.
        spDeficit->SetTransaction(dmConnect->trWrite);
    }
    // MED_ID, QTTY and COMMENT are named like the fields of qrMain, which lets SetParamsFromDS
    // fill them from the row. Renaming a parameter or a column breaks that link.
    spDeficit->SetSQL(QStringLiteral(
        "EXECUTE PROCEDURE PR_KM_DEFICIT(:UKIND, :OLD_DEFICIT_ID, :POS_ID, :DEP_ID, :MED_ID, :QTTY, :COMMENT)"));

    // ---- the search goes to the server; the entry is the default action
    frGrid->SetServerSearch(true);
    plParams->setFixedHeight(0);
    plParams->hide();
    actDeficit = new QAction(QStringLiteral("Добавить в дефицит"), this);
    actDeficit->setObjectName(QStringLiteral("actDeficit"));
    connect(actDeficit, &QAction::triggered, this, [this] { RunUiAction([this] { actDeficitExecute(); }); });
    frGrid->SetDefAction(actDeficit);
    // The action goes before the first one already there. On an empty toolbar value(0) gives null,
    // and insertAction then appends; the same holds for the menu below.
    MainToolBar->insertAction(MainToolBar->actions().value(0), actDeficit);
    GridMenu->insertAction(GridMenu->actions().value(0), actDeficit);

    actQuit = new QAction(QStringLiteral("Выход"), this);
    actQuit->setObjectName(QStringLiteral("actQuit"));
    actQuit->setShortcut(QKeySequence(Qt::Key_Escape));
    // Escape works whenever this window is active, whichever of its widgets has the focus.
    actQuit->setShortcutContext(Qt::WindowShortcut);
    addAction(actQuit);
    connect(actQuit, &QAction::triggered, this, [this] { close(); });

    // Goods in stock in blue.
    frGrid->PaintGrid->OnPopulateDefItems = [](TPaintGrid& g, TPaintItemList& items) {
        items.Add(TFieldItem::CreateDef(&g, QStringLiteral(">"), QStringLiteral("0"), QStringLiteral("STQTTY")))
            ->SetFontColor(clBlue);
    };

    // ---- "Замены" fixed in the hidden panel at the bottom, fed by the grid
    plBottom = new QWidget(plClient);
    plBottom->setObjectName(QStringLiteral("plBottom"));
    SetHostAlign(plBottom, alBottom);
    plBottom->setFixedHeight(0);
    plBottom->hide();
    if (auto* lay = qobject_cast<QVBoxLayout*>(plClient->layout()))
        lay->addWidget(plBottom);
    miInfo = new QMenu(QStringLiteral("Информация"), this);
    miInfo->setObjectName(QStringLiteral("miInfo"));
    menuBar()->insertMenu(miTable->menuAction(), miInfo);
    DockingHolder = new TDockingHolder(this);
    DockingHolder->setObjectName(QStringLiteral("DockingHolder"));
    // The panel is added only if its class has been registered. Otherwise Forms stays empty, and
    // FormShow tests the count before it takes the first form.
    if (FindDockFormClass(kUpSell))
        DockingHolder->Forms.Add(kUpSell, QStringLiteral("Замены"), plBottom);
    DockingHolder->SetMasterSource(frGrid->dsGrid);
    DockingHolder->SetMenuParent(miInfo);
    // The list's rows carry no department field, so DEP_ID is answered from FDepID, the department
    // whose stock is listed. Other names go to the holder's default lookup.
    DockingHolder->OnGetParam = [this](TdfBase*, const QString& name, QVariant& value) {
        value = name.compare(QStringLiteral("DEP_ID"), Qt::CaseInsensitive) == 0 ? QVariant(FDepID)
                                                                                : DockingHolder->GetParamValueDef(name);
    };
    // Called last, when the forms, the master source, the menu and the parameter handler are all
    // in place.
    DockingHolder->Loaded();
    // The docked forms are updated from the same timer as the grid, after the frame's own work.
    frGrid->OnGridTimer = [this] {
        frGrid->GridTimerTimer();
        DockingHolder->UpdateAllForms();
        UpdateActions();
    };
}

TfrmDeficit::~TfrmDeficit() = default;

// Runs before each opening. The macro has to be set before Prepare, because the CWORD parameters
// exist only in the expanded text, and values can be bound only after it. Typing "asp 500" gives
// two "containing" conditions joined by "and", with CWORD1 = ASP and CWORD2 = 500, so a name must
// hold both words in any order.
void TfrmDeficit::BeforeOpenMain()
{
    // Every word of more than two characters typed becomes its own bound condition.
    const QString search = frGrid->SearchStr().trimmed();
    QStringList terms;
    QStringList words;
    // The length is that of the whole trimmed text: "vit c" has five characters and gives the
    // words VIT and C, while "ab" gives none and leaves the empty-list filter. Both sides are in
    // upper case, so the typed case does not matter.
    if (search.size() > 2) {
        words = search.toUpper().split(u' ', Qt::SkipEmptyParts);
        for (int i = 0; i < words.size(); ++i)
            terms << QStringLiteral("upper(md.med_name) containing :CWORD%1").arg(i + 1);
    }
    qrMain->SetMacro(QStringLiteral("CFILTER"), terms.isEmpty() ? kFilterNone : terms.join(QStringLiteral(" and ")));
    qrMain->Prepare();
    // The words are bound as values, so a quote in the typed text cannot change the SQL. With no
    // words the loop binds nothing, which matches a filter without parameters.
    for (int i = 0; i < words.size(); ++i)
        qrMain->ParamByName(QStringLiteral("CWORD%1").arg(i + 1))->SetAsString(words[i]);
    qrMain->ParamByName(u"dep_id")->SetValue(FDepID);

    // The limits apply to the shortage quantity typed in the entry dialog: it is required and lies
    // between 1 and 1000000.
    if (TField* f = qrMain->FindField(u"QTTY")) {
        f->SetDisplayLabel(QStringLiteral("Кол-во"));
        f->SetRequired(true);
        f->SetMinValue(1);
        f->SetMaxValue(1000000);
    }
    if (TField* f = qrMain->FindField(u"COMMENT"))
        f->SetDisplayLabel(QStringLiteral("Примечание"));
    if (TField* f = qrMain->FindField(u"RPRICE"))
        f->SetDisplayFormat(QStringLiteral("#,##0.00"));
    if (TField* f = qrMain->FindField(u"STQTTY"))
        f->SetDisplayFormat(QStringLiteral("0.000"));
    for (const auto& [name, label] : {std::pair{"MED_NAME", "Товар"}, std::pair{"VendorName", "Производитель"},
                                      std::pair{"CountryName", "Страна"}})
        if (TField* f = qrMain->FindField(QString::fromLatin1(name)))
            f->SetDisplayLabel(QString::fromUtf8(label));
}

void TfrmDeficit::UpdateActions()
{
    actDeficit->setEnabled(qrMain->Active() && !qrMain->IsEmpty());
}

// The row serves as the dialog's working copy: it is put in edit, filled in by the dialog, read
// into the procedure's parameters and restored on leaving. A cancelled dialog returns before
// anything is sent to the procedure.
void TfrmDeficit::actDeficitExecute()
{
    UpdateActions();
    if (!actDeficit->isEnabled())
        return;
    // Whatever happens, the row keeps no entered value.
    struct Restore {
        TIBCQuery* q;
        // Runs on every way out, exceptions included. An edit still open is cancelled first; a row
        // the dialog has already posted is no longer in edit but sits in the update cache, so
        // CancelUpdates is needed as well.
        ~Restore()
        {
            if (q->State() == dsEdit || q->State() == dsInsert)
                q->Cancel();
            if (q->UpdatesPending())
                q->CancelUpdates();
        }
    } restore{qrMain};
    qrMain->Edit();
    // The quantity starts at 1, the least the field accepts, so the usual entry needs no typing.
    qrMain->FBN(u"QTTY")->SetAsInteger(1);
    const bool ok = OnRunEditDialog ? OnRunEditDialog(qrMain) : TfrmDeficitEdit::Exec(qrMain);
    if (!ok)
        return;
    spDeficit->Prepare();
    // The row's values are copied first and the parameters below are set afterwards, so a field of
    // the same name cannot override them. This has to happen before Restore takes the entered
    // values back.
    spDeficit->SetParamsFromDS(*qrMain);
    spDeficit->ParamByName(u"OLD_DEFICIT_ID")->Clear();
    spDeficit->ParamByName(u"POS_ID")->SetValue(dmPos ? dmPos->PosID() : 0);
    // The register's own department, whichever department the list shows.
    spDeficit->ParamByName(u"DEP_ID")->SetValue(dmPos ? dmPos->DefDep() : 0);
    spDeficit->ParamByName(u"UKIND")->SetValue(1);
    spDeficit->Execute();
}

void TfrmDeficit::AltChoice(qint64 IID)
{
    // The party is stored before the loop is told to end, because Exec reads it as soon as
    // ShowModal returns.
    FIID = IID;
    FModal.SetResult(this, mrOk);
}

void TfrmDeficit::FormShow()
{
    TfrmReport::FormShow();
    if (DockingHolder->Forms.Count() > 0)
        RunUiAction([this] { DockingHolder->ShowForm(DockingHolder->Forms[0], true); });
    // The list opens already filtered by the text typed in the stock list.
    frGrid->SetSearchFilter(FSearch);
    // The search step is called directly, so the first list does not wait for the timer. If it
    // leaves the query closed, OpenDS opens it, and with a short text that list is empty.
    frGrid->OnSearchTimer();
    if (!qrMain->Active())
        frGrid->OpenDS();
}

int TfrmDeficit::ShowModal()
{
    EnsureCreated();
    return FModal.Run(this);
}

void TfrmDeficit::closeEvent(QCloseEvent* e)
{
    // The base class handles the event first, and the modal loop is told afterwards with the same
    // event.
    TfrmReport::closeEvent(e);
    FModal.Closed(e);
}

// IID is written only when a party was chosen, so the caller's variable keeps its value on false.
// A party of 0 means that no substitute was taken, whichever way the window was closed.
bool TfrmDeficit::Exec(int DepID, const QString& Search, qint64& IID)
{
    auto* w = CreateForm<TfrmDeficit>();
    w->SetDepID(DepID);
    w->SetSearch(Search);
    // The window may be deleted by the time the loop ends. The guarded pointer then turns null and
    // the result counts as no choice.
    QPointer<TfrmDeficit> guard(w);
    w->ShowModal();
    const qint64 chosen = guard ? guard->ChosenIID() : 0;
    if (chosen == 0)
        return false;
    IID = chosen;
    return true;
}

// ---------------------------------------------------------------- the entry dialog

TfrmDeficitEdit::TfrmDeficitEdit(QWidget* owner) : TfrmAnketaDb(owner)
{
    setObjectName(QStringLiteral("frmDeficitEdit"));
    setWindowTitle(QStringLiteral("Добавить в дефицит"));
    auto* form = new QFormLayout(CPanel);
    // One helper serves all three kinds of control because it takes and returns the control's own
    // type. Rows appear in the order of the calls.
    auto add = [&](auto* e, const char* name, const char* field, const char* caption) {
        e->setObjectName(QString::fromLatin1(name));
        e->SetDataSource(dsData);
        e->SetDataField(QString::fromLatin1(field));
        e->ControlLabel()->SetCaption(QString::fromUtf8(caption));
        e->ControlLabel()->SetVisible(true);
        form->addRow(e->ControlLabel()->Label(), e);
        return e;
    };
    edMED_NAME = add(new TDBEditEh(CPanel), "edMED_NAME", "MED_NAME", "Товар");
    edVendorName = add(new TDBEditEh(CPanel), "edVendorName", "VendorName", "Производитель");
    edCountryName = add(new TDBEditEh(CPanel), "edCountryName", "CountryName", "Страна");
    edQTTY = add(new TDBNumberEditEh(CPanel), "edQTTY", "QTTY", "Кол-во");
    cbCOMMENT = new TDBComboBoxEh(CPanel);
    cbCOMMENT->SetItems({QStringLiteral("Дорого"), QStringLiteral("Дефектура"), QStringLiteral("Бой/брак")});
    cbCOMMENT->SetListOnly(false);
    add(cbCOMMENT, "cbCOMMENT", "COMMENT", "Примечание");
    edMED_NAME->setMinimumWidth(360);
    Props->OnUpdate = [this](TfrmAnketaDb*) { SetReadOnly({edMED_NAME, edVendorName, edCountryName}, true, false); };
}

TfrmDeficitEdit::~TfrmDeficitEdit() = default;

void TfrmDeficitEdit::FormCreate()
{
    TfrmAnketaDb::FormCreate();
    // Set after the base class has done its part, so that its set-up does not come after this
    // choice.
    FActiveControl = edQTTY;
}

// The unique_ptr frees the dialog even if it throws. The base method must be named in full: this
// static Exec hides it, and a plain f->Exec(Row) would call itself without end.
bool TfrmDeficitEdit::Exec(TDataSet* Row)
{
    std::unique_ptr<TfrmDeficitEdit> f(CreateForm<TfrmDeficitEdit>());
    return f->TfrmAnketaDb::Exec(Row);
}

// Installs the hook through which the window is opened; it must run before DeficitProc is first
// used. The widget argument is ignored.
void SetDeficitProcs()
{
    DeficitProc = [](QWidget*, int depID, const QString& searchText, qint64& iid) {
        return TfrmDeficit::Exec(depID, searchText, iid);
    };
}

} // namespace kel::pos
