// The sale module's checks before an annulment or a return of a closed sale, and the payment
// cancel through the dialog registered by class name, over an embedded database with the closed
// sales of register 2950.
#include "../foundation/db/EmbeddedConnect.h"
#include "Isql.h"
#include "TestDatabase.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/db/MixFuncSys.h"
#include "foundation/forms/MixFuncWin.h"
#include "sale/PosDM.h"
#include "receipt/SaleDialogs.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kel::pos::test {
namespace {

constexpr qint64 kPlainSale = 8200000101;
constexpr qint64 kMarkedOnly = 8200000102;
constexpr qint64 kMixed = 8200000103;
constexpr qint64 kGiftCard = 8200000104;

const char* const kReturnQuestion =
    "В чеке продажи есть маркированные товары. Возврат возможен только для маркированных товаров ненадлежащего "
    "качества, которые после возврата можно будет только списать или вернуть поставщику.\r\nВернуть маркированные "
    "товары?";

class PosReturnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = kel::test::TestDatabase::create(
            {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("12-pos-logon"),
             QStringLiteral("16-pos-startup"), QStringLiteral("18b-pos-sync-bills"), QStringLiteral("20-pos-sale"),
             QStringLiteral("28-pos-loyalty-display"), QStringLiteral("29-pos-sale-shifts"),
             QStringLiteral("29a-pos-sale-init"), QStringLiteral("29b-pos-sale-regbill"),
             QStringLiteral("32c-pos-salewin-reg")});
        owner = std::make_unique<QObject>();
        OpenEmbeddedConnect(owner.get(), db->path());
        pos = new TdmPos(owner.get());
        SetMessageBoxHook([this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton defaultButton) {
            questions << text;
            icons << icon;
            lastButtons = buttons;
            lastDefault = defaultButton;
            return answer;
        });
        SetBeepHandler([this](int, int) { ++beeps; });
    }
    void TearDown() override
    {
        RegisterSaleDialog(QString::fromLatin1(kPayCancelDlg), {});
        SetBeepHandler({});
        SetMessageBoxHook({});
        owner.reset();
        db.reset();
    }

    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmPos* pos = nullptr;
    QStringList questions;
    QList<QMessageBox::Icon> icons;
    QMessageBox::StandardButtons lastButtons;
    QMessageBox::StandardButton lastDefault = QMessageBox::NoButton;
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    int beeps = 0;
};

