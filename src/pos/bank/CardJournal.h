#pragma once
// The card-operation journal: every terminal operation of the module written to the user's
// settings store before the terminal is called, and its answer written before the caller sees
// it, each with a forced write, so that a payment the terminal approved is known after any end
// of the program. Entries live under "CardJournal" of the application settings, one sub-key per
// operation in the order made.
//   TCardJournal j;  const QString key = j.Begin(entry);  ...  j.Answer(key, reference);
#include "money/Money.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace kel::pos {

class TFrmStorage;

struct TCardEntry {
    QString Key;             // the entry's sub-key, set by Begin
    qint64 DocID = 0;
    int BillType = 0;
    int Operation = 0;       // otPay ... otCancel
    Money Sum;
    QString BankTran;        // the reference given to the terminal (refund, cancel)
    QString Database;        // the database the bill lives in
    QString Local;           // the register's own file then: offline the same bills live there
    QDateTime Time;
    bool Answered = false;   // the terminal approved and the answer was saved
    QString Answer;          // the reference the operation produced
    bool Reported = false;   // already reported at a start on another database
    QDateTime Settled;       // when a start gave the money back at the terminal; invalid: not
};

class TCardJournal {
public:
    // The store the entries go to; the application store when null.
    explicit TCardJournal(TFrmStorage* storage = nullptr);
    void SetStorage(TFrmStorage* storage) { FStorage = storage; }

    // Writes a new entry (not answered) and saves it at once; its key.
    QString Begin(TCardEntry entry);
    // The approval and the operation's reference, saved at once.
    void Answer(const QString& key, const QString& reference);
    void MarkReported(const QString& key);
    // The start's cancel gave the operation's money back: the entry stays, so that a start on
    // the other database of the register tells the bill without that money.
    void Settle(const QString& key, const QDateTime& when);
    void Remove(const QString& key);
    // Every entry, oldest first.
    std::vector<TCardEntry> Entries() const;

    static QString RootKey() { return QStringLiteral("CardJournal"); }

private:
    TFrmStorage* Store() const;
    TFrmStorage* FStorage;
};

} // namespace kel::pos
