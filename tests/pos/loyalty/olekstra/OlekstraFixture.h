/*
 * Gives each test a fresh folder, database and programme server, and lets it drive the module
 * while the windows answer themselves. SetUp installs hooks that point into the fixture (clock,
 * message box, error presenter), and TearDown takes them off again. It creates no module: a test
 * calls Make first, and Validate needs that module. Bill and Close write rows straight to the
 * database, the module works on them, and Rows, with the helpers built on it, reads the outcome
 * back. The window answerers are timers, so they act while an event loop is running.
 */
#pragma once
// The Olekstra module over an embedded database built from every fixture file, the fake
// programme server on 127.0.0.1, register 7 as the sale module (its shift 88970), the outside
// service's error dialogs answered and kept, message boxes answered from a list, and the
// program's clock shifted by the test.
//   OlekstraFixture: Make();  Bill(kDoc, {...});  m()->ValidateCard(card);  m()->CalcDiscount(kDoc);
#include "../../discount/DiscountDbFixture.h"
#include "FakeOlekstraServer.h"
#include "clock/Clock.h"
#include "discount/ExtErrorDlg.h"
#include "foundation/KelConst.h"
#include "foundation/Logger.h"
#include "foundation/LoggerExt.h"
#include "foundation/forms/MixFuncWin.h"
#include "loyalty/olekstra/Olekstra.h"
#include "loyalty/olekstra/OlekstraCheckDlg.h"
#include "loyalty/olekstra/OlekstraWarnDlg.h"
#include "loyalty/rest/RestClient.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace kel::pos::test {

// SetUp gives shift 88970 to this register and shift 88971 to register 8, so a bill with smen
// 88971 belongs to another register.
constexpr int kOlekstraPos = 7;
constexpr int kOlekstraSmen = 88970;
inline const QString kDrugstore = QStringLiteral("APT-1");
inline const QString kOlCard = QStringLiteral("6800000000017");
constexpr qint64 kGvIid = 3800000001;      // GV mark, 1 unit a package
constexpr qint64 kSplitIid = 3800000002;   // 10 units a package
constexpr qint64 kPlainIid = 3800000003;

// The wall clock the module reads, shifted by the test; time-outs run on the real one.
class ShiftedClock : public kel::Clock {
public:
    // The timer must run from construction, because elapsed() means nothing on a timer that was
    // never started.
    ShiftedClock() { FTimer.start(); }
    // Shift is in seconds: 3600 puts the module one hour ahead. The database's current_timestamp
    // does not follow it, so close times written by Bill and Close stay on real time.
    QDateTime now() const override { return QDateTime::currentDateTime().addSecs(Shift); }
    // Shift is left out on purpose of the sum: 250 ms after construction this gives 1000250
    // whatever the wall clock says, so moving the date neither expires nor prolongs a time-out.
    qint64 monotonicMs() const override { return 1'000'000 + FTimer.elapsed(); }
    qint64 Shift = 0;

private:
    QElapsedTimer FTimer;
};

// Answers each outside-service error dialog with OK and keeps its text.
class OlekstraErrorDialogs {
public:
    // One entry per dialog, as "title | error text | support text", in the order they were
    // answered.
    QStringList texts;
    OlekstraErrorDialogs()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = dynamic_cast<TfrmExtErrorDlg*>(w);
                // A dialog stays visible until its queued click is handled, so a later tick can
                // meet it again; the property keeps its text from being recorded twice.
                if (!d || !d->isVisible() || d->property("answered").toBool())
                    continue;
                d->setProperty("answered", true);
                texts << d->windowTitle() + QStringLiteral(" | ") + d->ErrText->toPlainText() + QStringLiteral(" | ")
                             + d->SupportText->toPlainText();
                // The click is queued, not made here, so the dialog does not close inside the loop
                // over the widgets. A dialog with OK hidden is answered with Cancel.
                QTimer::singleShot(0, d->btnOK->isVisible() ? d->btnOK : d->btnCancel, &QPushButton::click);
            }
        });
        timer.start();
    }

private:
    QTimer timer;
};

