#pragma once
// The payment dialog over the sale window's bill row of an embedded database: the open sale bill
// 8000000001 of bank node 2701 (one line of 500.00), the dictionaries, the logon parameters, the
// scriptable register, the sale module, the bank module (offline unless a test starts the
// simulated terminal), message boxes and the wait window's error display recorded.
//   open();  OnDialog<TfrmPayComboDlg>([&](TfrmPayComboDlg* d) { type(d->edCACHE_IN, "1000"); d->btnOk->click(); });
//   EXPECT_TRUE(TfrmPayComboDlg::Exec(bill()));
#include "BankFixture.h"
#include "DialogDriver.h"
#include "foundation/dict/MixPosDM.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/logon/ParamDM.h"
#include "sale/PosDM.h"
#include "sale/SaleBillRules.h"
#include "salewin/PayComboDlg.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/lookup/DBLookupComboboxEh.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace kel::pos::test {

inline constexpr qint64 kPayDoc = 8000000001LL;

inline QStringList PayAreas()
{
    // The sale module prepares the procedures of every area when it is made.
    return {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("12-pos-logon"),
            QStringLiteral("16-pos-startup"), QStringLiteral("18b-pos-sync-bills"), QStringLiteral("20-pos-sale"),
            QStringLiteral("27-pos-bank"), QStringLiteral("29-pos-sale-shifts"), QStringLiteral("29a-pos-sale-init"),
            QStringLiteral("29b-pos-sale-regbill"), QStringLiteral("29c-pos-sale-pay")};
}

inline Money Mn(const char* text) { return *Money::parse(QString::fromLatin1(text)); }

class PayComboFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                                 .replace(u'/', u'_');
        tmp = kel::test::TestEnv::tempDir() + QStringLiteral("/paycombo-") + name;
        QDir(tmp).removeRecursively();
        QDir().mkpath(tmp);
        glAppKey = QStringLiteral("KelPosTest");
        SetStorageRegFile(tmp + QStringLiteral("/settings.reg"));
        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, tmp + QStringLiteral("/logs"));
        TLogger::Init(3, false);

        db = kel::test::TestDatabase::create(PayAreas());
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        new TdmSale(owner.get());
        new TdmMixPos(owner.get());
        params = new TglParams(owner.get());
        new TdmPos(owner.get());
        // The register and the bank module read the node from the current sale module: the
        // bank node.
        fake = std::make_unique<TFakeSaleModule>();
        fake->posId = 2701;
        KkmScript().Reset();
        CreateKKM(ScriptKkmDriver);
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton def) {
            messages << text;
            defaults << def;
            if (buttons & QMessageBox::Yes)
                return answerYes ? QMessageBox::Yes : QMessageBox::No;
            return (buttons & QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Close;
        });
        TfrmBankCall::SetErrorDisplay([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                shownErrors << ExceptionMessage(x);
            }
        });
        bank = new TdmBank(owner.get());
        store = new TFrmStorage(owner.get());
        store->SetForceWrite(true);
        store->SetFormKey(QStringLiteral("AppParams"));
        bank->Journal().SetStorage(store);
        db->execute(QStringLiteral("update POSES set BANK_OFFLINE=1 where POS_ID=2701"));
        bank->Init();

        qrBill = NewDicQuery(owner.get(), QStringLiteral("qrBill"), {SaleBillSQL()});
        SetupSaleBillFields(qrBill, {dmSale->qrPayments, dmMixPos->qrEPayments});
    }
    void TearDown() override
    {
        TfrmBankCall::SetErrorDisplay({});
        SetMessageBoxHook({});
        FlushStorages();
        fake.reset();
        owner.reset();
        db.reset();
        TLogger::Reset();
    }

    // The bill: one line at price, gift cards and the advance as given; opened for the dialog.
    void open(const char* price = "500", const char* gift = nullptr, qint64 avansId = 0, int payment = 1)
    {
        db->execute(QStringLiteral("update DOCITEM set EPRICE=?, RPRICE=? where DOC_ID=?"), {Mn(price), Mn(price), kPayDoc});
        db->execute(QStringLiteral("update BILLS set GIFT_PAY_SUM=?, AVANS_ID=?, PAYMENT=? where DOC_ID=?"),
                    {gift ? kel::fb::Value(Mn(gift)) : kel::fb::Value(), avansId ? kel::fb::Value(avansId) : kel::fb::Value(),
                     payment, kPayDoc});
        qrBill->Close();
        qrBill->OpenWP({kPayDoc});
        qrBill->SetUpdateProcName(QStringLiteral("PR_KM_BILL"));
    }
    TBill bill() const { return TBill(qrBill); }
    TField* field(const char* name) const { return qrBill->FBN(QString::fromLatin1(name)); }

    // The terminal of the node is the simulated Arcus one, scripted so.
    void online(const QJsonObject& script = {})
    {
        MakeTerminalFolder(folder(), TTerminal::Arcus, script);
        db->execute(QStringLiteral("update POSES set BANK_TYPE=?, BANK_LIBPATH=?, BANK_OFFLINE=0 where POS_ID=2701"),
                    {ArcusPayCards, folder()});
        bank->Init();
        ASSERT_TRUE(bank->Active()) << messages.join(u'|').toStdString();
    }
    QString folder() const { return tmp + QStringLiteral("/terminal"); }
    QList<QJsonObject> requests() const { return ReadJsonLines(QDir(folder()).filePath(QStringLiteral("requests.jsonl"))); }

    // What the database holds of the bill, read on a connection of its own.
    QStringList stored(const QString& columns) const
    {
        const kel::fb::Attachment att = db->attach();
        kel::fb::Transaction tr(att);
        const kel::fb::Result rs = tr.query(QStringLiteral("select %1 from BILLS where DOC_ID=?").arg(columns), {kPayDoc});
        QStringList out;
        for (int i = 0; i < int(rs[0].size()); ++i)
            out << (rs[0][i].isNull() ? QStringLiteral("<null>") : rs[0][i].asString());
        return out;
    }

    // What a user types: the old text replaced key by key.
    static void type(QLineEdit* e, const QString& text)
    {
        e->setFocus(Qt::TabFocusReason);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }

    // Runs the dialog over the bill with steps; a dialog the steps leave open is cancelled.
    bool run(const std::function<void(TfrmPayComboDlg*)>& steps)
    {
        OnDialog<TfrmPayComboDlg>([steps](TfrmPayComboDlg* d) {
            // Focus set in a window not yet active arrives only with the activation.
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            steps(d);
            if (d->isVisible() && !d->InPay())
                d->btnCancel->click();
        });
        return TfrmPayComboDlg::Exec(bill());
    }

    QString tmp;
    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TglParams* params = nullptr;
    std::unique_ptr<TFakeSaleModule> fake;
    TdmBank* bank = nullptr;
    TFrmStorage* store = nullptr;
    TIBCQueryEx* qrBill = nullptr;
    QStringList messages;
    QList<QMessageBox::StandardButton> defaults;
    bool answerYes = true;
    QStringList shownErrors;
};

} // namespace kel::pos::test
