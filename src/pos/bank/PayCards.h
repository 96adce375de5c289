#pragma once
// The bank-terminal back-end as the card module sees it: one object behind IIntPayCards, made
// from the node's bank type text; the settings it gets, the last payment it may work from, the
// operation codes and the one way every back-end reports a failure.
//   std::shared_ptr<IIntPayCards> pc = CreatePayCards("СБРФ");   // null for an unknown text
//   pc->InitPC(params, logger);  pc->RunOperation(otPay, sum, last, lines, tran);
#include "money/Money.h"
#include "receipt/KkmBase.h"   // PayCardBillSeparator: the line that cuts slip copies

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace kel::pos {

class TLoggerExt;

// Operation codes.
constexpr std::uint8_t otPay = 1;          // payment
constexpr std::uint8_t otRemove = 3;       // refund
constexpr std::uint8_t otAlertCancel = 5;  // emergency cancel of the last operation
constexpr std::uint8_t otCloseDay = 7;     // close of the bank day
constexpr std::uint8_t otCancel = 8;       // cancel of a sale (annulment)

// Bank type texts of POSES.BANK_TYPE, compared exactly.
inline const QString SBRFPayCards = QStringLiteral("СБРФ");
inline const QString InPasPayCards = QStringLiteral("InPas");
inline const QString ArcusPayCards = QStringLiteral("Arcus");

struct TpcParams {
    QString PCType;
    QString LibraryPath;        // folder of the bank library, up to 255 characters
    std::uint16_t CurrencyID = 810;
    int TimeOut = 0;            // milliseconds
    int TimeOutClD = 0;         // milliseconds, for the day close
};

struct TPCLastParams {
    Money LastSum;
    QString LastBankTran;
    qint64 LastDocID = -1;
    std::int16_t LastBilType = -2;
    std::int16_t LastOperType = -1;
};

struct TOpParams {
    std::uint16_t opType = 0;
    Money sum;
    QString bankTran;   // in: the reference refunded or cancelled; out: the reference of the operation
};

class IIntPayCards {
public:
    virtual ~IIntPayCards() = default;
    // One terminal operation; on success PrintLines holds the slip and BankTran may hold the
    // operation's reference. Raises through RaiseError (or a plain Exception) on failure.
    virtual void RunOperation(std::uint8_t ot, Money sum, const TPCLastParams& LastParams, QStringList& PrintLines,
                              QString& BankTran) = 0;
    virtual void InitPC(const TpcParams& Vparams, TLoggerExt* vLogger) = 0;
    virtual void CloseDay(QStringList& PrintLines) = 0;
    // What the last RunOperation approved but could not deliver (no slip, say), as a text the
    // cashier is shown as a warning; empty when nothing. Reading it clears it.
    virtual QString TakeWarning() = 0;

    // Where RunOperation hands over the terminal's approval (with the operation's reference, or
    // the one given) the moment it has it, before it logs or does anything else: the card module
    // journals it there, so that a program ended right after still knows what the terminal did.
    // Called on the thread RunOperation runs on; it returns once the answer is saved.
    using TApprovalSink = std::function<void(const QString& BankTran)>;
    void SetApprovalSink(TApprovalSink sink) { FApprovalSink = std::move(sink); }

protected:
    void Approved(const QString& BankTran) const
    {
        if (FApprovalSink)
            FApprovalSink(BankTran);
    }

private:
    TApprovalSink FApprovalSink;
};

// Logs Mess (with the time, "Ошибка : " in front unless it starts with "Ошибка") and raises
// EPayCardError with Mess + "\r\n" + "МОДУЛЬ ПЛАТЕЖНЫХ КАРТ". Details (a library's or the
// system's own text) go to the log and behind the message's technical separator, never into
// the text the cashier reads.
[[noreturn]] void RaiseError(const QString& Mess, TLoggerExt* vlogger, const QString& Details = {});

// The back-end for "СБРФ", "InPas" or "Arcus" (exact, case-sensitive); null for any other text.
std::shared_ptr<IIntPayCards> CreatePayCards(const QString& PayCardsName);

// Kopecks of a sum, truncated toward zero: 123.456 gives 12345.
std::int64_t PayKopecks(Money sum);

// A library file name with this system's suffix: "Pilot_nt" gives "Pilot_nt.so".
QString BankLibFileName(const QString& baseName);

// Whether native code may be loaded from folder/file: the folder absolute, folder and file (links
// resolved) owned by root or this program's user and writable by no one else, and so the libraries
// it needs (CheckTrustedLibrary). Empty when it may, and *realPath the file judged, the one to load;
// otherwise the reason, in Russian.
QString BankLibraryRefusal(const QString& folder, const QString& file, QString* realPath = nullptr);

// Slip text as a terminal library gave it, fit to print: control characters (NUL, the copy
// separator 8 among them, ESC, DEL, C1 controls) dropped, a tab made a blank; line breaks (CR, LF)
// kept. A back-end cleans its library's text with it before it puts its own separators in, so a
// separator line comes only from the back-end.
QString CleanSlipText(const QString& text);
QStringList CleanSlipLines(const QStringList& lines);

// What one slip may hold, its copies together: lines (a line break ends one, a copy separator
// is one) and characters (line breaks not counted). A terminal library's text beyond either is
// dropped, and the slip then ends with SlipCutLine() saying so; a real slip, even a day's full
// reconciliation report, is far shorter.
inline constexpr int SlipMaxLines = 1000;
inline constexpr int SlipMaxChars = 40000;
QString SlipCutLine();
// The slip's lines as a back-end gave them when they fit; otherwise as many of its lines (the
// last one cut) as fit with SlipCutLine() after them. Never reads past what it keeps.
QStringList CapSlipLines(const QStringList& lines);

// "%15.2f" as the program formats it: decimal comma, right-aligned in 15 characters.
QString FormatSum15(Money sum);

} // namespace kel::pos