// Answers the module's own windows: the control questions with the answers set (a missing one:
// no), the warnings with OK; what each showed is kept ("question=answer" / "text|item").
class OlekstraWindows {
public:
    QList<QStringList> checks;     // per window shown
    QList<QStringList> warnings;   // per window shown
    QList<bool> yes;               // the answers of the next question window, in row order
    bool closeCheckWithX = false;  // the window closed by its title button instead of OK
    OlekstraWindows()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { Poll(); });
        timer.start();
    }

private:
    void Poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // The mark is set as soon as a window is handled, since it can still be visible at the
            // next tick, 5 ms later.
            if (!w->isVisible() || w->property("answered").toBool())
                continue;
            if (auto* c = dynamic_cast<TfrmOlekstraCheckDlg*>(w)) {
                c->setProperty("answered", true);
                QStringList seen;
                int k = 0;
                for (c->tbCheck->First(); !c->tbCheck->Eof(); c->tbCheck->Next(), ++k) {
                    // Answers go by row position: with yes = {true} and three rows the answers are
                    // yes, no, no.
                    const bool answer = k < yes.size() && yes[k];
                    c->tbCheck->Edit();
                    c->tbCheck->FBN(u"YES")->SetValue(answer);
                    // With three rows k + 1 runs 1, 2, 3, so the first two rows are posted here
                    // and the third is not.
                    if (k + 1 < c->tbCheck->RecordCount())
                        c->tbCheck->Post();
                    seen << c->tbCheck->FBN(u"TEXT")->AsString() + (answer ? QStringLiteral("=да") : QStringLiteral("=нет"));
                }
                checks << seen;
                // The answers serve one window. The next one gets no for every row unless the test
                // fills the list again.
                yes.clear();
                // The last row is left in edit: closing the window posts it.
                if (closeCheckWithX)
                    QTimer::singleShot(0, c, &QWidget::close);
                else
                    QTimer::singleShot(0, c->btnOK, &QPushButton::click);
            } else if (auto* d = dynamic_cast<TfrmOlekstraWarnDlg*>(w)) {
                d->setProperty("answered", true);
                QStringList seen;
                for (d->tbWarn->First(); !d->tbWarn->Eof(); d->tbWarn->Next())
                    seen << d->tbWarn->FBN(u"TEXT")->AsString() + u'|' + d->tbWarn->FBN(u"ITEM")->AsString();
                warnings << seen;
                QTimer::singleShot(0, d->btnOK, &QPushButton::click);
            }
        }
    }
    QTimer timer;
};

struct OlLine {
    int num;
    qint64 iid;
    // So 5 of kSplitIid is half a package, while price stays that of the whole one.
    int qtty;          // units (a package of kSplitIid holds 10)
    const char* price; // of a package
};

// The defaults make an open bill with the programme's card, two lines and discounts allowed; a
// test names the fields it wants different.
struct OlBillSpec {
    int subtype = 40;
    int status = 0;
    bool noDiscount = false;
    QString card = kOlCard;         // on the bill (BILL_CARDS, type 381); empty: none
    QList<OlLine> rows{{1, kGvIid, 2, "300.00"}, {2, kPlainIid, 3, "20.00"}};
    int smen = kOlekstraSmen;
    QString closeAgo;              // closed this long ago ("2 hour"); empty: now when status 2
};

