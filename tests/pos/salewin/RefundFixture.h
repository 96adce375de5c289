#pragma once
// The refund, payment-cancel and advance-list windows over the sale module of register node 2901
// (the sale tests' fixture: an embedded server database and the register's local file, the
// scriptable register, the bank module inactive until a test gives the node a simulated
// terminal), with the closed sales, open refunds and advances of testdb 35a. The bill row is
// the sale window's bill query over one document. Message boxes are recorded with their default
// button and answered by `answer`.
//   openBill(kReturnOfCard);  OnDialog<TfrmPayReturnDlg>([](auto* d) { d->btnOk->click(); });
//   EXPECT_TRUE(TfrmPayReturnDlg::Exec(qrBill));
#include "PosShiftsFixture.h"

#include "DialogDriver.h"
#include "foundation/dict/DicList.h"
#include "sale/SaleBillRules.h"

#include <QTest>

namespace kel::pos::test {

// Closed sales of testdb 35a and their open refunds.
inline constexpr qint64 kSaleByCard = 3500000010001;        // card 300, kind 2
inline constexpr qint64 kReturnOfCard = 3500000010002;
inline constexpr qint64 kSaleCombined = 3500000011001;      // cash 100, card 200
inline constexpr qint64 kReturnOfCombined = 3500000011002;
inline constexpr qint64 kAnnulOfCombined = 3500000011003;
inline constexpr qint64 kReturnOfCashAvans = 3500000012002;  // sale paid from a cash advance
inline constexpr qint64 kReturnOfCardAvans = 3500000013002;  // sale paid from a card advance
inline constexpr qint64 kReturnOfCash500 = 3500000014002;    // sale paid 500 in cash
inline const QString kCombinedTran = QStringLiteral("000000001101#AUTH12");

// Approves every operation with references of the terminal's own.
inline const QJsonObject kApproveAll{{"default", QJsonObject{}}};

class RefundFixture : public PosShiftsFixture {
protected:
    QStringList Areas() const override
    {
        return ShiftAreas() << QStringLiteral("15-pos-paint") << QStringLiteral("21-pos-props") << QStringLiteral("22-print-forms") << QStringLiteral("29c-pos-sale-pay") << QStringLiteral("35a-pos-refunds");
    }
    void SetUp() override
    {
        PosShiftsFixture::SetUp();
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton def) {
            messages << text;
            defaults << def;
            if (answer != QMessageBox::NoButton)
                return answer;
            return (buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        });
        qrBill = NewDicQuery(owner.get(), QStringLiteral("qrBill"), {SaleBillSQL()});
        SetupSaleBillFields(qrBill, {dmSale->qrPayments, dmMixPos->qrEPayments});
    }

    // A started register shift whose drawer holds cash.
    void startShift(const char* cash = "500")
    {
        execServer(QStringLiteral("insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE) values (3001, 2901, 2, 7, ?)"),
                   {clock.now().addSecs(-3600)});
        execServer(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, CLOSEDATE, USER_ID, STATUS) "
                                  "values (3200000000001, 40, 45, '1', ?, 21, 2)"),
                   {clock.now().addSecs(-3500)});
        execServer(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAY_SUM, CACHE_PAY) "
                                  "values (3200000000001, 3001, 1, 1, ?, ?)"),
                   {M(cash), M(cash)});
        pos->ReadSmen();
        ASSERT_TRUE(pos->SmenOpen());
        ASSERT_EQ(pos->CacheSum(), M(cash));
    }

    void openBill(qint64 docId)
    {
        qrBill->Close();
        qrBill->OpenWP({docId});
        ASSERT_FALSE(qrBill->IsEmpty()) << docId;
        qrBill->SetUpdateProcName(QStringLiteral("PR_KM_BILL"));
    }
    TField* field(const char* name) const { return qrBill->FBN(QString::fromLatin1(name)); }
    QString text(const char* name) const
    {
        TField* f = field(name);
        return f->IsNull() ? QStringLiteral("<null>") : f->AsString();
    }

    // A bill's columns as isql reads them, "|" between them, "-" for null.
    QStringList isqlBill(qint64 docId, const QString& columns) const
    {
        QStringList parts;
        for (const QString& c : columns.split(u',', Qt::SkipEmptyParts))
            parts << QStringLiteral("coalesce(cast(%1 as varchar(60)), '-')").arg(c.trimmed());
        return isqlServer(QStringLiteral("select %1 from BILLS b join DOCS d on d.DOC_ID = b.DOC_ID where b.DOC_ID = %2")
                              .arg(parts.join(QStringLiteral(" || '|' || ")))
                              .arg(docId));
    }
    // A bill's columns read on a connection of the test's own while the program stays attached.
    QStringList stored(qint64 docId, const QString& columns) const
    {
        const kel::fb::Attachment att = server->attach();
        kel::fb::Transaction tr(att);
        const kel::fb::Result rs = tr.query(
            QStringLiteral("select %1 from BILLS b join DOCS d on d.DOC_ID = b.DOC_ID where b.DOC_ID = ?").arg(columns), {docId});
        QStringList out;
        if (rs.empty())
            return out;
        for (int i = 0; i < int(rs[0].size()); ++i)
            out << (rs[0][i].isNull() ? QStringLiteral("-") : rs[0][i].asString());
        return out;
    }
    // The node pays through the simulated InPas terminal.
    void online(const QJsonObject& script = kApproveAll) { useTerminal(TTerminal::InPas, script); }
    QList<QJsonObject> terminalRequests() const
    {
        return ReadJsonLines(QDir(terminalFolder()).filePath(QStringLiteral("requests.jsonl")));
    }
    QStringList terminalOps() const
    {
        QStringList ops;
        for (const QJsonObject& o : terminalJournal())
            ops << QStringLiteral("%1 %2 %3").arg(o["op"].toString()).arg(o["amount"].toVariant().toLongLong())
                       .arg(o["rrnIn"].toString());
        return ops;
    }

    TIBCQueryEx* qrBill = nullptr;
    QList<QMessageBox::StandardButton> defaults;
};

} // namespace kel::pos::test
