#pragma once
// The Arcus back-end ("Arcus"): ArcCom from the node's library folder; one call per operation
// with a fixed record; the slip comes back in check.txt of the same folder.
#include "bank/PayCards.h"
#include "ArcCom.h"

#include <QLibrary>

namespace kel::pos {

class TPayCardsArcus : public IIntPayCards {
public:
    TPayCardsArcus() = default;
    ~TPayCardsArcus() override;

    void RunOperation(std::uint8_t ot, Money sum, const TPCLastParams& LastParams, QStringList& PrintLines,
                      QString& BankTran) override;
    void InitPC(const TpcParams& Vparams, TLoggerExt* vLogger) override;
    void CloseDay(QStringList& PrintLines) override;
    QString TakeWarning() override;

    static QString LibName() { return BankLibFileName(QStringLiteral("ArcCom")); }
    QString CheckFile() const;

private:
    void Call(ArcComAbi::TUserAuthInt& data);

    TpcParams FParams;
    QString FLibPath;
    QLibrary FHlib;
    TLoggerExt* FLogger = nullptr;
    QString FWarning;
    ArcComAbi::ProcessOw_t FProcessOw = nullptr;
};

} // namespace kel::pos