class OlekstraFixture : public DiscountDbFixture {
protected:
    void SetUp() override
    {
        // Counts the tests of this process, giving olekstra-1, olekstra-2 and so on. A folder left
        // by an earlier process under the same number is emptied before use.
        static int run = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/olekstra-%1").arg(++run);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        // The log is reset and pointed into this test's folder before the module exists, because
        // ModuleLog searches that folder for what the module wrote.
        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, dir + QStringLiteral("/logs"));
        TLogger::Init(3, false);
        db = kel::test::TestDatabase::create();
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        pos.posId = kOlekstraPos;
        ClearExtDiscountRegistry();
        SetDiscountErrorPresenter([this](const std::exception& e) { shown << GetDisplayMessage(e); });
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                                 QMessageBox::StandardButton) {
            questions << text;
            // Answers are used up in order, and a question with none left gets No. The question
            // text is kept in both cases.
            return answers.isEmpty() ? QMessageBox::No : answers.takeFirst();
        });
        kel::SetClock(&clock);
        Settings(kDrugstore, server.Url(), QStringLiteral("Поддержка: 8-800-000-00-00"), "10.00", "5.00");
        exec(QStringLiteral("update or insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, STARTSUM) "
                            "values (?, ?, 2, 5, current_timestamp, 0) matching (SMEN_ID)"),
             {kOlekstraSmen, kOlekstraPos});
        exec(QStringLiteral("update or insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, STARTSUM) "
                            "values (88971, 8, 2, 5, current_timestamp, 0) matching (SMEN_ID)"));
        server.SetDrugstore(kDrugstore);
        server.AddCard({.Number = kOlCard});
    }
    void TearDown() override
    {
        // Windows a test left open are closed while the module still exists.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<TfrmOlekstraCheckDlg*>(w) || dynamic_cast<TfrmOlekstraWarnDlg*>(w))
                w->close();
        // The module goes before the clock and hooks, so whatever its destructor may call is still
        // in place.
        module.reset();
        // The clock is a member of the fixture; left installed, the pointer would dangle once the
        // test object is gone.
        kel::SetClock(nullptr);
        SetMessageBoxHook({});
        SetDiscountErrorPresenter({});
        ClearExtDiscountRegistry();
        // What the owner holds goes before the database it was opened on.
        owner.reset();
        db.reset();
        TLogger::Reset();
    }

    // The amounts are parsed and dereferenced unchecked, so gv and ngv must be valid decimal text
    // such as "10.00".
    void Settings(const QVariant& id, const QVariant& srv, const QVariant& support, const char* gv, const char* ngv)
    {
        // QVariant() becomes SQL NULL, which lets a test leave a setting unfilled.
        auto v = [](const QVariant& x) { return x.isNull() ? kel::fb::Value() : kel::fb::Value(x.toString()); };
        exec(QStringLiteral("update INTEGRATION set OLEKSTRA_ID = ?, OLEKSTRA_SERVER = ?, OLEKSTRA_SUPPORT = ?, "
                            "OLEKSTRA_DISC_GV = ?, OLEKSTRA_DISC_NGV = ?"),
             {v(id), v(srv), v(support), *Money::parse(QString::fromLatin1(gv)), *Money::parse(QString::fromLatin1(ngv))});
    }
    TdmOlekstra& Make()
    {
        // The old module is destroyed before the new one is built, so two never coexist. A second
        // call acts as a program restart: memory is lost, the database stays, and references from
        // the earlier call are dead.
        module.reset();
        module = std::make_unique<TdmOlekstra>(nullptr);
        module->restClient->SetTimeoutMs(2000);
        return *module;
    }
    // Null until Make has been called.
    TdmOlekstra* m() { return module.get(); }
    // The card checked as the cashier adds it to the bill.
    void Validate(const QString& card = kOlCard)
    {
        TCardInfo info;
        info.CardNum = card;
        module->ValidateCard(info);
    }

    // Calling it again for the same document overwrites the header and the lines with the same
    // num. Lines or a card missing from the new spec are not removed.
    void Bill(qint64 docId, const OlBillSpec& s)
    {
        exec(QStringLiteral("update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, "
                            "STATUS) values (?, 40, ?, '1', current_date, null, 21, 11, ?) matching (DOC_ID)"),
             {(long long)docId, s.subtype, s.status});
        // The interval is pasted into the text because the unit is an SQL keyword and cannot be a
        // parameter: "2 hour" gives dateadd(-2 hour to current_timestamp).
        if (s.status == 2)
            exec(QStringLiteral("update DOCS set CLOSEDATE = dateadd(-%1 to current_timestamp) where DOC_ID = ?")
                     .arg(s.closeAgo.isEmpty() ? QStringLiteral("1 second") : s.closeAgo),
                 {(long long)docId});
        exec(QStringLiteral("update or insert into BILLS (DOC_ID, SMEN_ID, PAYMENT, PAID, NO_DISCOUNT, DISCOUNT, EDS_ID) "
                            "values (?, ?, 1, 0, ?, 0, 8) matching (DOC_ID)"),
             {(long long)docId, s.smen, s.noDiscount ? 1 : 0});
        // DIVISOR comes from the item itself, which is why iid is passed twice: once for the line
        // and once for the lookup.
        for (const auto& r : s.rows)
            exec(QStringLiteral("update or insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, NDS) "
                                "values (?, ?, ?, ?, (select DIVISOR from ITEMS where IID = ?), ?, 10) matching (DOC_ID, NUM)"),
                 {(long long)docId, r.num, (long long)r.iid, r.qtty, (long long)r.iid, *Money::parse(QString::fromLatin1(r.price))});
        if (!s.card.isEmpty())
            exec(QStringLiteral("update or insert into BILL_CARDS (CARD_NUM, DOC_ID, NUM, CARDTYPE, CARDKIND) values (?, ?, 1, 381, 4) "
                                "matching (CARD_NUM, DOC_ID)"),
                 {s.card, (long long)docId});
    }
    // The print: the bill closed, as the registration commits it.
    void Close(qint64 docId, const QString& ago = QStringLiteral("1 second"))
    {
        // Changes the payment flag and the document state only; lines and discounts stay as the
        // module left them.
        exec(QStringLiteral("update BILLS set PAID = 1 where DOC_ID = ?"), {(long long)docId});
        exec(QStringLiteral("update DOCS set STATUS = 2, CLOSEDATE = dateadd(-%1 to current_timestamp) where DOC_ID = ?").arg(ago),
             {(long long)docId});
    }

    QStringList Rows(const QString& sql, const kel::fb::Params& params = {})
    {
        QStringList rows;
        // A separate attachment and transaction see committed data, so a check fails if the module
        // left its change uncommitted.
        auto att = db->attach();
        kel::fb::Transaction tr(att);
        for (const auto& r : tr.query(sql, params)) {
            QStringList cols;
            for (int i = 0; i < r.size(); ++i)
                cols << (r[i].isNull() ? QStringLiteral("-") : r[i].asString());
            rows << cols.join(u'|');
        }
        return rows;
    }
    // "BILL_GUID|CONF_TOKEN|OK_CODE", "none" without a row.
    QString Transact(qint64 docId)
    {
        const QStringList r = Rows(QStringLiteral("select BILL_GUID, CONF_TOKEN, OK_CODE from BILL_TRANSACT where DOC_ID = ?"),
                                   {(long long)docId});
        return r.isEmpty() ? QStringLiteral("none") : r.first();
    }
    // "NUM|DISCSUM|REFSUM|ASUM" per line.
    QStringList Lines(qint64 docId)
    {
        return Rows(QStringLiteral("select NUM, DISCSUM, REFSUM, ASUM from DOCITEM_V where DOC_ID = ? order by NUM"), {(long long)docId});
    }
    // "UKIND|CARD_NUM" per recorded call, in ID order, with "-" for a call without a card.
    QStringList ExtCalls(qint64 docId)
    {
        return Rows(QStringLiteral("select UKIND, coalesce(CARD_NUM, '-') from KM_EXT_DISCOUNT_CALLS where DOC_ID = ? order by ID"),
                    {(long long)docId});
    }
    QString ModuleLog() const
    {
        QString all;
        // The mask applies to file names at any depth under the folder. Files are joined in the
        // iterator's order, which is not sorted, so search the text rather than rely on order
        // between files.
        QDirIterator it(dir, {QStringLiteral("olekstra*")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll());
        }
        return all;
    }
    QString ModuleLogDir() const
    {
        QDirIterator it(dir, {QStringLiteral("olekstra*")}, QDir::Files, QDirIterator::Subdirectories);
        // The name of the folder holding the first matching file, without its path; empty when
        // nothing was logged.
        return it.hasNext() ? QFileInfo(it.next()).dir().dirName() : QString();
    }

    QString dir;
    ShiftedClock clock;
    OlekstraErrorDialogs errors;
    OlekstraWindows windows;
    QStringList questions;
    QList<QMessageBox::StandardButton> answers;
    // Declared before the module, so it outlives it on destruction as well.
    kel::test::FakeOlekstraServer server;
    std::unique_ptr<TdmOlekstra> module;
};

} // namespace kel::pos::test
