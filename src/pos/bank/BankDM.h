#pragma once
// The bank-card module: one terminal back-end chosen by the node's bank type, its settings from
// POSES, and the operations the sale module asks of it (pay, refund and cancel the electronic part
// of a bill, emergency cancel of the last operation, close of the bank day, the card slip
// printed on the register). Terminal calls run on a module thread behind the modal wait window;
// every operation is written to the card journal before the call and its answer after it, and
// the next Init settles what an earlier run left open.
//   dmBank->Init();  QString tran = bill.BankTran();  dmBank->Pay(bill, tran);  bill.SetBankTran(tran);
//   dmBank->PrintSlip(bill);
#include "CardJournal.h"
#include "PayCards.h"
#include "receipt/Bill.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace kel::pos {

class TIBCQueryEx;
class TLoggerExt;

class TdmBank : public QObject {
public:
    // The module becomes dmBank while it lives.
    explicit TdmBank(QObject* owner = nullptr);
    ~TdmBank() override;

    TIBCQueryEx* qrParams;
    TIBCQueryEx* qrHeld;

    bool Active() const { return FActive; }
    bool Offline() const { return FOffline; }

    // Reads the node's settings and starts the back-end; a failure is shown as a warning and
    // leaves the module inactive. Then settles the journal of this database.
    void Init();
    // The terminal operation for the bill's electronic part by its type; BankTran in: the
    // reference refunded or cancelled, out: the operation's reference.
    void Pay(TBill Bill, QString& BankTran);
    void AlertCancel();
    void CloseDay();
    void PrintSlip(TBill Bill);
    // The operation of FOpParams on the back-end; the wait window runs it on the module thread.
    void InternalRun();
    // The wait window's report of the call, on the UI thread before anyone sees the result: the
    // answer is journalled (approved; the back-end's approval did already) or the entry dropped
    // (refused before the terminal approved).
    void InternalRunDone(bool approved);

    // The approved payment of the bill that no cancel, refund or emergency cancel has undone
    // since; none when there is none.
    struct TCardPayment {
        Money Sum;
        QString BankTran;
    };
    std::optional<TCardPayment> ApprovedPayment(qint64 DocID) const;
    // The approved refund of the bill (a return or advance return) that no cancel of the bill
    // has undone since and that the terminal can take back by the reference it gave; none when
    // there is none. The start cancels it when no stored bill holds it.
    std::optional<TCardPayment> ApprovedRefund(qint64 DocID) const;
    // The bill's approved refund that nothing can take back: the back-end gave no reference (a
    // cancel there is sent as one more refund). It has happened, once: the start registers the
    // return it belongs to and never makes it again. None when there is none.
    std::optional<TCardPayment> StandingRefund(qint64 DocID) const;
    // The cancel an annulment of the bill made of its sale's card payment, approved: the money
    // went back to the card, and no operation undoes it. None when there is none.
    std::optional<TCardPayment> ApprovedCancel(qint64 DocID) const;
    // The bill's card payment or refund that a start gave back at the terminal (cancelled as
    // never recorded), kept while the bill may still be told: its sum, operation and when.
    struct TSettled {
        Money Sum;
        int Operation = 0;
        QDateTime When;
    };
    std::optional<TSettled> SettledOperation(qint64 DocID) const;
    // Cancels that payment by its reference in the wait window, journalled, slip printed. False
    // when there is none; a refusal raises (the payment stays approved).
    bool CancelPayment(qint64 DocID);
    // Cancels the bill's approved refund by the refund's own reference (the card is charged
    // back) in the wait window, journalled, slip printed. False when there is none; a refusal
    // raises (the refund stays approved).
    bool CancelRefund(qint64 DocID);

    const TpcParams& Params() const { return FParams; }
    const TPCLastParams& LastParams() const { return FLastParams; }
    const TOpParams& OpParams() const { return FOpParams; }
    const QStringList& PrintLines() const { return FPrintLines; }
    TLoggerExt* Logger() const { return Flogger; }
    IIntPayCards* PayCards() const { return FPayCards.get(); }
    TCardJournal& Journal() { return FJournal; }
    // The database the connection works on, as the journal names it.
    static QString DatabaseName();
    // Whether the entry was made on this register's bills: on this database, or on the other of
    // the pair the register works on (the pharmacy's database and the register's own file, where
    // it works offline), whose bills are the same bills by their ids.
    static bool OfThisRegister(const TCardEntry& e);
    // ", ссылка "<reference>"", or nothing for a terminal that gives no reference.
    static QString ReferenceText(const QString& reference);

private:
    // Journals FOpParams for the bill, runs it in the wait window; false when it failed (shown).
    bool RunJournalled(qint64 DocID, int BillType);
    void ShowWarning(const QString& text);
    void PrintSlipLines(const QString& done, const QString& failed);
    bool Held(qint64 DocID, const QString& reference, Money sum);
    bool OpenInDatabase(qint64 DocID);
    // The approved refund of the bill no cancel of the bill has undone, with or without a reference.
    std::optional<TCardPayment> LastRefund(qint64 DocID) const;
    void JudgeJournal();
    // The back-end's approval, on the module thread: journalled on the UI thread before the
    // back-end goes on.
    void AnswerInHand(const QString& reference);
    void JournalAnswer(const QString& reference);

    QStringList FPrintLines;
    bool FActive = false;
    bool FOffline = false;
    TpcParams FParams;
    TPCLastParams FLastParams;
    TOpParams FOpParams;
    TLoggerExt* Flogger;
    std::shared_ptr<IIntPayCards> FPayCards;
    TCardJournal FJournal;
    QString FJournalKey;
    bool FAnswerSaved = false;   // the back-end's approval of FJournalKey is in the journal
    QString FJournalError;       // the journal's write after the call failed: told after the window
    QString FDoneKey;   // the entry of the last approved operation
    // An emergency cancel succeeded and no payment followed: another one is refused.
    bool FAlertCancelled = false;
};

extern TdmBank* dmBank;

} // namespace kel::pos
