// The sale window: the operations that end the current bill. Registering it ("Пробить чек", with
// the marking-code checks), clearing it (its payment cancelled first), making an annulment or a
// return of a closed sale, putting it aside as a reservation and taking a reservation back.
#include "PosMainForm.h"

#include "discount/ExtDiscountManager.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/dict/DicList.h"
#include "foundation/forms/MixFuncWin.h"
#include "goods/ChoiceReturn.h"
#include "goods/ReserveBill.h"
#include "goods/ReserveChoice.h"
#include "sale/PosDM.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>

#include <memory>

namespace kel::pos {

namespace {

const QString kPaidNotRegistered = QStringLiteral(
    "Внимание! Чек оплачен, но не пробит по кассе. Необходимо пробить чек повторно (F9), или отменить чек (F7) "
    "и вернуть деньги покупателю.\r\nПожалуйста не выключайте компьютер!");

// A window made for one modal use, freed afterwards (also when the use fails).
template <class T> std::unique_ptr<T> ModalForm() { return std::unique_ptr<T>(CreateForm<T>()); }

} // namespace

void TfrmPosMain::ConnectBillActions()
{
    connect(actRegBill, &QAction::triggered, this, [this] { RunAction([this] { actRegBillExecute(); }); });
    connect(actClearBill, &QAction::triggered, this, [this] { RunAction([this] { actClearBillExecute(); }); });
    connect(actRetBill, &QAction::triggered, this, [this] { RunAction([this] { actRetBillExecute(); }); });
    connect(actReserveBill, &QAction::triggered, this, [this] { RunAction([this] { actReserveBillExecute(); }); });
    connect(actReserveChoice, &QAction::triggered, this, [this] { RunAction([this] { actReserveChoiceExecute(); }); });

    // The confirmation of "Очистить чек" is its hint with a question mark.
    actClearBill->setToolTip(QStringLiteral("Очистить текущий чек"));

    SetActionUpdate(actRegBill, [this](QAction* a) { a->setEnabled(CanSale() && qrBill->Active() && DocStatus() == 0); });
    SetActionUpdate(actClearBill, [this](QAction* a) { a->setEnabled(DocID() != 0); });
    SetActionUpdate(actRetBill, [this](QAction* a) { a->setEnabled(CanSale() && dmPos && dmPos->SmenOpen()); });
    SetActionUpdate(actReserveBill, [this](QAction* a) { a->setEnabled(ReserveBillRefusal().isEmpty()); });
    SetActionUpdate(actReserveChoice, [this](QAction* a) {
        a->setEnabled(OnServer() && CanSale() && BillOpen() && qrBill->FBN(u"RECIPE_ID")->IsNull());
    });
}

bool TfrmPosMain::BillOpen() const { return qrBill && qrBill->Active() && !qrBill->IsEmpty(); }

bool TfrmPosMain::HasLines() const { return qrItems && qrItems->Active() && !qrItems->IsEmpty(); }

bool TfrmPosMain::OnServer() const { return dmPos && !dmPos->LocalMode(); }

void TfrmPosMain::actRegBillExecute()
{
    if (DocID() == 0 || !HasLines())
        throw EUserError(QStringLiteral("Пустой чек"));
    if (NeedPos().StopRegBill()) {
        if (FBill.BillType() != btSale)
            throw EUserError(QStringLiteral("На этой кассе запрещено пробивать чеки!"));
        // The reservation is offered only where its own rule lets it run.
        if (const QString refusal = ReserveBillRefusal(); !refusal.isEmpty())
            throw EUserError(QStringLiteral("На этой кассе запрещено пробивать чеки!\r\nБронировать чек нельзя: %1.")
                                 .arg(refusal));
        if (MessageBox(QMessageBox::Warning,
                       QStringLiteral("На этой кассе запрещено пробивать чеки!\r\nБронировать чек вместо пробития?"),
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            != QMessageBox::Yes)
            throw EAbort(QString());
        actReserveBillExecute();
        return;
    }
    CheckBrowse();
    const int billType = FBill.BillType();
    if (billType == btSale || billType == btReturn)
        CheckTags();
    if (billType == btReturn)
        WarnReturnTags();
    TryExtDiscountForAll();

    FInRegBill = true;
    UpdateActions();
    std::exception_ptr failed;
    try {
        NeedPos().RegBill(FBill, FItems);
    } catch (...) {
        failed = std::current_exception();
    }
    AfterRegBill();
    if (failed)
        std::rethrow_exception(failed);
}

void TfrmPosMain::AfterRegBill()
{
    try {
        if (BillOpen() && DocStatus() == 0 && FBill.IsPaid() && !FBill.Prepaid()) {
            TLogger::LogStrTime(QStringLiteral("Предупреждение: Чек оплачен но не пробит"));
            SetBillWarn(kPaidNotRegistered);
        } else {
            SetBillWarn(QString());
        }
    } catch (const std::exception& e) {
        // The bill could not be read back: the registration's own outcome is what counts.
        TLogger::LogExcept(e);
    }
    FInRegBill = false;
    if (BillOpen() && DocStatus() == 2)
        StartNextBillPause();
    UpdateActions();
    // The first receipt of a register shift opens it in the database.
    UpdateStatusBar();
    // An end request that came while the register worked ends the program now.
    if (FEndRequested)
        QMetaObject::invokeMethod(this, [this] { EndRequest(); }, Qt::QueuedConnection);
}

void TfrmPosMain::CheckTags()
{
    const bool sale = FBill.BillType() == btSale;
    qrItems->DisableControls();
    try {
        for (qrItems->First(); !qrItems->Eof(); qrItems->Next()) {
            if (!qrItems->FBN(u"SGTIN")->AsString().isEmpty())
                continue;
            if (qrItems->FBN(u"HAS_TAGS")->AsBoolean() || (sale && qrItems->FBN(u"NO_MED_TAG")->AsBoolean()))
                throw EWarning(QStringLiteral("У маркированного товара не указан КИЗ"));
        }
    } catch (...) {
        qrItems->First();
        qrItems->EnableControls();
        throw;
    }
    qrItems->First();
    qrItems->EnableControls();
}

void TfrmPosMain::WarnReturnTags()
{
    qrItems->DisableControls();
    try {
        for (qrItems->First(); !qrItems->Eof(); qrItems->Next()) {
            if (!qrItems->FBN(u"SGTIN")->AsString().isEmpty() || !qrItems->FBN(u"NO_MED_TAG")->AsBoolean())
                continue;
            qrItems->EnableControls();
            const auto answer =
                MessageBox(QMessageBox::Warning,
                           QStringLiteral("У маркированного товара не указан КИЗ. Пробить чек возврата без КИЗа?"),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            qrItems->DisableControls();
            if (answer != QMessageBox::Yes)
                throw EAbort(QString());
        }
    } catch (...) {
        qrItems->First();
        qrItems->EnableControls();
        throw;
    }
    qrItems->First();
    qrItems->EnableControls();
}

void TfrmPosMain::TryExtDiscountForAll()
{
    if (!CanEditHeader() || !qrBill->FBN(u"EDS_ID")->IsNull() || !dmExtDiscount)
        return;
    int eds = 0;
    if (!dmExtDiscount->ForEveryBill(FBill, eds))
        return;
    qrBill->Edit();
    qrBill->FBN(u"EDS_ID")->SetAsInteger(eds);
    qrBill->Post();
    RefreshBill(0);
}

QString TfrmPosMain::BillReserveText()
{
    if (DocID() == 0 || FBill.BillType() != btSale || qrBill->FBN(u"REF_ID")->IsNull())
        return {};
    // The bill holds the reservation only as the pharmacy's database shows it taken: held no
    // longer (status 3) and named by no other sale bill. A database that did not take it leaves
    // it held, and nothing comes back when the bill goes.
    if (!FqrBillReserve)
        FqrBillReserve = NewDicQuery(this, QStringLiteral("qrBillReserve"), {
            QStringLiteral("select d.DOC_ID, d.DOCNO, r.FIO"),
            QStringLiteral("from DOCS d"),
            QStringLiteral("  left join RESERVE r on r.DOC_ID=d.DOC_ID"),
            QStringLiteral("where d.DOC_ID=:ref_id and d.DOCTYPE=17 and d.STATUS=3"),
            QStringLiteral("  and not exists(select 1 from DOCS o"),
            QStringLiteral("    where o.REF_ID=d.DOC_ID and o.DOCTYPE=40 and o.SUBTYPE=40 and o.DOC_ID<>:doc_id)")});
    FqrBillReserve->Close();
    FqrBillReserve->OpenWP({qrBill->FBN(u"REF_ID")->AsLargeInt(), DocID()});
    QString text;
    if (!FqrBillReserve->IsEmpty()) {
        const QString no = FqrBillReserve->FBN(u"DOCNO")->AsString().trimmed();
        const QString fio = FqrBillReserve->FBN(u"FIO")->AsString().trimmed();
        text = QStringLiteral("бронь № ") + (no.isEmpty() ? FqrBillReserve->FBN(u"DOC_ID")->AsString() : no);
        if (!fio.isEmpty())
            text += QStringLiteral(", клиент ") + fio;
    }
    FqrBillReserve->Close();
    return text;
}

void TfrmPosMain::actClearBillExecute()
{
    // A bill taken from a reservation gives it back when it goes, as the pharmacy's database
    // keeps it: the cashier is told what comes back, also when no line is left in the bill.
    const QString reserve = BillReserveText();
    if (HasLines() || !reserve.isEmpty()) {
        QString question = actClearBill->toolTip() + u'?';
        if (!reserve.isEmpty())
            question += QStringLiteral("\r\nТовары вернутся в %1, как были взяты, с КИЗами, кроме занятых с тех пор "
                                       "другим документом.")
                            .arg(reserve);
        ConfirmAbort(question, QMessageBox::No);
        NeedPos().CheckRight(426, true);
        const int billType = FBill.BillType();
        if (billType == btSale && DocStatus() == 0 && FBill.IsPaid() && !FBill.Prepaid())
            NeedPos().CancelPay(FBill);
        if (FBill.IsPaid() && (billType == btCancel || billType == btReturn))
            throw EUserError(QStringLiteral("Оплата возвращена, чек нельзя очистить, можно только пробить!"));
    }
    // A bill still holding a payment is refused here, its warning line kept.
    ClearBill();
    SetBillWarn(QString());
    NewBill(btSale);
}

void TfrmPosMain::CancelBill(int BillType, qint64 RefID)
{
    bool returnTags = false;
    try {
        NeedPos().ReturnCheck(RefID, BillType, returnTags);
        try {
            NewBill(BillType);
            qrBill->Edit();
            qrBill->FBN(u"REF_ID")->SetAsLargeInt(RefID);
            qrBill->Post();
            qrCards->CloseOpen();
            if (BillType == btReturn) {
                TIBCStoredProc* sp = spRetItems();
                sp->Prepare();
                sp->ParamByName(u"DOC_ID")->SetAsLargeInt(DocID());
                sp->ParamByName(u"REF_ID")->SetAsLargeInt(RefID);
                sp->ParamByName(u"RETURN_TAGS")->SetAsInteger(returnTags ? 1 : 0);
                sp->ExecProc();
                RefreshBill(0);
            }
            ShowDayMedsPanel(false);
        } catch (...) {
            // The half-made annulment or return goes; a new sale bill takes its place.
            try {
                NewBill(btSale);
            } catch (const std::exception& e) {
                TLogger::LogExcept(e);
            }
            throw;
        }
    } catch (...) {
        UpdateStatusBar();
        throw;
    }
    UpdateStatusBar();
}

TIBCStoredProc* TfrmPosMain::spRetItems()
{
    if (!FspRetItems) {
        FspRetItems = new TIBCStoredProc(this);
        FspRetItems->setObjectName(QStringLiteral("spRetItems"));
        FspRetItems->SetConnection(dmConnect->Connect);
        FspRetItems->SetTransaction(dmConnect->trWrite);
        // EXECUTE PROCEDURE PR_KM_RETURN_ITEMS(:DOC_ID, :REF_ID, :RETURN_TAGS)
        FspRetItems->SetStoredProcName(QStringLiteral("PR_KM_RETURN_ITEMS"));
    }
    return FspRetItems;
}

void TfrmPosMain::actRetBillExecute()
{
    CheckEmptyBill();
    NeedPos().CheckRight(404, true);
    auto w = ModalForm<TfrmChoiceReturn>();
    w->Choice([this](TDataSet& ds) { CancelBill(btReturn, ds.FBN(u"DOC_ID")->AsLargeInt()); }, false);
}

QString TfrmPosMain::ReserveBillRefusal() const
{
    if (ActionRight(actReserveBill) != 0)
        return NoRightText(actReserveBill);
    if (!OnServer())
        return QStringLiteral("Бронировать чек можно только при работе с сервером");
    if (!BillOpen() || TBill(qrBill).BillType() != btSale || !HasLines())
        return QStringLiteral("Бронировать можно только чек продажи с товарами");
    if (DocStatus() != 0)
        return QStringLiteral("Чек уже пробит");
    if (TBill(qrBill).IsPaid())
        return QStringLiteral("Оплаченный чек нельзя бронировать");
    return {};
}

void TfrmPosMain::actReserveBillExecute()
{
    // Every road here (the key, the menu, the offer of "Пробить чек") passes the action's rule.
    if (const QString refusal = ReserveBillRefusal(); !refusal.isEmpty())
        throw EUserError(refusal);
    if (!TfrmReserveBill::Exec(DocID()))
        return;
    // The bill belongs to the reservation now: closed, not deleted.
    qrBill->Close();
    qrItems->Close();
    qrCards->Close();
    NewBill(btSale);
}

void TfrmPosMain::actReserveChoiceExecute()
{
    CheckEmptyBill();
    // The database fills only a bill stored with the reservation: a stored bill left empty
    // gives way to a new one.
    if (DocID() != 0)
        NewBill(btSale);
    auto w = ModalForm<TfrmReserveChoice>();
    if (!w->ChoiceOne(qrBill, QStringLiteral("REF_ID=DOC_ID")))
        return;
    try {
        qrBill->Post();
    } catch (...) {
        // The database refused the reservation (a marking code of it was sold or is held
        // elsewhere meanwhile): nothing of it was taken. The cashier's bill must not keep the
        // reference, or its next store would try the same reservation again.
        try {
            qrBill->Cancel();
            NewBill(btSale);
        } catch (const std::exception& e) {
            TLogger::LogExcept(e);
        }
        throw;
    }
    RefreshBill(0);
    qrCards->CloseOpen();
    ShowDayMedsPanel(false);
}

} // namespace kel::pos