TEST_F(PosReturnTest, ReturnCheckTable)
{
    enum Outcome { Passes, Refused, Silent };
    struct Case {
        const char* what;
        qint64 refId;
        int billType;
        QMessageBox::StandardButton answer;   // NoButton: no question expected
        Outcome outcome;
        const char* refusal;
        bool returnTags;
    };
    const Case cases[] = {
        {"annul plain goods", kPlainSale, btCancel, QMessageBox::NoButton, Passes, "", false},
        {"annul marked goods", kMixed, btCancel, QMessageBox::NoButton, Refused,
         "Чек нельзя аннулировать - есть маркированные товары", false},
        {"annul a gift card", kGiftCard, btCancel, QMessageBox::NoButton, Refused,
         "Чек нельзя аннулировать - есть подарочные карты", false},
        {"return plain goods", kPlainSale, btReturn, QMessageBox::NoButton, Passes, "", false},
        {"return a gift card", kGiftCard, btReturn, QMessageBox::NoButton, Passes, "", false},
        {"mixed, marked ones too", kMixed, btReturn, QMessageBox::Yes, Passes, "", true},
        {"mixed, without marked ones", kMixed, btReturn, QMessageBox::No, Passes, "", false},
        {"mixed, cancelled", kMixed, btReturn, QMessageBox::Cancel, Silent, "", false},
        {"mixed, closed", kMixed, btReturn, QMessageBox::Escape, Silent, "", false},
        {"marked only, with them", kMarkedOnly, btReturn, QMessageBox::Yes, Passes, "", true},
        {"marked only, without them", kMarkedOnly, btReturn, QMessageBox::No, Refused,
         "Нельзя сделать возврат - в чеке только маркированные товары", false},
        {"no such sale", 8299999999, btReturn, QMessageBox::NoButton, Passes, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        questions.clear();
        beeps = 0;
        answer = c.answer;
        bool returnTags = !c.returnTags;   // the check sets it in every case
        std::optional<QString> refused;
        bool silent = false;
        try {
            pos->ReturnCheck(c.refId, c.billType, returnTags);
        } catch (const EAbort&) {
            silent = true;
        } catch (const EWarning& e) {
            refused = e.message();
        }
        EXPECT_EQ(silent, c.outcome == Silent);
        EXPECT_EQ(refused.has_value(), c.outcome == Refused);
        if (refused) {
            EXPECT_EQ(*refused, QString::fromUtf8(c.refusal));
        }
        if (c.outcome == Passes) {
            EXPECT_EQ(returnTags, c.returnTags);
        }
        if (c.answer == QMessageBox::NoButton) {
            EXPECT_TRUE(questions.isEmpty());
            EXPECT_EQ(beeps, 0);
        } else {
            ASSERT_EQ(questions, QStringList{QString::fromUtf8(kReturnQuestion)});
            EXPECT_EQ(icons.last(), QMessageBox::Warning);
            EXPECT_EQ(lastButtons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            EXPECT_EQ(lastDefault, QMessageBox::No);
            EXPECT_EQ(beeps, 1);
        }
        EXPECT_FALSE(pos->qrHasTags->Active());
    }
}

// Goods of a sale already back by closed returns (or its annulment) are no more to return: a
// sale with all of them back refuses a return, one with any of them back an annulment, each
// naming the sale; returns still open count for nothing.
TEST_F(PosReturnTest, ReturnCheckRefusesWhatAlreadyCameBack)
{
    qint64 next = 8200000301;
    // A bill of type `type` referring to the sale, its lines (party, quantity) stored as returns are.
    const auto back = [&](qint64 sale, int type, int status, std::initializer_list<std::pair<qint64, int>> lines) {
        const qint64 doc = next++;
        db->execute(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, USER_ID, DEP_ID, REF_ID, STATUS) "
                                   "values (?, 40, ?, ?, current_date, 21, 11, ?, ?)"),
                    {doc, type, QString::number(doc % 1000), sale, status});
        db->execute(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, PAYMENT, SALETYPE) values (?, 2950, 1, 1)"), {doc});
        int num = 0;
        for (const auto& [iid, qtty] : lines)
            db->execute(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                                       "values (?, ?, ?, ?, 1, 1, 1, 10)"),
                        {doc, ++num, iid, qtty});
    };
    const auto check = [this](qint64 sale, int type) -> QString {
        bool tags = false;
        try {
            pos->ReturnCheck(sale, type, tags);
        } catch (const EWarning& e) {
            return e.message();
        }
        EXPECT_FALSE(pos->qrReturned->Active());
        return {};
    };
    const QString annulRefused = QStringLiteral("Чек нельзя аннулировать - по чеку № 101 от 14.12.2026 уже был возврат");
    const QString returnRefused = QStringLiteral("Нельзя сделать возврат - по чеку № 101 от 14.12.2026 все товары уже возвращены");

    // The plain sale: 2 x 3000003251 and 1 x 3000000002. A return still open takes nothing back.
    back(kPlainSale, btReturn, 0, {{3000003251, 2}, {3000000002, 1}});
    EXPECT_EQ(check(kPlainSale, btReturn), QString());
    EXPECT_EQ(check(kPlainSale, btCancel), QString());
    // One pack back: the rest may be returned, the sale no more annulled.
    back(kPlainSale, btReturn, 2, {{3000003251, 1}});
    EXPECT_EQ(check(kPlainSale, btReturn), QString());
    EXPECT_EQ(check(kPlainSale, btCancel), annulRefused);
    // The rest back too: nothing is left to return.
    back(kPlainSale, btReturn, 2, {{3000003251, 1}, {3000000002, 1}});
    EXPECT_EQ(check(kPlainSale, btReturn), returnRefused);
    EXPECT_EQ(check(kPlainSale, btCancel), annulRefused);
    // An annulled sale has every line back.
    back(kGiftCard, btCancel, 2, {{3000003253, 1}, {3000003251, 1}});
    EXPECT_EQ(check(kGiftCard, btReturn),
              QStringLiteral("Нельзя сделать возврат - по чеку № 104 от 14.12.2026 все товары уже возвращены"));
}

TEST_F(PosReturnTest, ReturnCheckClosesItsQueryOnAFailure)
{
    dmConnect->Connect->Close();
    bool tags = true;
    EXPECT_ANY_THROW(pos->ReturnCheck(kPlainSale, btReturn, tags));
    EXPECT_FALSE(tags);
    EXPECT_FALSE(pos->qrHasTags->Active());
}

