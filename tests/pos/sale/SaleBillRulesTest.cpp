// The sale window's bill row: the cash part from the cash handed over and what is left to pay,
// the limits of the inputs, the electronic kind checked against the kinds offered at registers,
// the calculated fields, and what a post fills in (through PR_KM_BILL).
#include "../foundation/db/EmbeddedConnect.h"
#include "TestDatabase.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DicList.h"
#include "foundation/dict/MixPosDM.h"
#include "foundation/dict/SaleDM.h"
#include "fb/Transaction.h"
#include "sale/SaleBillRules.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kel::pos;
using kel::Money;

namespace {

// The bill every test works on. open() only updates rows and inserts none, so the loaded scripts
// have to bring this document.
constexpr qint64 kDoc = 8000000001LL;

// The parse result is dereferenced unchecked, so pass only text that parses, with a point before
// the kopecks, as in 10000000.01.
Money Mn(const char* text) { return *Money::parse(QString::fromLatin1(text)); }

// Gives each test its own database, connection and bill query. The helpers below read and write
// the one record that open() leaves in edit state.
class SaleBillRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the connection needs the path of the finished database, the data
        // modules come after the connection, and SetupSaleBillFields takes queries from both
        // modules through dmSale and dmMixPos.
        db = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("12-pos-logon"),
                                              QStringLiteral("20-pos-sale"), QStringLiteral("29c-pos-sale-pay")});
        owner = std::make_unique<QObject>();
        kel::pos::test::OpenEmbeddedConnect(owner.get(), db->path());
        new TdmSale(owner.get());
        new TdmMixPos(owner.get());
        qrBill = NewDicQuery(owner.get(), QStringLiteral("qrBill"), {SaleBillSQL()});
        SetupSaleBillFields(qrBill, {dmSale->qrPayments, dmMixPos->qrEPayments});
    }
    void TearDown() override
    {
        // The owner goes before the database, so that nothing made under it is still there when
        // the database is dropped.
        owner.reset();
        db.reset();
    }
    // Sets the price and the bill type straight in the tables, then reads the bill afresh and
    // starts an edit, so a test can assign fields at once. The tests take the price as the whole
    // sum due.
    void open(const char* price, int billType = btSale)
    {
        db->execute(QStringLiteral("update DOCITEM set EPRICE=? where DOC_ID=?"), {Mn(price), kDoc});
        db->execute(QStringLiteral("update DOCS set SUBTYPE=? where DOC_ID=?"), {billType, kDoc});
        // Closed first, since the query may still hold the record of the previous case with its
        // old price.
        qrBill->Close();
        qrBill->OpenWP({kDoc});
        qrBill->SetUpdateProcName(QStringLiteral("PR_KM_BILL"));
        qrBill->Edit();
    }
    TField* f(const char* name) const { return qrBill->FBN(QString::fromLatin1(name)); }
    Money m(const char* name) const { return f(name)->AsMoney(); }
    // Reads the bill back through an attachment and transaction of its own, so it sees only what a
    // post has committed, not the values held in qrBill. The column list is pasted into the
    // statement, and the values come back joined by spaces, with a null written as <null>.
    QString stored(const QString& columns) const
    {
        const kel::fb::Attachment att = db->attach();
        kel::fb::Transaction tr(att);
        const kel::fb::Result rs = tr.query(QStringLiteral("select %1 from BILLS where DOC_ID=?").arg(columns), {kDoc});
        QStringList out;
        for (int i = 0; i < int(rs[0].size()); ++i)
            out << (rs[0][i].isNull() ? QStringLiteral("<null>") : rs[0][i].asString());
        return out.join(u' ');
    }

    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    // A plain pointer to a query made under owner; it must not be used after TearDown.
    TIBCQueryEx* qrBill = nullptr;
};

} // namespace

