#pragma once
// A process that saves a new bonus card replacing an old one and is killed by SIGKILL at a
// chosen point, and the bonus client it uses: the replacement's confirmation owed rides as a
// BONUS_DELAY_OPS row (DOC_ID 0) in the card save's write transaction, as the bonus module
// keeps it; the start's CheckQueue confirms what a committed save left.
//   <test program> --discard-kill-child <database> <ledger file> <kill point>
// Kill points: "replace" (CardReplace answered, before the commit), "commit" (after the
// commit, before ConfirmReplace), "none".
#include "discount/BonusBaseDM.h"

#include <QString>

namespace kel::pos::test {

inline constexpr const char* DisCardKillChildSwitch = "--discard-kill-child";
inline const QString DisCardKillTag = QStringLiteral("KILLREP");
inline constexpr qint64 DisCardKillTID = 7100000001;
inline const QString DisCardKillNewNum = QStringLiteral("2990000000021");
inline const QString DisCardKillOldNum = QStringLiteral("2990000000014");

// The bonus service's side, as lines of a ledger file that outlive the process:
// "replace <old>><new> tid=<t>", "confirm <t>", "confirm <t> replay".
class TKillBonus : public TdmBonusBase {
    Q_OBJECT
public:
    TKillBonus(QObject* owner, QString ledger, QString killPoint);
    qint64 CardReplace(qint64 OldCardID, qint64 NewCardID) override;
    void ConfirmReplace(qint64 TranID) override;
    // Confirms every replacement row of this tag a killed run left committed.
    void CheckQueue(bool RaiseError) override;

private:
    void Ledger(const QString& line);
    QString FLedger;
    QString FKillPoint;
};

int RunDisCardKillChild(int argc, char** argv);

} // namespace kel::pos::test
