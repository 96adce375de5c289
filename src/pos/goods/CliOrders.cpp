/*
 * Lists open pre-order lines in a modal window, from which a line's order can be shown or the line
 * annulled. The constructor sets up the query, lookups, columns and actions; FormCreate then reads
 * the user's right into FCanEdit. The handlers repeat the tests behind UpdateActions, so one
 * reached while its enabled state is out of date still does nothing. Annulling writes through a
 * stored procedure on the write transaction, and the row leaves the in-memory set only after the
 * commit.
 */
#include "CliOrders.h"

#include "CliOrderDM.h"
#include "CliOrderPosDlg.h"
#include "ListColumns.h"

#include "foundation/AppGlobals.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/logon/UserDM.h"
#include "sale/PosDM.h"
#include "uiframework/highlight/PaintColors.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"
#include "uiframework/highlight/UiGuard.h"
#include "uiframework/printforms/PrintManager.h"
#include "uiframework/reportwin/GridWindowParts.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QToolBar>

namespace kel::pos {

TfrmCliOrders::TfrmCliOrders(QWidget* owner) : TfrmReport(owner)
{
    setObjectName(QStringLiteral("frmCliOrders"));
    setWindowTitle(QStringLiteral("Предзаказы"));
    PrintMan->SetFolder(QStringLiteral("Предзаказы\\Предзаказы на кассе"));
    TdmCliOrder::TryCreate();

    // One row per line: each line joined to its order and its goods.
    qrMain->SetSQL(QStringList{
        QStringLiteral("select o.ORD_ID, o.CREATE_TIME, o.USER_ID, o.DEP_ID, o.FIO, o.comment,  o.PHONE, o.PRESUM, o.AVANS_ID, o.NO_CLIENT,"),
        QStringLiteral("  i.NUM, i.MED_ID, md.MED_NAME, md.VENDOR_ID, md.COUNTRY_ID, md.KIND_ID, i.QTTY, i.RPRICE, i.PLID, i.STATUS"),
        QStringLiteral("from CLI_ORDERS o, CLI_ITEMS i, medicine md, ORGANIZATION org"),
        QStringLiteral("where  o.CREATE_TIME>current_date-30 and not i.STATUS in ('F', 'D') and o.NODE_ID=org.NODE_ID"),
        QStringLiteral("  and i.ORD_ID=o.ORD_ID and md.MED_ID=i.MED_ID"),
        QStringLiteral("order by o.CREATE_TIME desc, i.NUM")});
    // Kept in memory: removing an annulled line writes nothing.
    qrMain->Options().LocalUpdate = true;
    // An order with several lines repeats its ORD_ID, so a row is identified only together with
    // NUM, the same pair that annulling passes to the procedure.
    qrMain->SetKeyFields(QStringLiteral("ORD_ID;NUM"));
    // The lookup fields are added before the columns below, which name them. Where a dictionary
    // module is absent, null is passed as the source.
    AddLookupIfLoaded(qrMain, "DepName", 100, dmDeps ? dmDeps->qrDeps : nullptr, "DEP_ID", "DEP_NAME", "DEP_ID");
    AddLookupIfLoaded(qrMain, "UserName", 40, dmUsers ? dmUsers->qrUsers : nullptr, "USER_ID", "USER_NAME", "USER_ID");
    AddLookupIfLoaded(qrMain, "VendorName", 60, dmMed ? dmMed->qrVendor : nullptr, "VENDOR_ID", "VENDOR_NAME", "VENDOR_ID");
    AddLookupIfLoaded(qrMain, "CountryName", 30, dmMed ? dmMed->qrCountry : nullptr, "COUNTRY_ID", "COUNTRY_NAME",
                      "COUNTRY_ID");
    AddLookupIfLoaded(qrMain, "KindName", 40, dmMed ? dmMed->qrMedKind : nullptr, "KIND_ID", "KIND_NAME", "KIND_ID");
    AddLookupIfLoaded(qrMain, "PLName", 100, dmCliOrder ? dmCliOrder->qrPListSupplier : nullptr, "PLID", "PL_NAME", "PLID");
    AddLookupIfLoaded(qrMain, "StatusName", 10, dmCliOrder ? dmCliOrder->qrCliStatus : nullptr, "SID", "NAME", "STATUS");
    qrMain->AfterOpen = [](TDataSet& ds) {
        for (TField* f : ds.FieldList()) {
            if (f->DataType() == ftBCD)
                f->SetDisplayFormat(QStringLiteral("#,##0.00"));
            if (f->FieldName().compare(QStringLiteral("CREATE_TIME"), Qt::CaseInsensitive) == 0)
                f->SetDisplayFormat(QStringLiteral("dd.mm.yyyy hh:nn"));
        }
    };
    AddDesignedColumns(Grid()->Columns(), qrMain, {
        {"ORD_ID", "ИД предзаказа", true},
        {"CREATE_TIME", "Дата создания", true},
        {"FIO", "ФИО клиента", true},
        {"NUM", "№", false},
        {"MED_ID", "Код товара", false},
        {"MED_NAME", "Товар", true},
        {"VendorName", "Производитель", false},
        {"CountryName", "Страна", false},
        {"KindName", "Вид товара", false},
        {"QTTY", "Кол-во заказа", true},
        {"RPRICE", "Цена розничная", true},
        {"PRESUM", "Сумма аванса", true},
        {"AVANS_ID", "Аванс ИД", true},
        {"PLName", "Прайс-лист", true},
        {"DepName", "Отдел", false},
        {"NO_CLIENT", "Без клиента", false},
        {"COMMENT", "Примечание", false},
        {"PHONE", "Телефон", false},
        {"StatusName", "Статус", false},
        {"UserName", "Сотрудник", false},
    });
    frGrid->Grid->SetReadOnly(true);
    // Orders without a client in blue.
    frGrid->PaintGrid->OnPopulateDefItems = [](TPaintGrid& g, TPaintItemList& items) {
        auto noClient = TFieldItem::CreateDef(&g, QStringLiteral("="), QStringLiteral("1"), QStringLiteral("NO_CLIENT"));
        noClient->SetFontColor(clBlue);
        items.Add(std::move(noClient));
    };

    // Builds an action and ties it to a handler method. The handler is captured by value because
    // the connection outlives this call, and it runs inside RunUiAction since it can throw.
    // UpdateActions comes afterwards, as annulling can take away the last row.
    auto make = [this](const char* name, const char* caption, QKeySequence key, void (TfrmCliOrders::*handler)()) {
        auto* a = new QAction(QString::fromUtf8(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, [this, handler] {
            RunUiAction([this, handler] { (this->*handler)(); });
            UpdateActions();
        });
        addAction(a);
        return a;
    };
    actShow = make("actShow", "Показать", QKeySequence(), &TfrmCliOrders::actShowExecute);
    actAnnul = make("actAnnul", "Аннулировать", QKeySequence(Qt::Key_F7), &TfrmCliOrders::actAnnulExecute);
    actQuit = new QAction(QStringLiteral("Выход"), this);
    actQuit->setObjectName(QStringLiteral("actQuit"));
    actQuit->setShortcut(QKeySequence(Qt::Key_Escape));
    actQuit->setShortcutContext(Qt::WindowShortcut);
    addAction(actQuit);
    connect(actQuit, &QAction::triggered, this, [this] { close(); });

    miOrders = new QMenu(QStringLiteral("Предзаказ"), this);
    miOrders->setObjectName(QStringLiteral("miOrders"));
    miOrders->addActions({actShow, actAnnul});
    miOrders->addSeparator();
    miOrders->addAction(actQuit);
    menuBar()->insertMenu(miTable->menuAction(), miOrders);
    connect(miOrders, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
    OperToolBar = AddListToolBar(this, QStringLiteral("OperToolBar"));
    OperToolBar->addActions({actShow, actAnnul});

    frGrid->SetDefAction(actShow);
    // Passes the tick on to the grid first and then refreshes the actions, so they follow the rows
    // the grid holds by then.
    frGrid->OnGridTimer = [this] {
        frGrid->GridTimerTimer();
        UpdateActions();
    };
}

TfrmCliOrders::~TfrmCliOrders() = default;

void TfrmCliOrders::FormCreate()
{
    TfrmReport::FormCreate();
    // Without the user module the right counts as missing, and a right other than urFull leaves
    // the list view-only. It is read once for the life of the window.
    FCanEdit = dmUsers && dmUsers->GetTaskRight(tskCliOrders) == urFull;
    UpdateActions();
}

bool TfrmCliOrders::HasRow() const { return qrMain->Active() && !qrMain->IsEmpty(); }

void TfrmCliOrders::UpdateActions()
{
    actShow->setEnabled(HasRow());
    actAnnul->setEnabled(HasRow() && FCanEdit);
}

void TfrmCliOrders::actShowExecute()
{
    if (!HasRow())
        return;
    TfrmCliOrderPosDlg::ShowOrderProc(qrMain->FBN(u"ORD_ID")->AsLargeInt());
}

// Annuls the current line, not its whole order. The question comes after the checks, so the user
// is asked only about a line that passed them.
void TfrmCliOrders::actAnnulExecute()
{
    if (!HasRow() || !FCanEdit)
        return;
    if (qrMain->FBN(u"STATUS")->AsString() != u"N")
        throw EWarning(QStringLiteral("Нельзя аннулировать - предзаказ уже заказан."));
    // With no sale module the program-wide user id is compared with the order's creator instead.
    const int user = dmPos ? dmPos->UserID() : glUserID;
    if (qrMain->FBN(u"USER_ID")->AsInteger() != user)
        throw EWarning(QStringLiteral("Нельзя аннулировать предзаказ, созданный другим сотрудником."));
    // A line without an advance skips this check. With one, a rest above zero blocks: 0.01 throws
    // the warning, 0 goes on to the question.
    if (!qrMain->FBN(u"AVANS_ID")->IsNull()) {
        // An advance whose rest can't be read must not be taken for one paid back, so the method
        // stops here.
        if (!dmPos)
            throw Exception(QStringLiteral("Модуль продаж не создан: остаток аванса не проверить"));
        if (dmPos->GetAvansRest(qrMain->FBN(u"AVANS_ID")->AsLargeInt()) > Money())
            throw EWarning(QStringLiteral("Нельзя аннулировать - надо сначала произвести возврат аванса."));
    }
    if (MessageBox(QMessageBox::Question, QStringLiteral("Аннулировать позицию предзаказа?"),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    TIBCQuery sp;
    sp.SetConnection(dmConnect->Connect);
    sp.SetTransaction(dmConnect->trWrite);
    // With auto-commit off the change stays in trWrite until the explicit commit below, so a
    // failure can be rolled back.
    sp.SetAutoCommit(false);
    sp.SetSQL(QStringLiteral("EXECUTE PROCEDURE PR_CLI_DELETE(:ORD_ID, :NUM, :NEW_ONLY)"));
    try {
        sp.ExecWP({qrMain->FBN(u"ORD_ID")->AsLargeInt(), qrMain->FBN(u"NUM")->AsInteger(), 1});
        dmConnect->trWrite->Commit();
    } catch (...) {
        // The write transaction is shared through dmConnect, so it is ended here before the error
        // goes on to the caller; the row then stays in the list.
        dmConnect->trWrite->RollbackQuietly();
        throw;
    }
    // Reached only after the commit. LocalUpdate makes this a removal from memory, so the list
    // drops the line without being read again.
    qrMain->Delete();
}

int TfrmCliOrders::ShowModal()
{
    EnsureCreated();
    return FModal.Run(this);
}

void TfrmCliOrders::closeEvent(QCloseEvent* e)
{
    // The base class handles the event first, and the modal loop gets it afterwards.
    TfrmReport::closeEvent(e);
    FModal.Closed(e);
}

void ShowCliOrders(QWidget*)
{
    auto* w = CreateForm<TfrmCliOrders>();
    w->ShowModal();
}

} // namespace kel::pos
