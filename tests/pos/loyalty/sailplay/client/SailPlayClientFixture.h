#pragma once
// The SailPlay module's client side over an embedded database (sale, card and SailPlay areas)
// and the fake SailPlay service on 127.0.0.1: the module made as the manager makes it, the card
// module for card types, a sale window that records the cards put on and taken off the bill and
// holds the bill row, every question answered by the test, every error shown recorded.
#include "../../../foundation/db/EmbeddedConnect.h"
#include "FakeSailPlayServer.h"
#include "FakeSaleModule.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "discount/ExtErrorDlg.h"
#include "fb/Transaction.h"
#include "foundation/CommandLine.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/LoggerExt.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/MemTable.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "loyalty/sailplay/SailPlay.h"
#include "loyalty/sailplay/SailPlayTypes.h"
#include "loyalty/smscode/SmsCodeDlg.h"
#include "sale/DisCardDM.h"
#include "receipt/SaleWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <ostream>

#include <deque>
#include <functional>
#include <memory>

// Texts in the failures of the tests.
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']'; }

namespace kel::pos {

using namespace sailplay;

// What only a test sets: the last calculation and the offline state of the module.
struct TdmSailPlayTestPeer {
    static void SetLastCalc(TdmSailPlay& m, std::unique_ptr<TPurchCalc> calc) { m.FLastCalc = std::move(calc); }
    static void SetOffline(TdmSailPlay& m, bool offline) { m.FOffline = offline; }
    static void SetLastCard(TdmSailPlay& m, const QString& card) { m.FLastCard = card; }
    static void SetNewCardSMS(TdmSailPlay& m, bool on) { m.FNewCardSMS = on; }
    static const QString& OldPhone(const TdmSailPlay& m) { return m.FOldPhone; }
};

namespace test {

inline QStringList SailPlayClientAreas()
{
    return {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("12-pos-logon"),
            QStringLiteral("16-pos-startup"), QStringLiteral("18b-pos-sync-bills"), QStringLiteral("20-pos-sale"),
            QStringLiteral("28-pos-loyalty-display"), QStringLiteral("30a-pos-goods-stock"),
            QStringLiteral("32a-pos-salewin-bill"), QStringLiteral("33a-pos-goods-panels"),
            QStringLiteral("33b-pos-goods-plans"), QStringLiteral("35b-pos-discards"), QStringLiteral("36b-pos-maxma"),
            QStringLiteral("36c-pos-sailplay")};
}

// A card type of SailPlay (system 7).
inline constexpr int kSailPlayType = 371;

// The sale window as the loyalty modules see it: what they did to the bill, in order, and the
// bill row the dialog binds.
class SailPlaySaleRecorder : public ISaleWindow {
public:
    QStringList Log;
    std::unique_ptr<TMemTable> Bill;
    std::function<void()> OnRefresh;
    std::function<void(const TCardInfo&)> OnAdd;
    std::function<void(const QString&)> OnDelete;

    SailPlaySaleRecorder()
    {
        Bill = std::make_unique<TMemTable>();
        for (const char* f : {"BONUS_BEFORE", "BONUS_ENABLE", "BONUS_ADD", "BONUS_PAY", "BONUS_ACT"})
            Bill->AddField(QString::fromLatin1(f), ftInteger);
        Bill->Open();
        Bill->AppendRecord({QVariant(), QVariant(), 0, 0, 0});
    }
    void AddCard(TCardInfo& c, bool ShowDlg) override
    {
        Log << QStringLiteral("add %1 type %2 kind %3 eds %4 ext %5 all %6 enable %7%8")
                   .arg(c.CardNum)
                   .arg(c.CardType)
                   .arg(c.CardKind)
                   .arg(c.EDS_ID)
                   .arg(int(c.ExtDiscount))
                   .arg(c.BonusSumAll)
                   .arg(c.BonusSumEnable)
                   .arg(ShowDlg ? QStringLiteral(" dlg") : QString());
        if (OnAdd)
            OnAdd(c);
    }
    void DeleteCard(const QString& CardNum) override
    {
        Log << QStringLiteral("delete %1").arg(CardNum);
        if (OnDelete)
            OnDelete(CardNum);
    }
    void RefreshBill(int) override
    {
        Log << QStringLiteral("refresh");
        if (OnRefresh)
            OnRefresh();
    }
    void InternalRefreshBill() override { Log << QStringLiteral("internal refresh"); }
    void AltChoice(qint64) override {}
    bool CanAddItem() override { return true; }
    bool StockChoiceRight() override { return true; }
    int BillDepID() override { return 0; }
    void CancelBill(int, qint64) override {}
    TDataSet* BillDataSet() override { return Bill.get(); }
};

class SailPlayClientFixture : public ::testing::Test {
protected:
    static constexpr qint64 kDocId = 3'700'000'101;

