// The INPAS back-end through the module, against the simulated DualConnector components: the
// packet properties the link got, references, slip markers, error texts, and every component
// released on every path.
#include "BankFixture.h"
#include "bank/inpas/PayCardsInPas.h"
#include "foundation/KelExcept.h"

#include "clock/Clock.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLibrary>

using namespace kel::pos;
using namespace kel::pos::test;

namespace {

// Tests here share one pattern: start() sets up the terminal and runs Init, pay() sends one bill,
// and requests() then holds the packets the simulated link received, Init's own among them.
class InPas : public BankFixture {
protected:
    // The argument scripts the simulator's answers and has to be in place before Init, which
    // already sends a request. The ASSERT ends only this helper, so a failed Init is recorded but
    // the calling test runs on.
    void start(const QJsonObject& s = {})
    {
        useTerminal(TTerminal::InPas, s);
        bank->Init();
        ASSERT_TRUE(bank->Active()) << messages.join(u'|').toStdString();
    }
    // The reference goes in twice, inside the bill and as t, which Pay may overwrite; the returned
    // value is t afterwards, for example RRN77#AU77 after a sale that started with an empty
    // reference.
    QString pay(int type, const char* sum, const QString& tran = {}, qint64 docId = 2700000010LL)
    {
        QString t = tran;
        bank->Pay(bill(type, M(sum), docId, tran), t);
        return t;
    }
    // Asks the simulator library itself how many of its objects are still alive. A library that
    // can't be loaded or lacks the symbol gives -1, so a comparison with 0 fails instead of
    // passing by accident. The unload balances this function's own load.
    int liveObjects()
    {
        QLibrary lib(QFileInfo(QDir(folder()).filePath(QStringLiteral("DualConnector.so"))).canonicalFilePath());
        if (!lib.load())
            return -1;
        auto fn = reinterpret_cast<int (*)()>(lib.resolve("SimLiveObjects"));
        const int n = fn ? fn() : -1;
        lib.unload();
        return n;
    }
};

// The program's clock set to another day; it runs on with real time, so waits still end.
class ShiftedClock : public kel::Clock {
public:
    explicit ShiftedClock(QDateTime start) : m_start(std::move(start)) { m_timer.start(); }
    QDateTime now() const override { return m_start.addMSecs(m_timer.elapsed()); }
    // Starts from an arbitrary base and advances at the same real rate as now(), so differences
    // between two readings stay true durations.
    qint64 monotonicMs() const override { return 1'000'000 + m_timer.elapsed(); }

private:
    QDateTime m_start;
    QElapsedTimer m_timer;
};

} // namespace

TEST_F(InPas, TerminalTimeWaitWindowAndJournalReadTheProgramsClock)
{
    start();
    ShiftedClock clock(QDateTime(QDate(2031, 7, 9), QTime(3, 4, 5)));
    // Installed after start(), so only the payment runs on the shifted time. The clock is a local
    // object, which is why the pointer is reset to null before the test ends.
    kel::SetClock(&clock);
    QString shownStart;
    std::optional<TCardEntry> during;
    // The watcher captures locals by reference and is cleared straight after the payment. It
    // copies the last journal entry while the call window exists; with an empty journal, during
    // stays unset and the later ASSERT stops the test.
    TfrmBankCall::SetCallWatcher([&](TfrmBankCall* w) {
        shownStart = w->lbTime->text();
        const std::vector<TCardEntry> entries = bank->Journal().Entries();
        if (!entries.empty())
            during = entries.back();
    });
    pay(btSale, "10", {}, 2700000030LL);
    TfrmBankCall::SetCallWatcher({});
    kel::SetClock(nullptr);
    // Only the part down to the minute is compared, because the clock runs on from 03:04:05 and
    // the seconds depend on how fast the test is.
    EXPECT_TRUE(requests().last()["TerminalDateTime"].toString().startsWith(QStringLiteral("203107090304")))
        << requests().last()["TerminalDateTime"].toString().toStdString();
    EXPECT_TRUE(shownStart.startsWith(QStringLiteral("Старт : 03:04:"))) << shownStart.toStdString();
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(during->Time.date(), QDate(2031, 7, 9));
}

