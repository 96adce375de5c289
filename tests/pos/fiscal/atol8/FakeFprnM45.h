#pragma once
// A driver 8.x control for the ATOL 8.x driver tests: a small register kept in memory (modes,
// open receipt, document and receipt numbers, shift, cash, paper, clock, tax table, OFD queue),
// a journal of every document closed or cancelled, a transcript of every call with the input
// properties it read, and faults planted per method.
//   fake.Fail("CloseCheck", {.Code = -3807, .Done = true});   // the close made, then -3807
//   SetFprnM45Factory([&](QObject*, TFprnM45Edition e) { return fake.Attach(e); });
#include "fiscal/atol8/IFprnM45.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace kel::pos::test {

// One document of the register's journal.
struct TAtol8Doc {
    QString Kind;          // "sale", "return", "correction+", "correction-", "cancelled", "in", "out", "X", "Z", "text"
    int Number = 0;        // document number (register 19) it got
    double Total = 0;      // rows, or the cash moved
    QStringList Lines;     // rows, payments, tags and printed text, in order
};

// A planted fault: from the At-th call of the method on, Times calls fail with Code; Done: the
// work is done and then Code reported.
struct TAtol8Fault {
    int Code = -1;
    bool Done = false;
    int At = 1;
    int Times = 1;
};

class TFakeFprnM45 {
public:
    TFakeFprnM45();
    ~TFakeFprnM45();

    // The control handed to the driver (owned by owner through a QObject shell).
    IFprnM45* Attach(QObject* owner, TFprnM45Edition edition);
    IFprnM45& Control() { return *FControl; }
    TFprnM45Edition Edition() const { return FEdition; }

    void Fail(const QString& method, TAtol8Fault fault);
    // Runs before every call (after its line is in the transcript): tests change the state.
    std::function<void(const QString& method)> OnCall;

    QStringList TakeTranscript();

    // ---- the register
    QString Password = QStringLiteral("30");
    bool Online = false;
    int UModel = 57;
    int Model = 57;
    QString UDescription = QStringLiteral("АТОЛ 55Ф");
    QString Serial = QStringLiteral("00106701234567  ");
    QString FnSerial = QStringLiteral("9999078900001234");
    QString RomVersion = QStringLiteral("3.0.8");
    int LineLength = 32;
    int Mode = 0;
    int AdvancedMode = 0;
    int CheckState = 0;
    bool OutOfPaper = false;
    bool SessionOpened = false;
    int Session = 41;
    int DocNumber = 100;
    int CheckNumber = 10;
    double Cash = 0;
    double Income = 0;
    qint64 ClockOffsetMs = 0;   // register clock minus the injected "now"
    QStringList TaxTable = {QStringLiteral("004078"), QStringLiteral("004079"), QStringLiteral("004080"),
                            QStringLiteral("004081")};
    QString TaxSystems = QStringLiteral("1");   // tag 1062
    int OfdQueue = 0;
    QList<int> OfdErrors = {0, 0, 0};
    QDateTime OfdFirst;
    QString FiscalSign = QStringLiteral("1234567890");

    QList<TAtol8Doc> Journal;
    TAtol8Doc Open;   // the open document
    double Paid = 0;

private:
    friend class TFakeControl;
    int Call(const QString& line, const std::function<void()>& work);

    IFprnM45* FControl = nullptr;
    TFprnM45Edition FEdition = TFprnM45Edition::E812;
    QStringList FTranscript;
    QMap<QString, QList<TAtol8Fault>> FFaults;
    QMap<QString, int> FCalls;
};

} // namespace kel::pos::test