    void SetUp() override
    {
        static int run = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/sailplay-client-%1").arg(++run);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, dir + QStringLiteral("/logs"));
        TLogger::Init(3, false);
        SetCmdLineArgs({QStringLiteral("KelPos")});

        db = kel::test::TestDatabase::create(SailPlayClientAreas());
        exec(QStringLiteral("update INTEGRATION set SAILPLAY_URL = ?, SAILPLAY_STORE_ID = '123', "
                            "SAILPLAY_STORE_KEY = 'key-1', SAILPLAY_PINCODE = '4321', SAILPLAY_ALL_BILLS = 0, "
                            "SAILPLAY_MED_ID = 0, SAILPLAY_NEWCARD_SMS = 0 where ID = 1"),
             {sail.Url()});
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        pos.posId = 7;
        glUserID = 17;
        glUserName = QStringLiteral("Иванова А.А.");
        new TdmSale(owner.get());
        cards = new TdmDisCard(owner.get());
        SetSaleWindow(&sale);

        SetMessageBoxHook([this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton def) {
            asked << text;
            icons << icon;
            defaults << (def == QMessageBox::Yes ? QStringLiteral("Yes") : def == QMessageBox::No ? QStringLiteral("No")
                                                                                                   : QStringLiteral("-"));
            if (answers.empty())
                return (buttons & QMessageBox::Yes) ? QMessageBox::No : QMessageBox::Ok;
            const QMessageBox::StandardButton a = answers.front();
            answers.pop_front();
            return a;
        });
        SetDataErrorHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const EAbort&) {
            } catch (const std::exception& x) {
                shown << GetDisplayMessage(x);
            }
        });
        AnswerExtErrors();
    }
    void TearDown() override
    {
        pollers.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->isWindow())
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        module = nullptr;
        SetSaleWindow(nullptr);
        SetDataErrorHandler({});
        SetMessageBoxHook({});
        owner.reset();
        db.reset();
        TLogger::Reset();
        glUserID = 0;
        glUserName.clear();
    }

    void exec(const QString& sql, const kel::fb::Params& params = {}) { db->execute(sql, params); }

    TdmSailPlay& Make()
    {
        module = new TdmSailPlay(owner.get());
        return *module;
    }

    // A sale bill of the database, with the SailPlay card when one is given.
    void StoreBill(const QString& card = {}, bool noDiscount = false)
    {
        exec(QStringLiteral("update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, STATUS, DEP_ID) values (?, 40, 40, 0, 11) matching (DOC_ID)"),
             {(long long)kDocId});
        exec(QStringLiteral("update or insert into BILLS (DOC_ID, NO_DISCOUNT) values (?, ?) matching (DOC_ID)"),
             {(long long)kDocId, noDiscount ? 1 : 0});
        if (!card.isEmpty())
            exec(QStringLiteral("update or insert into BILL_CARDS (DOC_ID, CARD_NUM, CARDTYPE, CARDKIND) values (?, ?, ?, 4) "
                                "matching (DOC_ID, CARD_NUM)"),
                 {(long long)kDocId, card, kSailPlayType});
    }
    // Cards the module puts on or takes off the bill go into BILL_CARDS, as the main window does.
    void CardsIntoBill()
    {
        sale.OnAdd = [this](const TCardInfo& c) {
            exec(QStringLiteral("update or insert into BILL_CARDS (DOC_ID, CARD_NUM, CARDTYPE, CARDKIND) values (?, ?, ?, ?) "
                                "matching (DOC_ID, CARD_NUM)"),
                 {(long long)kDocId, c.CardNum, c.CardType, c.CardKind});
        };
        sale.OnDelete = [this](const QString& num) {
            exec(QStringLiteral("delete from BILL_CARDS where DOC_ID = ? and CARD_NUM = ?"), {(long long)kDocId, num});
        };
    }

    // Runs steps on the first shown window of class T; the polling ends with the test, so a
    // window that never came cannot be answered in a later test.
    template <class T> void When(std::function<void(T*)> steps, int attempts = 500)
    {
        QTimer::singleShot(10, pollers.get(), [this, steps = std::move(steps), attempts]() mutable {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<T*>(w); d && d->isVisible()) {
                    steps(d);
                    return;
                }
            if (attempts > 0)
                When<T>(std::move(steps), attempts - 1);
        });
    }
    // The SMS code dialog answered with code (empty: cancelled).
    void AnswerSms(const QString& code)
    {
        When<TfrmSmsCode>([this, code](TfrmSmsCode* s) {
            ++smsDialogs;
            if (code.isEmpty()) {
                s->btnCancel->click();
                return;
            }
            s->edSMS->setText(code);
            s->btnOk->click();
        });
    }
    void StopWaiting() { pollers = std::make_unique<QObject>(); }

    // The outside-service error dialog: answered with Cancel; its text recorded.
    void AnswerExtErrors()
    {
        auto* timer = new QTimer(pollers.get());
        timer->setInterval(15);
        QObject::connect(timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<TfrmExtErrorDlg*>(w); d && d->isVisible() && !answered.contains(d)) {
                    answered << d;
                    extErrors << d->ErrText->toPlainText();
                    d->SetModalResult(mrCancel);
                }
        });
        timer->start();
    }

    // The parameters of the service's calls to path since a mark, as "name=value&..." texts
    // without store_department_id and token.
    QStringList CallsOf(const QString& path, int from = 0) const
    {
        QStringList out;
        const auto& all = sail.Calls();
        for (int i = from; i < all.size(); ++i) {
            if (all[i].Path != path)
                continue;
            QStringList parts;
            for (const auto& [name, value] : all[i].Query.queryItems(QUrl::FullyDecoded))
                if (name != QLatin1String("store_department_id") && name != QLatin1String("token"))
                    parts << name + QLatin1Char('=') + value;
            out << parts.join(QLatin1Char('&'));
        }
        return out;
    }
    // Expected bill lines with "type DEF" standing for the module's default card type.
    QStringList Typed(QStringList lines) const
    {
        for (QString& l : lines)
            l.replace(QStringLiteral("type DEF"), QStringLiteral("type %1").arg(module ? module->CardTypeDef() : 0));
        return lines;
    }
    int Mark() const { return int(sail.Calls().size()); }
    QStringList PathsSince(int from) const { return sail.Paths().mid(from); }

    QString dir;
    std::unique_ptr<QObject> pollers = std::make_unique<QObject>();
    kel::test::FakeSailPlayServer sail;
    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TFakeSaleModule pos;
    TdmDisCard* cards = nullptr;
    TdmSailPlay* module = nullptr;
    SailPlaySaleRecorder sale;
    QStringList asked;
    QList<QMessageBox::Icon> icons;
    QStringList defaults;
    std::deque<QMessageBox::StandardButton> answers;
    QStringList shown;
    QStringList extErrors;
    QList<QPointer<QWidget>> answered;
    int smsDialogs = 0;
};

} // namespace test
} // namespace kel::pos