TEST_F(InPas, InitThenPay_PacketFields)
{
    db->execute(QStringLiteral("update POSES set BANK_CURR_ID=643 where POS_ID=2701"));
    // The slip covers three markers: 0xDF^^ vanishes, 0xDA^^ becomes the copy separator \b, and
    // ~0xDE^^ cuts off the rest. In "КОПИЯ 10xDA^^" the 1 belongs to the text and the marker
    // begins at the 0.
    start({{"default", QJsonObject{{"terminalId", "00112233"}, {"rrn", "RRN77"}, {"auth", "AU77"},
                                   {"slip", "ЧЕК0xDF^^\r\nКОПИЯ 10xDA^^КОПИЯ 2~0xDE^^ХВОСТ"}}}});
    const QJsonObject info = requests().first();
    EXPECT_EQ(info["OperationCode"].toInt(), 26);
    EXPECT_EQ(info["timeout"].toInt(), 60000);
    EXPECT_EQ(liveObjects(), 0);

    // The amount travels in hundredths with further decimals dropped: 123.456 gives 12345, where
    // rounding would give 12346.
    EXPECT_EQ(pay(btSale, "123.456"), QStringLiteral("RRN77#AU77"));
    const QJsonObject got = requests().last();
    EXPECT_EQ(got["OperationCode"].toInt(), 1);
    EXPECT_EQ(got["Amount"].toString(), QStringLiteral("12345"));
    EXPECT_EQ(got["CardEntryMode"].toInt(), 3);
    EXPECT_EQ(got["CurrencyCode"].toString(), QStringLiteral("643"));
    EXPECT_EQ(got["TerminalID"].toString(), QStringLiteral("00112233"));
    EXPECT_EQ(got["TerminalTrxID"].toInt(), 2);
    EXPECT_TRUE(QDateTime::fromString(got["TerminalDateTime"].toString(), QStringLiteral("yyyyMMddHHmmss")).isValid());
    EXPECT_FALSE(got.contains(QStringLiteral("ReferenceNumber")));
    EXPECT_EQ(bank->PrintLines(), QStringList{QStringLiteral("ЧЕК\r\nКОПИЯ 1\bКОПИЯ 2")});
    EXPECT_EQ(liveObjects(), 0);
    // A second document must get the next transaction number, 3 after 2.
    pay(btSale, "1", {}, 2700000011LL);
    EXPECT_EQ(requests().last()["TerminalTrxID"].toInt(), 3);
}

TEST_F(InPas, OperationCodesAndReferences)
{
    start();
    struct Case {
        int type;
        QString tran;
        int code;
        // An undefined value means the key must be missing from the packet, while an empty string
        // means it is present but empty.
        QJsonValue reference;
        QJsonValue auth;
    };
    // The reference is split at '#': R100#A100 gives R100 and A100. Without a '#', as in ABC, the
    // whole text is the authorization code and the reference number is sent empty. With no
    // reference at all, the reference number is left out.
    for (const Case& c : {Case{btReturn, QStringLiteral("R100#A100"), 29, QStringLiteral("R100"), QStringLiteral("A100")},
                          Case{btCancel, QStringLiteral("R200#A200"), 4, QStringLiteral("R200"), QStringLiteral("A200")},
                          Case{btReturn, QStringLiteral("ABC"), 29, QString(), QStringLiteral("ABC")},
                          Case{btAvansBack, QString(), 29, QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Undefined)}}) {
        pay(c.type, "10", c.tran);
        const QJsonObject got = requests().last();
        EXPECT_EQ(got["OperationCode"].toInt(), c.code);
        EXPECT_EQ(got.contains(QStringLiteral("ReferenceNumber")), !c.reference.isUndefined()) << c.tran.toStdString();
        EXPECT_EQ(got.value(QStringLiteral("ReferenceNumber")).toString(), c.reference.toString());
        EXPECT_EQ(got.value(QStringLiteral("AuthorizationCode")).toString(), c.auth.toString());
    }
    pay(btSale, "7");
    // The cancel follows a sale of 7 yet carries neither its amount (0, not 700) nor a reference.
    bank->AlertCancel();
    EXPECT_EQ(requests().last()["OperationCode"].toInt(), 53);
    EXPECT_EQ(requests().last()["Amount"].toString(), QStringLiteral("0"));
    EXPECT_FALSE(requests().last().contains(QStringLiteral("ReferenceNumber")));
}

TEST_F(InPas, ErrorTexts_AndComponentsReleased)
{
    struct Case {
        QJsonObject answer;
        QString text;
    };
    start();
    // Codes 53 and 13 come with an explanation, whereas code 5 ends after the number. A refused
    // status shows the answer's message, or a pointer to the terminal's message when there is
    // none; status 0 is a refusal here too.
    for (const Case& c :
         {Case{QJsonObject{{"exchangeError", 53}}, QStringLiteral("Ошибка выполнения команды : Код 53 ПО Банка : операция прервана")},
          Case{QJsonObject{{"exchangeError", 13}},
               QStringLiteral("Ошибка выполнения команды : Код 13 ПО Банка : ошибка при  установки связи с устройством (ПинПад)")},
          Case{QJsonObject{{"exchangeError", 5}}, QStringLiteral("Ошибка выполнения команды : Код 5")},
          Case{QJsonObject{{"status", 2}}, QStringLiteral("Ошибка. Статус 2\r(см. сообщение терминала)")},
          Case{QJsonObject{{"status", 0}, {"message", "Карта заблокирована"}}, QStringLiteral("Ошибка. Статус 0\rКарта заблокирована")}}) {
        // Cleared each round, so that the size check counts this payment's errors only.
        shownErrors.clear();
        script({{"default", c.answer}});
        EXPECT_THROW(pay(btSale, "3"), EAbort);
        ASSERT_EQ(shownErrors.size(), 1);
        EXPECT_EQ(shownErrors[0], c.text + QStringLiteral("\r\nМОДУЛЬ ПЛАТЕЖНЫХ КАРТ"));
        EXPECT_EQ(liveObjects(), 0);
    }
    // Scripted after a successful start(), so the failure arises inside the payment, which
    // initializes the link again.
    script({{"initError", 7}});
    EXPECT_THROW(pay(btSale, "3"), EAbort);
    EXPECT_EQ(shownErrors.last(), QStringLiteral("Ошибка инициализации 7\r\nМОДУЛЬ ПЛАТЕЖНЫХ КАРТ"));
    EXPECT_EQ(liveObjects(), 0);
}

