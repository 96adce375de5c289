#pragma once
// The card-operation journal: every terminal operation of the module written to the user's
// settings store before the terminal is called, and its answer written before the caller sees
// it, each with a forced write, so that a payment the terminal approved is known after any end
// of the program. Entries live under "CardJournal" of the application settings, one sub-key per
// operation in the order made. A write that could not be saved raises, naming the settings file
// and why (the entry Begin could not save is taken back), so no terminal is called without it.
// Entries are read in one pass and kept until the store changes; a start drops the entries of
// other databases reported long ago (DropReported).
//   TCardJournal j;  const QString key = j.Begin(entry);  ...  j.Answer(key, reference);
#include "money/Money.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

namespace kel {
class RegStore;
}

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
    QDateTime ReportedAt;    // when (DropReported counts from it; the operation's time if unset)
    QDateTime Settled;       // when a start gave the money back at the terminal; invalid: not
};

class TCardJournal {
public:
    // The store the entries go to; the application store when null.
    explicit TCardJournal(TFrmStorage* storage = nullptr);
    void SetStorage(TFrmStorage* storage)
    {
        FStorage = storage;
        FReadFrom = nullptr;
    }

    // Writes a new entry (not answered) and saves it at once; its key.
    QString Begin(TCardEntry entry);
    // The approval and the operation's reference, saved at once.
    void Answer(const QString& key, const QString& reference);
    // Marked with the time now; kept in memory: saved by the next write of the journal, by Save
    // or when the store goes.
    void MarkReported(const QString& key);
    // Saves what MarkReported held back; raises when it cannot.
    void Save();
    // The start's cancel gave the operation's money back: the entry stays, so that a start on
    // the other database of the register tells the bill without that money.
    void Settle(const QString& key, const QDateTime& when);
    void Remove(const QString& key);
    // Every entry, oldest first.
    std::vector<TCardEntry> Entries() const;
    // Drops, in one save, the reported entries that are not the register's own (mine false):
    // those reported more than ReportedDays days before now, and all but the ReportedKept newest
    // of the rest. The number dropped.
    static constexpr int ReportedDays = 30;
    static constexpr int ReportedKept = 1000;
    int DropReported(const QDateTime& now, const std::function<bool(const TCardEntry&)>& mine);

    static QString RootKey() { return QStringLiteral("CardJournal"); }

private:
    TFrmStorage* Store() const;
    // Runs writes on the store with one save at the end; when it fails, undo runs (held back
    // like the writes) and the failure raises.
    void Write(const std::function<void(RegStore&, const QString& root)>& writes,
               const std::function<void(RegStore&, const QString& root)>& undo = {});

    TFrmStorage* FStorage;
    // The entries as read last, and what they were read from.
    mutable std::vector<TCardEntry> FEntries;
    mutable const RegStore* FReadFrom = nullptr;
    mutable QString FReadFile;
    mutable QString FReadRoot;
    mutable quint64 FReadAt = 0;
};

} // namespace kel::pos
