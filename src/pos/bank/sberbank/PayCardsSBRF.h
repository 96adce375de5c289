#pragma once
// The Sberbank back-end ("СБРФ"): Pilot_nt from the node's library folder; the library runs its
// own PIN-pad dialogue, the register passes the operation and the amount and takes the answer
// code and the slip. It gives no transaction reference.
#include "bank/PayCards.h"
#include "PilotNt.h"

#include <QLibrary>

namespace kel::pos {

class TPayCardsSBRF : public IIntPayCards {
public:
    TPayCardsSBRF() = default;
    ~TPayCardsSBRF() override;

    void RunOperation(std::uint8_t ot, Money sum, const TPCLastParams& LastParams, QStringList& PrintLines,
                      QString& BankTran) override;
    void InitPC(const TpcParams& Vparams, TLoggerExt* vLogger) override;
    void CloseDay(QStringList& PrintLines) override;
    QString TakeWarning() override;

    static QString LibName() { return BankLibFileName(QStringLiteral("Pilot_nt")); }

private:
    TpcParams FParams;
    QString FLibPath;
    QLibrary FHlib;
    TLoggerExt* FLogger = nullptr;
    QString FWarning;
    PilotNtAbi::card_authorize_t FCardAuthorize = nullptr;
    PilotNtAbi::close_day_t FCloseDay = nullptr;
    PilotNtAbi::TestPinpad_t FTestPinpad = nullptr;
};

} // namespace kel::pos
