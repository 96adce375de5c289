// "Банк настройки": editable with full right on the register settings task, read-only without;
// a confirmed change of the bank-offline switch is stored, logged and reported.
#include "BankFixture.h"
#include "DialogDriver.h"
#include "bank/BankDlg.h"
#include "foundation/logon/ParamDM.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QPushButton>
#include <QTest>

using namespace kel::pos;
using namespace kel::pos::test;

namespace {

class BankDlg : public BankFixture {
protected:
    void SetUp() override
    {
        BankFixture::SetUp();
        users = new TdmUsers(owner.get());
        // Both tests start from a known 0, so one click means a change to 1, and a 0 read back
        // later proves that nothing was stored.
        db->execute(QStringLiteral("update POSES set BANK_TYPE='Arcus', BANK_OFFLINE=0 where POS_ID=2701"));
    }
    TdmUsers* users = nullptr;
    // queryInt reads on a connection of its own, so a new value shows here only once the dialog's
    // change is committed.
    int storedOffline() const { return queryInt(QStringLiteral("select BANK_OFFLINE from POSES where POS_ID=2701")); }
};

} // namespace

TEST_F(BankDlg, FullRight_SwitchesOfflineAndReportsTheChange)
{
    glUserID = 22;
    bool seen = false;
    // The handler is set up before Exec because the checks and clicks must run while Exec is still
    // showing the dialog. The seen flag then proves that they ran, since a handler never called
    // would skip its checks silently.
    OnDialog<TfrmBankDlg>([&](TfrmBankDlg* d) {
        seen = true;
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Банк настройки"));
        EXPECT_EQ(d->edBANK_TYPE->text(), QStringLiteral("Arcus"));
        EXPECT_TRUE(IsReadOnly(d->edBANK_TYPE));
        EXPECT_EQ(d->cbBANK_OFFLINE->text(), QStringLiteral("Оффлайн?"));
        EXPECT_EQ(d->edBANK_TYPE->ControlLabel()->Caption(), QStringLiteral("Платежная система"));
        QTest::mouseClick(d->cbBANK_OFFLINE, Qt::LeftButton);
        d->btnOk->click();
    });
    EXPECT_TRUE(TfrmBankDlg::Exec());
    EXPECT_TRUE(seen);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<TfrmBankDlg*>(w), nullptr) << "the dialog outlived Exec";
    EXPECT_EQ(storedOffline(), 1);
    EXPECT_TRUE(programLog().contains(QStringLiteral("Банк оффлайн изменен в True")));
}

TEST_F(BankDlg, NoRight_ShownReadOnly)
{
    glUserID = 21;
    OnDialog<TfrmBankDlg>([&](TfrmBankDlg* d) {
        EXPECT_FALSE(d->btnOk->isEnabled());
        // The click goes to the switch itself, so read-only must hold against mouse input as well
        // as show in the disabled OK button.
        QTest::mouseClick(d->cbBANK_OFFLINE, Qt::LeftButton);
        EXPECT_FALSE(d->cbBANK_OFFLINE->isChecked());
        d->btnCancel->click();
    });
    EXPECT_FALSE(TfrmBankDlg::Exec());
    EXPECT_EQ(storedOffline(), 0);
}
