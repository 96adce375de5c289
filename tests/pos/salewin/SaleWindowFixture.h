#pragma once
// The sale window over the sale module (register node 2901, department 11, cashier Иванова)
// with the stock of department 11 and the goods of the scan tests, a cashier shift opened through
// the window's own action, and a new sale bill. Errors the window would show are recorded in
// `shownErrors`; message boxes are answered by `answer` (PosShiftsFixture).
//   startWindow();  EXPECT_EQ(scan("4603203000011"), QString());  EXPECT_EQ(lines(), ...);
#include "PosShiftsFixture.h"

#include "DialogDriver.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/KelExcept.h"
#include "salewin/OpenUserSmen.h"
#include "salewin/PosMainForm.h"
#include "TestEnv.h"
#include "sale/TagFunc.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>

namespace kel::pos::test {

inline QStringList SaleWindowAreas()
{
    QStringList areas = ShiftAreas();
    areas << QStringLiteral("29c-pos-sale-pay") << QStringLiteral("30a-pos-goods-stock");
    // The bill's update procedures.
    if (QFile::exists(QStringLiteral(KEL_TESTDB_DIR "/32a-pos-salewin-bill.sql")))
        areas << QStringLiteral("32a-pos-salewin-bill");
    areas << QStringLiteral("32b-pos-salewin-scan");
    return areas;
}

class SaleWindowFixture : public PosShiftsFixture {
protected:
    QStringList areas() const override { return SaleWindowAreas(); }

    void SetUp() override
    {
        PosShiftsFixture::SetUp();
        params = new TglParams(owner.get());
        params->RefreshParams();
    }
    void TearDown() override
    {
        delete window;
        window = nullptr;
        PosShiftsFixture::TearDown();
    }

    // The window shown, its start done, a cashier shift opened and a new sale bill.
    void startWindow(bool openShift = true)
    {
        params->RefreshParams();
        window = new TfrmPosMain();
        window->setExceptionPresenter([this](const std::exception& e) { shownErrors << ExceptionMessage(e); });
        window->setStartWork([] {});
        window->show();
        QElapsedTimer t;
        t.start();
        while (!window->StartDone() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(window->StartDone());
        QCoreApplication::processEvents();
        if (!openShift)
            return;
        OnDialog<TfrmOpenUserSmen>([](TfrmOpenUserSmen* d) { d->btnOk->click(); });
        clock.advance(1000);
        window->actOpenUserSmen->trigger();
        ASSERT_TRUE(pos->USmenOpen());
        ASSERT_TRUE(window->qrBill->Active());
        ASSERT_EQ(window->Bill().BillType(), 40);
    }

    // The code through the window's decision; the error's text, empty when none.
    QString scan(const QString& code, bool manual = false)
    {
        try {
            window->AddBarCode(code, manual);
            return {};
        } catch (const std::exception& e) {
            return ExceptionMessage(e);
        }
    }
    // The same, telling the kind of the error too ("EUserError: ...", "EWarning: ...").
    QString scanKind(const QString& code, bool manual = false)
    {
        try {
            window->AddBarCode(code, manual);
            return {};
        } catch (const EWarning& e) {
            return QStringLiteral("EWarning: ") + e.message();
        } catch (const EUserError& e) {
            return QStringLiteral("EUserError: ") + e.message();
        } catch (const std::exception& e) {
            return QStringLiteral("Exception: ") + ExceptionMessage(e);
        }
    }
    template <class F> QString attempt(F f)
    {
        try {
            f();
            return {};
        } catch (const std::exception& e) {
            return ExceptionMessage(e);
        }
    }

    // The window's lines: "IID IQTTY/RQTTY" and " SGTIN" when the line holds a code.
    QStringList lines() const
    {
        QStringList out;
        TDataSet* q = window->qrItems;
        if (!q->Active())
            return out;
        const TBookmark keep = q->GetBookmark();
        for (q->First(); !q->Eof(); q->Next()) {
            QString s = QStringLiteral("%1 %2/%3")
                            .arg(q->FBN(u"IID")->AsLargeInt())
                            .arg(q->FBN(u"IQTTY")->AsInteger())
                            .arg(q->FBN(u"RQTTY")->AsInteger());
            if (!q->FBN(u"SGTIN")->IsNull())
                s += u' ' + q->FBN(u"SGTIN")->AsString();
            out << s;
        }
        if (q->BookmarkValid(keep))
            q->GotoBookmark(keep);
        return out;
    }
    qint64 docID() const { return window->DocID(); }

    TglParams* params = nullptr;
    TfrmPosMain* window = nullptr;
};

} // namespace kel::pos::test