TEST_F(SaleBillRules, CashPart_FromCashHandedOverAndTheRest)
{
    struct Case {
        const char* price;
        const char* input;
        const char* epay;   // written after the cash; null: left alone
        const char* cachePay;
        const char* change;
        const char* rest;
    };
    // The cash part is the smaller of the cash handed over and the price less the electronic part;
    // cash beyond it is change. With 320, 200 and 100, cash may cover up to 220, so all 200 is
    // taken and 20 stays unpaid.
    const Case cases[] = {
        {"320", "500", nullptr, "320", "180", "0"},
        {"320", "200", nullptr, "200", "0", "120"},
        {"320", "200", "320", "0", "200", "0"},   // the whole bill paid electronically: all cash is change
        {"320", "200", "100", "200", "0", "20"},
        {"500", "0", nullptr, "0", "0", "500"},
    };
    for (const Case& c : cases) {
        open(c.price);
        f("CACHE_INPUT")->SetAsMoney(Mn(c.input));
        // Written second on purpose: the cash part already worked out has to be worked out again,
        // as in the third case, where it falls from 200 to 0.
        if (c.epay)
            f("E_PAY")->SetAsMoney(Mn(c.epay));
        EXPECT_EQ(m("CACHE_PAY"), Mn(c.cachePay)) << c.price << " " << c.input;
        EXPECT_EQ(m("ChangeSum"), Mn(c.change)) << c.price << " " << c.input;
        EXPECT_EQ(m("RestPay"), Mn(c.rest)) << c.price << " " << c.input;
        qrBill->Cancel();
    }
    // A part below 0 or above 10000000 is refused naming both bounds; nothing of it is paid.
    struct Refused { const char* field; const char* label; const char* value; };
    for (const Refused& r : {Refused{"CACHE_INPUT", "Наличные", "-50"}, Refused{"E_PAY", "Электронные", "-50"},
                             Refused{"CACHE_INPUT", "Наличные", "10000000.01"}}) {
        open("320");
        try {
            f(r.field)->SetAsMoney(Mn(r.value));
            ADD_FAILURE() << r.field << " " << r.value << " taken";
        } catch (const std::exception& e) {
            EXPECT_EQ(GetDisplayMessage(e),
                      QStringLiteral("%1 не является допустимым значением для поля '%2'. Допустимый диапазон от 0 до 10000000")
                          .arg(QString::fromLatin1(r.value).replace(u'.', u','), QString::fromUtf8(r.label)));
        }
        // The refusal must come before any recalculation: the field, the cash part and the full
        // rest of 320 all stand as they were on opening.
        EXPECT_EQ(m(r.field), Money()) << r.field;
        EXPECT_EQ(m("CACHE_PAY"), Money());
        EXPECT_EQ(m("RestPay"), Mn("320"));
        qrBill->Cancel();
    }
}

TEST_F(SaleBillRules, EmptyInputBecomesZero_OnlyOnASaleBill)
{
    open("100");
    f("E_PAY")->Clear();
    EXPECT_FALSE(f("E_PAY")->IsNull());
    EXPECT_EQ(m("E_PAY"), Money());
    f("CACHE_INPUT")->Clear();
    EXPECT_FALSE(f("CACHE_INPUT")->IsNull());
    qrBill->Cancel();

    // The same bill opened as a return, where neither rule of the sale applies.
    open("100", btReturn);
    f("CACHE_PAY")->SetAsMoney(Mn("40"));
    // On a sale this would make the cash part 100, the smaller of 500 and the price.
    f("CACHE_INPUT")->SetAsMoney(Mn("500"));
    EXPECT_EQ(m("CACHE_PAY"), Mn("40"));   // a return keeps its cash part
    f("E_PAY")->Clear();
    EXPECT_TRUE(f("E_PAY")->IsNull());
}

