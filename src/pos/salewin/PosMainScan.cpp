// The sale window's scanned and typed codes: marking codes bound to lines, gift cards, discount
// and loyalty cards, agents and goods barcodes; the bill's cards and their list's events; the
// scan bus endpoint through which KelShowDataMatrix types codes into the window.
#include "PosMainForm.h"

#include "clock/Clock.h"
#include "discount/ExtDiscountManager.h"
#include "foundation/CodeFunc.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataSetHelper.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/scanner/DmScanner.h"
#include "foundation/scanner/ScannerBusEndpoint.h"
#include "goods/BarCodeDlg.h"
#include "goods/StockPos.h"
#include "uiframework/lookup/DBLookupComboboxEh.h"
#include "receipt/SaleDialogs.h"
#include "receipt/TagFunc.h"

#include <QAction>

namespace kel::pos {

namespace {

// AddBarCode takes marking codes into both of these bill types, but gift cards, discount cards,
// agents and goods only into type 40.
constexpr int kBillSale = 40;
constexpr int kBillReturn = 42;
// The bonus dialog's action in PosMainSide.cpp tests CARD_KIND against a plain 3, so the two
// numbers must change together.
constexpr int kCardKindBonus = 3;

// The code without any character whose code point is 32 or below.
QString DeleteControlChars(const QString& code)
{
    QString out;
    out.reserve(code.size());
    // The space is code point 32, so it goes too: "12 34" followed by a carriage return becomes
    // "1234".
    for (QChar c : code)
        if (c.unicode() > 32)
            out += c;
    return out;
}

// The rest of the code after the prefix as a number; 0 when it is not one.
int AgentNumber(const QString& rest)
{
    // toInt fails on an empty rest, on letters and on overflow, so "15" gives 15 while "15a" gives
    // 0. The caller reads 0 as no agent.
    bool ok = false;
    const int id = rest.toInt(&ok);
    return ok ? id : 0;
}

// Makes a stored procedure that lives as long as its owner and works in the write transaction. The
// object name is the key by which AddBarCode and AddTag find it again with findChild; if the two
// names differed, each scan would make another object.
TIBCStoredProc* WriteProc(QObject* owner, const char* name, const QString& procName)
{
    auto* p = new TIBCStoredProc(owner);
    p->setObjectName(QString::fromLatin1(name));
    if (dmConnect) {
        p->SetConnection(dmConnect->Connect);
        p->SetTransaction(dmConnect->trWrite);
    }
    p->SetStoredProcName(procName);
    return p;
}

} // namespace

// ---------------------------------------------------------------- actions and events

void TfrmPosMain::ConnectScanActions()
{
    connect(actScanner, &QAction::triggered, this, [this] {
        RunAction([this] {
            QString code;
            if (dmScanner && dmScanner->ReadBarCode(code))
                AddBarCode(code, false);
        });
    });
    // The same conditions as in the scan bus's setActionOffReason below, which gives each of them
    // its own message; change both together. Here qrBill is checked first, so the later tests run
    // only with an open bill.
    SetActionUpdate(actScanner, [this](QAction* a) {
        a->setEnabled(CanSale() && qrBill && qrBill->Active() && DocStatus() == 0 && !FInRegBill
                      && (FBill.BillType() == kBillSale || FBill.BillType() == kBillReturn));
    });

    connect(actBarCodeDlg, &QAction::triggered, this, [this] {
        RunAction([this] {
            QString code;
            // The true marks the code as typed, which makes AddBarCode apply the FTagManualInput
            // ban to a marking code. The scanner action passes false and is not held by that ban.
            if (TfrmBarCodeDlg::Exec(code))
                AddBarCode(code, true);
        });
    });
    // Either permission is enough, because the typed code may be goods or a card or agent that
    // goes into the bill's header. AddBarCode checks the one that fits once it knows the kind of
    // code.
    SetActionUpdate(actBarCodeDlg, [this](QAction* a) { a->setEnabled(CanAddItem() || CanEditHeader()); });

    connect(actDeleteCard, &QAction::triggered, this, [this] {
        RunAction([this] {
            ConfirmAbort(QStringLiteral("Удалить карту типа \"%1\" из чека?")
                             .arg(qrCards->FBN(u"CardTypeName")->AsString()),
                         QMessageBox::No);
            qrCards->Delete();
        });
    });
    SetActionUpdate(actDeleteCard, [this](QAction* a) {
        a->setEnabled(CanEditHeader() && qrCards && qrCards->Active() && !qrCards->IsEmpty());
    });

    // The card list's events: the database recomputes the discounts of the bill.
    qrCards->AfterPost = [this](TDataSet& ds) {
        // The number is read before Close, since reopening the list loses the current row; Locate
        // then puts the cursor back on the card just stored.
        const QString cardNum = ds.FBN(u"CARD_NUM")->AsString();
        ds.Close();
        ds.Open();
        ds.Locate(QStringLiteral("CARD_NUM"), cardNum);
        RefreshBill(0);
    };
    qrCards->AfterDelete = [this](TDataSet& ds) {
        // The deleted card may have been the one that tied the bill to its external discount
        // system, so EDS_ID is worked out again from the cards that remain. A bill without EDS_ID
        // needs only the refresh at the end.
        if (!qrBill->FBN(u"EDS_ID")->IsNull()) {
            int eds = 0;
            bool claimed = false;
            if (dmExtDiscount) {
                const TBookmark keep = ds.GetBookmark();
                // Walks from the last card to the first, so the latest card that an external
                // system recognises wins. With cards A (system 3) and B (no system), B is passed
                // over, A is claimed and EDS_ID becomes 3.
                for (ds.Last(); !ds.Bof() && !ds.IsEmpty(); ds.Prior()) {
                    int e = 0;
                    if (dmExtDiscount->IsExtDiscount(ds.FBN(u"CARD_NUM")->AsString(), e)) {
                        eds = e;
                        claimed = true;
                        break;
                    }
                    // Ends the walk on the first row by its number, whether or not a further Prior
                    // would raise Bof.
                    if (ds.RecNo() <= 1)
                        break;
                }
                if (ds.BookmarkValid(keep))
                    ds.GotoBookmark(keep);
                // ForEveryBill is asked only when no remaining card claims the bill, so a card's
                // own system goes before one that applies without a card.
                if (!claimed) {
                    int e = 0;
                    if (dmExtDiscount->ForEveryBill(FBill, e))
                        eds = e;
                }
            }
            qrBill->Edit();
            // eds is still 0 when neither a card nor ForEveryBill gave a system, or when there is
            // no dmExtDiscount; the field is then cleared to null, not set to 0, because other
            // code tests it with IsNull.
            if (eds >= 1)
                qrBill->FBN(u"EDS_ID")->SetAsInteger(eds);
            else
                qrBill->FBN(u"EDS_ID")->Clear();
            qrBill->Post();
        }
        RefreshBill(0);
    };

    // The scan bus: KelShowDataMatrix finds the window by its class and types codes into it.
    FScanBus = new ScannerBusEndpoint(this, QStringLiteral("TfrmPosMain"), TLogger::ExeSuffix());
    // A sent scan is the cashier's input as a scanner's keys are: it ends the next-bill pause,
    // and the scanner action is judged on the bill as it is now.
    FScanBus->setBeforeScan([this] {
        RunAction([this] { FinishNextBillPause(); });
        UpdateActions();
    });
    FScanBus->setActionOffReason([this]() -> QString {
        if (!CanSale())
            return QStringLiteral("Смена кассира не открыта");
        if (FInRegBill)
            return QStringLiteral("Идёт регистрация чека");
        if (!qrBill || !qrBill->Active())
            return QStringLiteral("Чек не открыт");
        if (DocStatus() != 0)
            return QStringLiteral("Чек уже пробит");
        if (FBill.BillType() != kBillSale && FBill.BillType() != kBillReturn)
            return QStringLiteral("Сканирование КИЗа в данном режиме запрещено");
        return {};
    });
    // A return takes marking codes only; anything else the window passes over without a word
    // (AddBarCode), which the sender must not take for a code taken.
    FScanBus->setCodeRefusal([this](const QString& code) -> QString {
        TTagBarCode tag;
        // In a sale every code passes here, and AddBarCode reports what it cannot take by an
        // exception.
        if (FBill.BillType() != kBillSale && !ParseTagBarCode(code, tag, false))
            return QStringLiteral("В чек возврата добавляются только КИЗы");
        return {};
    });
    // A bus that cannot listen is only logged: the window goes on working with the scanner action
    // and the typed code.
    if (!FScanBus->listen())
        TLogger::LogStr(QStringLiteral("Шина сканера не открыта: ") + FScanBus->errorString());
}

// ---------------------------------------------------------------- codes

void TfrmPosMain::AddBarCode(const QString& BarCode, bool Manual)
{
    if (qrItems && qrItems->Active())
        qrItems->CheckBrowseMode();

    TTagBarCode tag;
    // The kinds are tried in a fixed order: marking code, gift card, discount card, agent, goods;
    // the first match ends the method. The marking code is parsed from the raw text, because the
    // cleaning below would drop a GS1 group separator, code point 29.
    if (ParseTagBarCode(BarCode, tag, Manual)) {
        const int type = FBill.BillType();
        if (!CanEditItem() || (type != kBillSale && type != kBillReturn))
            throw EUserError(QStringLiteral("Сканирование КИЗа в данном режиме запрещено"));
        if (Manual && !FTagManualInput)
            throw EUserError(QStringLiteral("Ввод КИЗа вручную запрещен"));
        AddTag(BarCode, Manual);
        return;
    }

    // From here on the code is used without control characters or spaces. A bill that is not a
    // sale ends the method quietly, which is why the scan bus has its own refusal for such codes.
    const QString code = DeleteControlChars(BarCode);
    if (!qrBill || !qrBill->Active() || FBill.BillType() != kBillSale)
        return;

    IDisCardModule* cards = DisCardModule();
    Money giftSum;
    // Without a card module both card branches are skipped and the code goes on to the agent and
    // goods checks. IsGiftCard also fills giftSum, which the procedure below takes.
    if (cards && cards->IsGiftCard(code, giftSum)) {
        if (!CanEditHeader())
            throw EUserError(QStringLiteral("Ввод подарочной карты в данном режиме запрещен"));
        if (!FGiftCardRights)
            throw EWarning(QStringLiteral("Нет полномочий на Подарочные карты"));
        // The bill's open edit is settled first, since the procedure writes to the same bill by
        // its DOC_ID.
        qrBill->CheckBrowseMode();
        ShowDayMedsPanel(false);
        FocusGrid();
        TIBCStoredProc* sp = findChild<TIBCStoredProc*>(QStringLiteral("spGiftCard"), Qt::FindDirectChildrenOnly);
        if (!sp)
            sp = WriteProc(this, "spGiftCard", QStringLiteral("PR_KM_BILL_GIFT"));
        sp->Prepare();
        sp->ParamByName(u"DOC_ID")->SetAsLargeInt(DocID());
        sp->ParamByName(u"GIFT_NUM")->SetAsString(code);
        sp->ParamByName(u"GIFT_SUM")->SetAsMoney(giftSum);
        sp->ExecProc();
        // The procedure's answer steers the rest: ADDED asks for a refresh of the bill, FOR_PAY
        // equal to 1 opens the payment window, and any other value opens the sale window.
        const bool added = sp->ParamByName(u"ADDED")->AsBoolean();
        const bool forPay = sp->ParamByName(u"FOR_PAY")->AsInteger() == 1;
        const int num = sp->ParamByName(u"NUM")->AsInteger();
        if (added)
            RefreshBill(num);
        TSaleDialogArgs args;
        args.Code = code;
        args.DocID = DocID();
        args.Bill = qrBill;
        if (forPay) {
            // The payment branch rereads the bill itself, while ExecGiftCardSale does its own
            // refresh, so the other branch needs none.
            ExecSaleDialog(QString::fromLatin1(kGiftCardPayDlg), this, args);
            qrBill->Close();
            qrBill->Open();
        } else {
            ExecGiftCardSale(args);
        }
        return;
    }

    TCardInfo card;
    if (cards && cards->FindCardType(code, card)) {
        if (!CanEditHeader())
            throw EUserError(QStringLiteral("Ввод дисконтной карты в данном режиме запрещен"));
        // A card already in the list is neither validated nor added again, so scanning it twice
        // changes nothing. When the list is closed, AddCard opens it and looks for the card
        // itself.
        if (!qrCards->Active() || !qrCards->Locate(QStringLiteral("CARD_NUM"), code)) {
            cards->ValidateCard(code, card);
            AddCard(card, true);
        }
        return;
    }

    const QString prefix = glParams ? glParams->AgentPrefix() : QString();
    // startsWith is true for an empty prefix, so without the isEmpty test every code would be
    // taken for an agent. With the prefix "AG", the code "AG15" gives agent 15.
    if (!prefix.isEmpty() && code.startsWith(prefix, Qt::CaseSensitive)) {
        if (!CanEditHeader())
            throw EUserError(QStringLiteral("Ввод агента в данном режиме запрещен"));
        const int agentID = AgentNumber(code.mid(prefix.size()));
        TDataSet* agents = dmPartners ? dmPartners->qrAgents : nullptr;
        const bool isAgent = agentID != 0 && agents && agents->Active()
                             && agents->Locate(QStringLiteral("PARTNER_ID"), agentID);
        const bool readOnly = lcAgent && lcAgent->property("readOnly").toBool();
        if (isAgent && !readOnly) {
            // An edit already in progress is carried on. The agent stays in that open edit;
            // nothing is posted here.
            if (qrBill->State() == dsBrowse)
                qrBill->Edit();
            qrBill->FBN(u"AGENT_ID")->SetAsInteger(agentID);
        }
        // A code with the prefix never goes on to the goods lookup, whether or not an agent was
        // set.
        return;
    }

    if (!CanAddItem())
        throw EUserError(QStringLiteral("Добавление товара в данном режиме запрещено"));
    QString code13;
    if (!IsEanCode(code, code13))
        throw Exception(QStringLiteral("Неправильный штрих-код ") + code);
    // Without FVBarRight only internal codes pass. With it the test stops at its first half and
    // IsInternalCode is not called.
    qint64 iid = 0;
    if (!FVBarRight && !IsInternalCode(code13, iid))
        throw EUserError(QStringLiteral("Выбор по штрих-коду производителя %1 запрещен!").arg(code13));
    TfrmStockPos* stock = StockChoice();
    // The department is set before the search, so that the stock is looked through for the bill's
    // own department.
    stock->SetDepID(BillDepID());
    if (stock->FindBarCode(code13))
        AddItem(stock->SourceDS());
}

// Binds a marking code to a bill line: the procedure gets the SGTIN and the current line's number
// and returns the number of the line it used. The parse result is not tested here, so the caller
// must already know that the text is a marking code, as AddBarCode does.
void TfrmPosMain::AddTag(const QString& BarCode, bool Manual)
{
    TTagBarCode tag;
    ParseTagBarCode(BarCode, tag, Manual);
    ShowDayMedsPanel(false);
    FocusGrid();
    if (!tag.SSCC.isEmpty())
        throw EUserError(QStringLiteral("Транспортную упаковку (КИЗ %1) нельзя добавить в чек").arg(tag.SSCC));
    const QString sgtin = tag.SGTIN();
    if (qrItems->Active() && qrItems->Locate(QStringLiteral("SGTIN"), sgtin))
        throw EWarning(QStringLiteral("КИЗ уже в чеке!"));
    qrBill->CheckBrowseMode();
    // 0 tells the procedure that there is no current line.
    const int curNum = qrItems->Active() && !qrItems->IsEmpty() ? qrItems->FBN(u"NUM")->AsInteger() : 0;

    TIBCStoredProc* sp = findChild<TIBCStoredProc*>(QStringLiteral("spAddTag"), Qt::FindDirectChildrenOnly);
    if (!sp)
        sp = WriteProc(this, "spAddTag", QStringLiteral("PR_KM_BILLITEM_TAG"));
    sp->Prepare();
    sp->ParamByName(u"DOC_ID")->SetAsLargeInt(DocID());
    sp->ParamByName(u"SGTIN")->SetAsString(sgtin);
    sp->ParamByName(u"CUR_NUM")->SetAsInteger(curNum);
    sp->ParamByName(u"MANUAL_INPUT")->SetAsInteger(Manual ? 1 : 0);
    sp->ExecProc();
    const int num = sp->ParamByName(u"NUM")->AsInteger();

    // When the returned line is already in the list, rereading that one record is enough; a line
    // the list does not hold yet needs the whole bill refreshed.
    if (qrItems->Active() && qrItems->Locate(QStringLiteral("NUM"), num))
        qrItems->RefreshRecord();
    else
        RefreshBill(num);
}

// ---------------------------------------------------------------- cards

void TfrmPosMain::AddCard(TCardInfo& Card, bool ShowDlg)
{
    qrBill->CheckBrowseMode();
    if (FBill.BillType() != kBillSale)
        throw Exception(QStringLiteral("Карту можно добавить только в чек продажи"));
    if (!qrCards->Active())
        qrCards->Open();
    // For a card already in the list only the insert is skipped: the external discount and bonus
    // fields below are still written with the new figures.
    if (!qrCards->Locate(QStringLiteral("CARD_NUM"), Card.CardNum)) {
        qrCards->Append();
        try {
            qrCards->FBN(u"CARD_NUM")->SetAsString(Card.CardNum);
            qrCards->FBN(u"CARDTYPE")->SetAsInteger(Card.CardType);
            qrCards->FBN(u"CARDKIND")->SetAsInteger(Card.CardKind);
            qrCards->FBN(u"DOC_ID")->SetAsLargeInt(DocID());
            // Post fires the AfterPost handler above, so the list has been reopened and the bill
            // refreshed before the next step runs.
            qrCards->Post();
        } catch (...) {
            // The state is tested because the exception may also come from the AfterPost handler,
            // when the row is already stored and there is nothing to cancel.
            if (qrCards->State() == dsInsert || qrCards->State() == dsEdit)
                qrCards->Cancel();
            throw;
        }
    }
    if (Card.ExtDiscount) {
        qrBill->Edit();
        qrBill->FBN(u"EDS_ID")->SetAsInteger(Card.EDS_ID);
        qrBill->FBN(u"BONUS_BEFORE")->SetAsInteger(Card.BonusSumAll);
        qrBill->FBN(u"BONUS_ENABLE")->SetAsInteger(Card.BonusSumEnable);
        qrBill->Post();
        RefreshBill(0);
        if (ShowDlg && !Card.Offline && dmExtDiscount)
            dmExtDiscount->ShowDlg(Card.EDS_ID, DocID());
    }
    // A card can pass through both blocks; this one leaves EDS_ID alone. The bonus window opens
    // through its action, and only if the cashier has switched on its automatic showing.
    if (Card.CardKind == kCardKindBonus) {
        qrBill->Edit();
        qrBill->FBN(u"BONUS_BEFORE")->SetAsInteger(Card.BonusSumAll);
        qrBill->FBN(u"BONUS_ENABLE")->SetAsInteger(Card.BonusSumEnable);
        qrBill->Post();
        RefreshBill(0);
        if (ShowDlg && actBonusDlgAuto && actBonusDlgAuto->isChecked() && actBonusDlg)
            actBonusDlg->trigger();
    }
}

// Deletes without asking, unlike actDeleteCard. The deletion fires AfterDelete, which works out
// EDS_ID again and refreshes the bill; a number that is not in the list does nothing.
void TfrmPosMain::DeleteCard(const QString& CardNum)
{
    if (qrCards && qrCards->Active() && qrCards->Locate(QStringLiteral("CARD_NUM"), CardNum))
        qrCards->Delete();
}

} // namespace kel::pos
