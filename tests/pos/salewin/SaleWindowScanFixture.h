#pragma once
// The sale window fixture with the organisation's parameters read (agent prefix, expiry stop,
// manual marking codes) and the goods of the scan tests (32b-pos-salewin-scan): codes go through
// the window's decision, lines are read back as "IID packs/parts [code]".
//   EXPECT_EQ(scanKind("2000000032214"), QString());  EXPECT_EQ(lines(), QStringList{"200000003221 1/0"});
#include "SaleWindowFixture.h"

#include "foundation/logon/ParamDM.h"
#include "foundation/logon/UserDM.h"
#include "receipt/TagFunc.h"

namespace kel::pos::test {

class SaleWindowScanFixture : public SaleWindowFixture {
protected:
    void SetUp() override
    {
        SaleWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The parameters' row is the database login's (SYSDBA, employee 99): the fixture's cashier
        // and node stay the logged-on ones.
        user = glUserID;
        node = glNodeID;
        userName = glUserName;
        params = new TglParams(owner.get());
        restart();
    }

    // A new window over what the database says now (rights, organisation's switches).
    void restart()
    {
        if (dmUsers)
            dmUsers->ClearRightCache();
        params->RefreshParams();
        glUserID = user;
        glNodeID = node;
        glUserName = userName;
        makeWindow();
        ASSERT_TRUE(window->qrBill->Active());
        ASSERT_EQ(window->Bill().BillType(), 40);
    }

    // The code through the window's decision; the error's text, empty when none.
    QString scan(const QString& code, bool manual = false)
    {
        return attempt([&] { window->AddBarCode(code, manual); });
    }
    // The same with the kind of the error ("EUserError: ...", "EWarning: ...", "Exception: ...").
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
            return QStringLiteral("Exception: ") + GetDisplayMessage(e);
        }
    }
    template <class F> static QString attempt(F f)
    {
        try {
            f();
            return {};
        } catch (const std::exception& e) {
            return GetDisplayMessage(e);
        }
    }

    // The window's lines: "IID packs/parts" and " SGTIN" when the line holds a code.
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

    // A registered sale of Кагоцел with its code, and a return of it with its line waiting, opened
    // in the window as the bill: returns its DOC_ID.
    qint64 openWaitingReturn()
    {
        execServer(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, STATUS) "
                                  "values (8700000001, 40, 40, current_date, 21, 11, 2)"));
        execServer(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, PAYMENT, SALETYPE, PAID) values (8700000001, 501, 1, 1, 1)"));
        execServer(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, NDS) values (8700000001, 1, 200000003223, 1, 1, 280, 10)"));
        execServer(QStringLiteral("insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN) values (8700000001, 1, '04603203000035SER0000000001')"));
        execServer(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, STATUS, REF_ID) "
                                  "values (8700000002, 40, 42, current_date, 21, 11, 0, 8700000001)"));
        execServer(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAYMENT, SALETYPE) values (8700000002, ?, 1, 1, 1)"),
                   {int(pos->SmenID())});
        execServer(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, NDS) values (8700000002, 1, 200000003223, 1, 1, 280, 10)"));
        window->qrBill->Close();
        window->qrBill->ParamByName(u"doc_id")->SetValue(QVariant::fromValue<qlonglong>(8700000002));
        window->qrBill->Open();
        window->qrCards->CloseOpen();
        window->InternalRefreshBill();
        return 8700000002;
    }

    TglParams* params = nullptr;
    int user = 0;
    int node = 0;
    QString userName;
};

} // namespace kel::pos::test