TEST_F(PosReturnTest, CancelPayOpensTheCancelDialogOnTheBill)
{
    auto* bill = new TIBCQueryEx(owner.get());
    bill->SetConnection(dmConnect->Connect);
    bill->SetTransaction(dmConnect->trRead);
    bill->SetSQL({QStringLiteral("select d.DOC_ID, d.SUBTYPE as BILLTYPE, b.CACHE_PAY, b.E_PAY, b.AVANS_PAY"),
                  QStringLiteral("from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID where d.DOC_ID = :doc_id")});
    bill->OpenWP({kPlainSale});

    // Not registered: the window cannot be opened, and the bill stays as it is.
    try {
        pos->CancelPay(TBill(bill));
        ADD_FAILURE();
    } catch (const EAbort&) {
        ADD_FAILURE() << "not a silent abort";
    } catch (const std::exception& e) {
        EXPECT_EQ(ExceptionMessage(e), QStringLiteral("Окно TfrmPayCancelDlg не подключено"));
    }

    struct Seen {
        qint64 docId = 0;
        TDataSet* ds = nullptr;
        QString sum;
    } seen;
    bool confirm = false;
    RegisterSaleDialog(QString::fromLatin1(kPayCancelDlg), [&](QWidget*, TSaleDialogArgs& a) {
        seen = {a.DocID, a.Bill, a.Sum.toString(2)};
        return confirm;
    });
    EXPECT_THROW(pos->CancelPay(TBill(bill)), EAbort);
    EXPECT_EQ(seen.docId, kPlainSale);
    EXPECT_EQ(seen.ds, bill);
    EXPECT_EQ(seen.sum, QStringLiteral("389.90"));
    confirm = true;
    EXPECT_NO_THROW(pos->CancelPay(TBill(bill)));
}

// What the database makes of returns of the mixed sale (plain 150.00, marked 512.00 with its code,
// 10 % discount), read back by isql: a return without the marked goods takes the plain line at the
// sale's discount; a second return after the first was closed takes what is left (the marked line
// with its code, asked for now); a third finds nothing left.
TEST_F(PosReturnTest, TheDatabaseFillsReturnsFromTheSale)
{
    const auto newBill = [this](qint64 docId, int type) {
        db->execute(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, REF_ID, STATUS) "
                                   "values (?, 40, ?, current_date, 21, 11, ?, 0)"),
                    {docId, type, kMixed});
        db->execute(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, PAYMENT, SALETYPE) values (?, 2950, 1, 1)"), {docId});
    };
    newBill(8200000202, btReturn);
    db->execute(QStringLiteral("execute procedure PR_KM_RETURN_ITEMS(8200000202, ?, 0)"), {kMixed});
    db->execute(QStringLiteral("update DOCS set STATUS = 2 where DOC_ID = 8200000202"));
    newBill(8200000203, btReturn);
    db->execute(QStringLiteral("execute procedure PR_KM_RETURN_ITEMS(8200000203, ?, 1)"), {kMixed});
    db->execute(QStringLiteral("update DOCS set STATUS = 2 where DOC_ID = 8200000203"));
    newBill(8200000204, btReturn);
    try {
        db->execute(QStringLiteral("execute procedure PR_KM_RETURN_ITEMS(8200000204, ?, 1)"), {kMixed});
        ADD_FAILURE() << "a return with nothing left";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("В чеке продажи нет товаров для возврата")))
            << e.what();
    }
    owner.reset();
    EXPECT_EQ(kel::test::isqlRowsUtf8(
                  db->path(),
                  QStringLiteral("select di.DOC_ID || '|' || di.NUM || '|' || di.IID || '|' || di.QTTY || '|' || di.ASUM "
                                 "|| '|' || coalesce(t.SGTIN, '-') from DOCITEM di left join DOCITEM_TAGS t "
                                 "on t.DOC_ID = di.DOC_ID and t.NUM = di.NUM where di.DOC_ID between 8200000201 and "
                                 "8200000204 order by di.DOC_ID, di.NUM")),
              (QStringList{"8200000202|1|3000003251|1|135.00|-", "8200000203|1|3000003252|1|460.80|04607028393120A1B2C3D4E5F6G"}));
}

} // namespace
} // namespace kel::pos::test
