#pragma once
// Tests of the ATOL driver 8.x drivers on the in-memory control: the control made by the
// factory, the register's password in the setting, questions and shown errors recorded
// (TDriverDialogs), the computer's clock injected, a fake sale module, and the ATOL 10
// tests' bills (a sale with marked, EAN-13, gift-card and discounted rows and change, and the
// other documents of a shift).
//   fr.Online = true;  create(KkmAliasAtol);  kkm().RegBill(bills.Bill(), bills.Items(), fisc);
#include "../Atol10Bills.h"
#include "DriverDialogs.h"
#include "FakeFprnM45.h"
#include "FakeSaleModule.h"
#include "Printers.h"
#include "clock/Clock.h"
#include "fiscal/atol8/KkmAtol105.h"

#include <QMessageBox>

#include <gtest/gtest.h>

namespace kel::pos::test {

class AtolFixture : public ::testing::Test, public TDriverDialogs {
protected:
    void SetUp() override;
    void TearDown() override;

    TKkmAtol& create(const QString& alias);
    TKkmAtol& kkm();
    TKkmAtol105& kkm105();
    QStringList transcript() { return fr.TakeTranscript(); }
    // The journal's document kinds in order.
    QStringList kinds() const;
    int askedWith(const QString& text) const;
    // The expected transcript in transcripts/<name>.txt (see ExpectTranscriptFile).
    static void ExpectTranscript(const QStringList& actual, const QString& name);

    TFakeFprnM45 fr;
    TFakeSaleModule pos;
    kel::ScopedManualClock clock{QDateTime(QDate(2024, 3, 5), QTime(12, 0))};
    TAtol10Bills bills;
};

} // namespace kel::pos::test
