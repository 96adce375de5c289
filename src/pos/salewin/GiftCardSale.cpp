/*
 * Activates gift cards sold on a bill and shows, for each goods line, how many of its cards are
 * done. Exec sets the bill's number and the card to find, and FormShow then opens both lists
 * through OpenLists. AddGiftCard calls the stored procedure directly, reads both lists again and,
 * when the procedure reports an added line, has the sale window refresh the bill. DeleteCard
 * removes the card through the base class and then recounts the goods lines.
 * RegisterGiftCardDialogs connects this window and the payment window to the sale window by name.
 */
#include "GiftCardSale.h"

#include "GiftCardPay.h"

#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/db/IBCQueryEx.h"
#include "goods/ListColumns.h"
#include "receipt/SaleDialogs.h"
#include "receipt/SaleWindow.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"

#include <QSplitter>
#include <QVBoxLayout>

#include <memory>

namespace kel::pos {

namespace {
// Ties the paint rules to the answer in OnEventItem: both must use the same id, or the rule gets
// no answer from this window.
const QString kComplete = QStringLiteral("GIFT_COMPLETE");
}

TfrmGiftCardSale::TfrmGiftCardSale(QWidget* owner) : TGiftCardForm(owner)
{
    setObjectName(QStringLiteral("frmGiftCardSale"));
    setWindowTitle(QStringLiteral("Активация подарочных карт"));

    qrItems = new TIBCQueryEx(this);
    qrItems->setObjectName(QStringLiteral("qrItems"));
    Connect(qrItems);
    qrItems->SetReadOnly(true);
    // Bill rows with the same goods item are summed into one line, and the cards bound to that
    // item are counted beside it. The outer join keeps lines without cards, and coalesce turns
    // their missing count into 0. For example, 3 cards sold and 2 activated give QTTY 3 and GCOUNT
    // 2. Cards without an IID match no line, so they are not counted.
    qrItems->SetSQL(QStringList{QStringLiteral("select  di.*, coalesce(bg.gcount, 0) as gcount"),
                                QStringLiteral("from ("),
                                QStringLiteral("select di.DOC_ID, i.IID, md.MED_NAME, i.RPRICE as GIFT_SUM, sum(di.QTTY) as qtty"),
                                QStringLiteral("from DOCITEM_v di, items i, medicine md"),
                                QStringLiteral("where di.DOC_ID=:DOC_ID and i.IID=di.IID and md.MED_ID=i.MED_ID"),
                                QStringLiteral("and md.KIND_ID=333"),
                                QStringLiteral("group by 1, 2, 3, 4"),
                                QStringLiteral(") di"),
                                QStringLiteral("left outer join ("),
                                QStringLiteral("select bg.IID, count(*) as gcount"),
                                QStringLiteral("from BILL_GIFTS bg"),
                                QStringLiteral("where bg.DOC_ID=:DOC_ID"),
                                QStringLiteral("group by 1 ) bg on bg.iid=di.iid"),
                                QStringLiteral("order by di.gift_sum desc, di.iid")});
    qrItems->AddField(QStringLiteral("DOC_ID"), ftLargeint)->SetVisible(false);
    qrItems->AddField(QStringLiteral("IID"), ftLargeint)->SetDisplayLabel(QStringLiteral("Штрих-код внутренний"));
    qrItems->AddField(QStringLiteral("MED_NAME"), ftString, 250)->SetDisplayLabel(QStringLiteral("Название товара"));
    TField* itemSum = qrItems->AddField(QStringLiteral("GIFT_SUM"), ftBCD);
    itemSum->SetDisplayLabel(QStringLiteral("Номинал"));
    itemSum->SetDisplayFormat(QStringLiteral("#,##0.00"));
    qrItems->AddField(QStringLiteral("QTTY"), ftLargeint)->SetDisplayLabel(QStringLiteral("Карт в чеке"));
    qrItems->AddField(QStringLiteral("GCOUNT"), ftLargeint)->SetDisplayLabel(QStringLiteral("Активировано карт"));

    // Only cards bound to a goods line are listed. The IID is selected as well, because LocateCard
    // uses it to find the line in the upper list.
    qrCards->SetSQL(QStringList{QStringLiteral("select bg.DOC_ID, bg.IID, bg.GIFT_NUM, bg.GIFT_SUM"),
                                QStringLiteral("from BILL_GIFTS bg"),
                                QStringLiteral("where bg.DOC_ID=:doc_id and not bg.IID is null"),
                                QStringLiteral("order by bg.GIFT_SUM desc, bg.IID, bg.GIFT_NUM")});
    qrCards->AddField(QStringLiteral("DOC_ID"), ftLargeint)->SetVisible(false);
    qrCards->AddField(QStringLiteral("IID"), ftLargeint)->SetDisplayLabel(QStringLiteral("Штрих-код внутренний"));
    qrCards->AddField(QStringLiteral("GIFT_NUM"), ftString, 20)->SetDisplayLabel(QStringLiteral("№ подарочной карты"));
    TField* cardSum = qrCards->AddField(QStringLiteral("GIFT_SUM"), ftBCD);
    cardSum->SetDisplayLabel(QStringLiteral("Номинал"));
    cardSum->SetDisplayFormat(QStringLiteral("#,##0.00"));
    qrCards->SetUpdateProcName(QStringLiteral("PR_KM_BILL_GIFT_SALE"));

    // Calls the same procedure that is set for updates of qrCards. AddGiftCard uses this separate
    // object because it needs the output values ADDED and NUM.
    spGiftSale = new TIBCStoredProc(this);
    spGiftSale->setObjectName(QStringLiteral("spGiftSale"));
    if (dmConnect) {
        spGiftSale->SetConnection(dmConnect->Connect);
        spGiftSale->SetTransaction(dmConnect->trWrite);
    }
    spGiftSale->SetStoredProcName(QStringLiteral("PR_KM_BILL_GIFT_SALE"));

    Splitter = new QSplitter(Qt::Vertical, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    ClientLayout->addWidget(Splitter);
    frItems = new TfrGridEx(this, QStringLiteral("frItems"));
    frItems->setParent(Splitter);
    // The base class created the card frame as a child of the form; here it moves into the
    // splitter. The order of the addWidget calls puts the goods lines on top.
    frCards->setParent(Splitter);
    Splitter->addWidget(frItems);
    Splitter->addWidget(frCards);
    frItems->SetLoadingStatus(false);
    frItems->SetAutoOpenDS(false);
    frItems->Grid->SetReadOnly(true);
    frItems->Grid->SetSearchPanelVisible(false);
    frItems->dsGrid->SetDataSet(qrItems);
    AddDesignedColumns(frItems->Grid->Columns(), qrItems,
                       {{"MED_NAME", "Название товара", true}, {"GIFT_SUM", "Номинал", true},
                        {"QTTY", "Карт в чеке", true}, {"GCOUNT", "Активировано карт", true},
                        {"IID", "Штрих-код внутренний", true}});
    AddDesignedColumns(frCards->Grid->Columns(), qrCards,
                       {{"GIFT_NUM", "№ подарочной карты", true}, {"GIFT_SUM", "Номинал", true},
                        {"IID", "Штрих-код внутренний", true}});

    // A line whose cards are all activated shows blue: a default rule the window answers.
    TPaintGrid* paint = frItems->PaintGrid;
    paint->OnPopulateDefItems = [](TPaintGrid& g, TPaintItemList& items) {
        items.Add(TEventItem::CreateDef(&g, QStringLiteral("Все карты активированы"), kComplete))->SetFontColor(clBlue);
    };
    paint->OnPopulateAllItems = [](TPaintGrid& g, TPaintItemList& items) {
        items.Add(TEventItem::CreateDef(&g, QStringLiteral("Все карты активированы"), kComplete));
    };
    // The rule itself holds no condition. The answer comes from LineComplete, which looks at the
    // current row of qrItems; for other ids isTrue is left as it came.
    paint->OnEventItem = [this](TPaintGrid&, const QString& id, bool& isTrue) {
        if (id == kComplete)
            isTrue = LineComplete();
    };
    UpdateActions();
}

TfrmGiftCardSale::~TfrmGiftCardSale() = default;

bool TfrmGiftCardSale::LineComplete() const
{
    // An empty or closed list counts as not complete. With QTTY 3 the line is complete at GCOUNT
    // 3, but not at 2.
    return qrItems->Active() && !qrItems->IsEmpty()
           && qrItems->FBN(u"QTTY")->AsLargeInt() == qrItems->FBN(u"GCOUNT")->AsLargeInt();
}

// Reads both lists again for the bill in FDocID. Each query is closed before its parameter
// changes, and reopening loses the current row, so callers locate the card afterwards.
void TfrmGiftCardSale::OpenLists()
{
    qrItems->Close();
    qrItems->ParamByName(u"DOC_ID")->SetAsLargeInt(FDocID);
    qrItems->Open();
    qrCards->Close();
    qrCards->ParamByName(u"DOC_ID")->SetAsLargeInt(FDocID);
    qrCards->Open();
}

void TfrmGiftCardSale::FormShow()
{
    TGiftCardForm::FormShow();
    OpenLists();
    frCards->Grid->View()->setFocus(Qt::OtherFocusReason);
    LocateCard(FGiftNum);
    UpdateActions();
}

// Hides the base method of the same name and returns nothing. Code that needs to know whether the
// card is listed has to call TGiftCardForm::LocateCard by its full name.
void TfrmGiftCardSale::LocateCard(const QString& GiftNum)
{
    if (!TGiftCardForm::LocateCard(GiftNum))
        return;
    qrItems->Locate(QStringLiteral("IID"), qrCards->FBN(u"IID")->Value());
}

void TfrmGiftCardSale::AddGiftCard(const QString& Code)
{
    // The code is checked before anything else, so a wrong barcode gives its warning even when
    // there is no bill. The value is passed on to the procedure below.
    const Money value = GiftValue(Code);
    // A card already in the list is only made current; the procedure is not called a second time
    // for it.
    if (TGiftCardForm::LocateCard(Code))
        return;
    if (FDocID <= 0)
        throw EUserError(QStringLiteral("Нет чека для активации подарочной карты"));
    spGiftSale->Prepare();
    spGiftSale->ParamByName(u"UKIND")->SetAsInteger(1);
    spGiftSale->ParamByName(u"DOC_ID")->SetAsLargeInt(FDocID);
    spGiftSale->ParamByName(u"GIFT_NUM")->SetAsString(Code);
    spGiftSale->ParamByName(u"GIFT_SUM")->SetAsMoney(value);
    spGiftSale->ExecProc();
    // The outputs are copied before the lists are reopened, and NUM is then passed to the sale
    // window as the line to show.
    const bool added = spGiftSale->ParamByName(u"ADDED")->AsBoolean();
    const int num = spGiftSale->ParamByName(u"NUM")->AsInteger();
    OpenLists();
    LocateCard(Code);
    // Without an added line the sale window is not refreshed from here; only the two lists of this
    // window have changed.
    if (added)
        NeedSaleWindow().RefreshBill(num);
}

void TfrmGiftCardSale::DeleteCard()
{
    // Runs first: if the question is refused or the deletion fails, the exception skips the rest
    // and the goods list stays as it was.
    TGiftCardForm::DeleteCard();
    // The current line is remembered before the reopening, which is needed to count GCOUNT again.
    // A null IID, as from an empty list, means there is no line to go back to.
    const QVariant iid = qrItems->Active() ? qrItems->FBN(u"IID")->Value() : QVariant();
    qrItems->CloseOpen();
    if (!iid.isNull())
        qrItems->Locate(QStringLiteral("IID"), iid);
}

void TfrmGiftCardSale::Exec(const QString& GiftNum, qint64 DocID, QWidget* owner)
{
    std::unique_ptr<TfrmGiftCardSale> f(CreateForm<TfrmGiftCardSale>(owner));
    // FormShow reads both values, so they are set between creating the form and showing it.
    f->FGiftNum = GiftNum;
    f->FDocID = DocID;
    f->ShowModal();
}

// Both handlers return true however the window was closed, since neither Exec returns a result.
// Only the payment window gets the bill's dataset, because it compares the bill's sum with the
// cards.
void RegisterGiftCardDialogs()
{
    RegisterSaleDialog(QString::fromLatin1(kGiftCardSaleDlg), [](QWidget* owner, TSaleDialogArgs& args) {
        TfrmGiftCardSale::Exec(args.Code, args.DocID, owner);
        return true;
    });
    RegisterSaleDialog(QString::fromLatin1(kGiftCardPayDlg), [](QWidget* owner, TSaleDialogArgs& args) {
        TfrmGiftCardPay::Exec(args.Code, args.DocID, args.Bill, owner);
        return true;
    });
}

} // namespace kel::pos