TEST_F(SaleBillRules, InputLimitsAndElectronicKind)
{
    open("100");
    // The limit itself is accepted in both fields; one kopeck more throws, and the last accepted
    // amount stays.
    f("CACHE_INPUT")->SetAsMoney(kMaxPayInput);
    f("E_PAY")->SetAsMoney(kMaxPayInput);
    EXPECT_ANY_THROW(f("CACHE_INPUT")->SetAsMoney(Mn("10000000.01")));
    EXPECT_ANY_THROW(f("E_PAY")->SetAsMoney(Mn("10000000.01")));
    EXPECT_EQ(m("CACHE_INPUT"), kMaxPayInput);

    // Two kinds are set in turn, so the name checked next has to follow the change and not stay
    // with the first kind.
    f("EPAYMENT")->SetAsInteger(2);
    f("EPAYMENT")->SetAsInteger(7);
    EXPECT_EQ(f("EPaymentName")->AsString(), QStringLiteral("СЕРТ"));
    // Kind 8 exists but is not offered at registers.
    try {
        f("EPAYMENT")->SetAsInteger(8);
        ADD_FAILURE() << "kind 8 taken";
    } catch (const std::exception& e) {
        EXPECT_EQ(ExceptionMessage(e), QStringLiteral("Поле \"Код электронного платежа\" имеет недопустимое значение 8"));
    }
    // A refused kind leaves the previous one in place, whether it is not offered, like 8, or out
    // of range, like 1.
    EXPECT_EQ(f("EPAYMENT")->AsInteger(), 7);
    EXPECT_ANY_THROW(f("EPAYMENT")->SetAsInteger(1));   // below the range
    EXPECT_EQ(f("EPAYMENT")->AsInteger(), 7);
}

TEST_F(SaleBillRules, CalculatedFields)
{
    // The advance and the electronic part come off the price first: 500 less 50 and 100 leaves 350
    // for cash, so 400 handed over gives 50 change. AllInput adds 50, 100 and 400.
    open("500");
    f("AVANS_PAY")->SetAsMoney(Mn("50"));
    f("E_PAY")->SetAsMoney(Mn("100"));
    f("CACHE_INPUT")->SetAsMoney(Mn("400"));
    EXPECT_EQ(m("CACHE_PAY"), Mn("350"));
    EXPECT_EQ(m("AllInput"), Mn("550"));   // the cash handed over, not the cash part
    EXPECT_EQ(m("ChangeSum"), Mn("50"));
    EXPECT_EQ(m("RestPay"), Money());
    f("BONUS_BEFORE")->SetAsInteger(40);
    EXPECT_EQ(f("BonusAfter")->AsInteger(), 40);
    EXPECT_FALSE(f("ExtDiscount")->AsBoolean());
    // ExtDiscount has no value of its own to set; it turns true once EDS_ID is filled.
    f("EDS_ID")->SetAsInteger(7);
    EXPECT_TRUE(f("ExtDiscount")->AsBoolean());
    EXPECT_EQ(f("RSUM")->DisplayFormat(), QStringLiteral("#,##0.00"));
    EXPECT_EQ(f("DISCOUNT")->DisplayFormat(), QStringLiteral("#0.00%"));
}

// A post through PR_KM_BILL: an empty payment kind is cash, a bonus limit without an action goes.
TEST_F(SaleBillRules, BeforePost_PaymentAndBonusLimit)
{
    open("500");
    f("PAYMENT")->Clear();
    f("BONUS_LIMIT")->SetAsInteger(30);
    f("CACHE_INPUT")->SetAsMoney(Mn("500"));
    qrBill->Post();
    EXPECT_EQ(f("PAYMENT")->AsInteger(), 1);
    EXPECT_TRUE(f("BONUS_LIMIT")->IsNull());
    // Read from the table, which shows that the values filled in before the post reached the
    // database as well as the record.
    EXPECT_EQ(stored(QStringLiteral("PAYMENT, CACHE_INPUT, CACHE_PAY")), QStringLiteral("1 500.00 500.00"));

    // The opposite case: the post ended the edit, so a new one is started, and with an action set
    // the limit of 30 survives.
    qrBill->Edit();
    f("BONUS_ACT")->SetAsInteger(1);
    f("BONUS_LIMIT")->SetAsInteger(30);
    qrBill->Post();
    EXPECT_EQ(f("BONUS_LIMIT")->AsInteger(), 30);
}
