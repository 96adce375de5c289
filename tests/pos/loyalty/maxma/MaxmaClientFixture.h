#pragma once
// The MAXMA module's client side over an embedded database (sale, card and MAXMA areas) and the
// fake cloud service on 127.0.0.1: the module made as the manager makes it, the card module for
// card types, a sale window that records the cards put on and taken off the bill and holds the
// bill row, every question answered by the test, every error shown recorded, the module's log in
// a folder of the test's own.
#include "../../foundation/db/EmbeddedConnect.h"
#include "DialogDriver.h"
#include "FakeCloudServer.h"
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
#include "loyalty/maxma/CloudLoyalty.h"
#include "loyalty/maxma/CloudLoyaltyTypes.h"
#include "sale/DisCardDM.h"
#include "receipt/SaleWindow.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace kel::pos::test {

inline QStringList MaxmaClientAreas()
{
    return {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("12-pos-logon"),
            QStringLiteral("16-pos-startup"), QStringLiteral("18b-pos-sync-bills"), QStringLiteral("20-pos-sale"),
            QStringLiteral("28-pos-loyalty-display"), QStringLiteral("30a-pos-goods-stock"),
            QStringLiteral("32a-pos-salewin-bill"), QStringLiteral("35b-pos-discards"), QStringLiteral("36b-pos-maxma")};
}

// Card types of the fixture: MAXMA numbers from "3300" (the first type of system 3) and "3301"
// (36b); promo codes, the first type of kind 5, numbers from "PROMO" (35b).
inline constexpr int kMaxmaType = 361;
inline constexpr int kMaxmaType2 = 362;
inline constexpr int kPromoType = 354;

// The sale window as the loyalty modules see it: what they did to the bill, in order, and the
// bill row the MAXMA window binds.
class SaleRecorder : public ISaleWindow {
public:
    QStringList Log;
    std::unique_ptr<TMemTable> Bill;
    std::function<void()> OnRefresh;
    std::function<void(const TCardInfo&)> OnAdd;
    std::function<void(const QString&)> OnDelete;