TEST_F(InPas, Init_Refusals)
{
    struct Case {
        std::function<void()> prepare;
        QString text;
    };
    const std::vector<Case> cases{
        {[this] { db->execute(QStringLiteral("update POSES set BANK_LIBPATH='/nonexistent/inpas' where POS_ID=2701")); },
         QStringLiteral("Не существует путь к папке внешней обработки модуля безналичной оплаты")},
        {[this] { QFile::remove(QDir(folder()).filePath(QStringLiteral("DualConnector.so"))); },
         QStringLiteral("Не найден основной модуль внешней обработки модуля безналичной оплаты")},
        {[this] { script({{"failComponents", true}}); }, QStringLiteral("Ошибка инициализации COM объекта")},
        {[this] { script({{"default", QJsonObject{{"terminalId", ""}}}}); },
         QStringLiteral("Ошибка инициализации. Ошибка получения ИД Терминала ")},
        {[this] { script({{"default", QJsonObject{{"status", 3}, {"message", "Нет связи"}}}}); },
         QStringLiteral("Ошибка инициализации. Статус 3\rНет связи")},
    };
    for (const Case& c : cases) {
        messages.clear();
        useTerminal(TTerminal::InPas);
        // Runs between useTerminal and Init, to spoil a setup that is otherwise complete. Each
        // round sets the terminal up anew, as the third case needs the library that the second one
        // deleted.
        c.prepare();
        bank->Init();
        // A refused Init does not throw; it shows in the inactive module and exactly one message.
        EXPECT_FALSE(bank->Active());
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Ошибка инициализации модуля взаимодействия с банковским ПО (InPas) : \r\n")
                                           + c.text))
            << messages[0].toStdString();
    }
}

TEST_F(InPas, CloseDay_KeepsTheWholeReport)
{
    // Unlike a sale's slip, the report keeps ~0xDE^^ and the text behind it; only 0xDF^^ is
    // removed.
    start({{"default", QJsonObject{{"slip", "СВЕРКА0xDF^^\r\nИТОГ~0xDE^^ПОДВАЛ"}}}});
    bank->CloseDay();
    const QJsonObject got = requests().last();
    EXPECT_EQ(got["OperationCode"].toInt(), 59);
    EXPECT_EQ(got["Amount"].toString(), QStringLiteral("0"));
    EXPECT_EQ(got["timeout"].toInt(), 120000);
    ASSERT_EQ(KkmScript().Slips.size(), 1);
    EXPECT_EQ(KkmScript().Slips[0], QStringList{QStringLiteral("СВЕРКА\r\nИТОГ~0xDE^^ПОДВАЛ")});
}

TEST(InPasTexts, SlipMarkers)
{
    // With true the text ends at the first ~0xDE^^, so both D and E are lost; with false the
    // marker and its tail stay.
    EXPECT_EQ(TPayCardsInPas::SlipText(QStringLiteral("A0xDF^^B0xDA^^C~0xDE^^D~0xDE^^E"), true), QStringLiteral("AB\bC"));
    EXPECT_EQ(TPayCardsInPas::SlipText(QStringLiteral("A0xDF^^B0xDA^^C~0xDE^^D"), false), QStringLiteral("AB\bC~0xDE^^D"));
}

// The length 24 is given explicitly because the sample contains a NUL, at which a plain conversion
// would stop. Markers are matched before control characters are dropped: 0xD, U+0001, A^^ turns
// into the literal text 0xDA^^, not into a \b.
TEST(InPasTexts, SlipControlCharactersDroppedTheSeparatorOnlyAtItsMarker)
{
    // A backspace of the library's own text is no copy separator; NUL, ESC, DEL and C1 codes
    // never reach the printer; a tab is a blank; line breaks stay.
    EXPECT_EQ(TPayCardsInPas::SlipText(QStringView(u"A\r\n\b\r\nB0xDA^^C\u0000D\u001bE\u007fF\u0085G\tH", 24).toString(), true),
              QString::fromUtf16(u"A\r\n\r\nB\bCDEFG H"));
    // A marker that a dropped character would join is not made one.
    EXPECT_EQ(TPayCardsInPas::SlipText(QString::fromUtf16(u"0xD\u0001A^^X"), true), QStringLiteral("0xDA^^X"));
}
