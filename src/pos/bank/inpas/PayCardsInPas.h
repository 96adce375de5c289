#pragma once
// The INPAS back-end ("InPas"): the DualConnector components from the node's library folder.
// Each operation makes a request packet, a response packet and a link, exchanges them, reads
// the status, the reference and the slip, and releases all three again.
#include "bank/PayCards.h"
#include "DualConnector.h"

#include <QLibrary>

namespace kel::pos {

class TPayCardsInPas : public IIntPayCards {
public:
    TPayCardsInPas() = default;
    ~TPayCardsInPas() override;

    void RunOperation(std::uint8_t ot, Money sum, const TPCLastParams& LastParams, QStringList& PrintLines,
                      QString& BankTran) override;
    void InitPC(const TpcParams& Vparams, TLoggerExt* vLogger) override;
    void CloseDay(QStringList& PrintLines) override;
    QString TakeWarning() override { return {}; }

    static QString LibName() { return BankLibFileName(QStringLiteral("DualConnector")); }
    // "Код " + code + the text of the exchange error table.
    static QString ExchangeErrorText(int code);
    // The slip of a response: "0xDF^^" removed, "0xDA^^" the copy separator, and for an
    // operation everything from the first "~0xDE^^" on dropped; control characters of the
    // library's text dropped (CleanSlipText), so a separator stands only where its marker stood.
    static QString SlipText(const QString& receipt, bool cutTail);
    int TrxID() const { return FSS_TRXID; }
    const QString& TerminalID() const { return FTerminalID; }

private:
    struct TComponents;
    void MakeComponents(TComponents& c);
    void FillCommon(DualConnectorAbi::ISAPacket* request, const QString& amount);
    void CheckStatus(DualConnectorAbi::ISAPacket* response);

    int FSS_TRXID = 0;
    QString FTerminalID;
    TpcParams FParams;
    QString FLibPath;
    QLibrary FLib;
    TLoggerExt* FLogger = nullptr;
    DualConnectorAbi::DllGetClassObject_t FGetClassObject = nullptr;
};

} // namespace kel::pos