    SaleRecorder()
    {
        Bill = std::make_unique<TMemTable>();
        for (const char* f : {"BONUS_BEFORE", "BONUS_ENABLE", "BONUS_ADD", "BONUS_PAY", "BONUS_ACT", "BONUS_LIMIT"})
            Bill->AddField(QString::fromLatin1(f), ftInteger);
        Bill->AddField(QStringLiteral("NO_DISCOUNT"), ftBoolean);
        Bill->Open();
        Bill->AppendRecord({QVariant(), QVariant(), 0, 0, 0, QVariant(), false});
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

class MaxmaClientFixture : public ::testing::Test {
protected:
    static constexpr qint64 kDocId = 3'600'000'101;

    void SetUp() override
    {
        static int run = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/maxma-client-%1").arg(++run);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, dir + QStringLiteral("/logs"));
        TLogger::Init(3, false);
        SetCmdLineArgs({QStringLiteral("KelPos")});

        db = kel::test::TestDatabase::create(MaxmaClientAreas());
        exec(QStringLiteral("update INTEGRATION set CL_URL = ?, CL_KEY = 'k-SECRET-77', CL_SHOP_CODE = 'A17', "
                            "CL_SHOP_NAME = 'Аптека №17', CL_FOR_ALL = 0 where ID = 1"),
             {cloud.Url()});
        exec(QStringLiteral("update or insert into DIS_OPTIONS (ID, ROUND_BILL) values (1, 0) matching (ID)"));
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        pos.posId = 7;
        glUserID = 17;
        glUserName = QStringLiteral("Иванова А.А.");
        new TdmSale(owner.get());
        cards = new TdmDisCard(owner.get());
        SetSaleWindow(&sale);

        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton def) {
            asked << text;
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

    TdmCloudLoyalty& Make()
    {
        module = new TdmCloudLoyalty(owner.get());
        return *module;
    }

    // A sale bill of the database, with the MAXMA card when one is given.
    void StoreBill(const QString& card = {}, bool noDiscount = false)
    {
        exec(QStringLiteral("update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, STATUS) values (?, 40, 40, 0) matching (DOC_ID)"),
             {(long long)kDocId});
        exec(QStringLiteral("update or insert into BILLS (DOC_ID, NO_DISCOUNT) values (?, ?) matching (DOC_ID)"),
             {(long long)kDocId, noDiscount ? 1 : 0});
        if (!card.isEmpty())
            exec(QStringLiteral("update or insert into BILL_CARDS (DOC_ID, CARD_NUM, CARDTYPE, CARDKIND) values (?, ?, ?, 4) "
                                "matching (DOC_ID, CARD_NUM)"),
                 {(long long)kDocId, card, kMaxmaType});
    }

    // The sale window as it works on the stored bill: cards go into BILL_CARDS, and a refresh lets
    // the module calculate the bill (one line of 2 x 100.00).
    void LiveBill()
    {
        exec(QStringLiteral("update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RSUM, DISCSUM, ASUM) "
                            "values (?, 1, 3600000001, 2, 1, 100, 200, 0, 200) matching (DOC_ID, NUM)"),
             {(long long)kDocId});
        sale.OnAdd = [this](const TCardInfo& c) {
            exec(QStringLiteral("update or insert into BILL_CARDS (DOC_ID, CARD_NUM, CARDTYPE, CARDKIND) values (?, ?, ?, ?) "
                                "matching (DOC_ID, CARD_NUM)"),
                 {(long long)kDocId, c.CardNum, c.CardType, c.CardKind});
        };
        sale.OnDelete = [this](const QString& num) {
            exec(QStringLiteral("delete from BILL_CARDS where DOC_ID = ? and CARD_NUM = ?"), {(long long)kDocId, num});
        };
        sale.OnRefresh = [this] { module->CalcDiscount(kDocId); };
    }

    // Where the service's call list stands now: Bodies and CallsOf count from a mark.
    int Mark() const { return int(cloud.Calls().size()); }
    // The bodies of a resource's calls since the mark, as compact JSON texts.
    QStringList Bodies(const QString& resource, int from = 0) const
    {
        QStringList out;
        for (const auto& c : CallsOf(resource, from))
            out << QString::fromUtf8(QJsonDocument(c.Body).toJson(QJsonDocument::Compact));
        return out;
    }
    QList<kel::test::FakeCloudServer::Call> CallsOf(const QString& resource, int from = 0) const
    {
        QList<kel::test::FakeCloudServer::Call> out;
        const auto& all = cloud.Calls();
        for (int i = from; i < all.size(); ++i)
            if (all[i].Resource == resource)
                out << all[i];
        return out;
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
    // Types text into a control as the keyboard would, any letters (QTest's clicks take ASCII).
    static void Type(QWidget* w, const QString& text)
    {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &release);
        }
    }
    // Pending windows no longer expected.
    void StopWaiting() { pollers = std::make_unique<QObject>(); }

    // The module's log file as written (UTF-8 or the program's code page alike for ASCII checks).
    QString ModuleLog() const
    {
        QFile f(module->Logger()->LogFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll());
    }

    // The outside-service error dialog: answered with the next planted button, Cancel when none
    // is planted (no test hangs on a dialog it did not expect); its text and buttons recorded.
    void AnswerExtError(int result) { extAnswers.push_back(result); }
    void AnswerExtErrors()
    {
        auto* timer = new QTimer(pollers.get());
        timer->setInterval(15);
        QObject::connect(timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<TfrmExtErrorDlg*>(w); d && d->isVisible() && !answered.contains(d)) {
                    answered << d;
                    extErrors << d->ErrText->toPlainText();
                    extButtons << QStringLiteral("%1%2%3%4")
                                      .arg(d->btnOK->isVisible() ? "O" : "")
                                      .arg(d->btnCancel->isVisible() ? "C" : "")
                                      .arg(d->btnRetry->isVisible() ? "R" : "")
                                      .arg(d->btnOffline->isVisible() ? "I" : "");
                    int result = mrCancel;
                    if (!extAnswers.empty()) {
                        result = extAnswers.front();
                        extAnswers.pop_front();
                    }
                    d->SetModalResult(result);
                }
        });
        timer->start();
    }

    QString dir;
    std::unique_ptr<QObject> pollers = std::make_unique<QObject>();
    kel::test::FakeCloudServer cloud;
    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TFakeSaleModule pos;
    TdmDisCard* cards = nullptr;
    TdmCloudLoyalty* module = nullptr;
    SaleRecorder sale;
    QStringList asked;
    QStringList defaults;   // the default button of each question
    std::deque<QMessageBox::StandardButton> answers;
    QStringList shown;
    QStringList extErrors;
    QStringList extButtons;
    std::deque<int> extAnswers;
    QList<QPointer<QWidget>> answered;
};

} // namespace kel::pos::test
