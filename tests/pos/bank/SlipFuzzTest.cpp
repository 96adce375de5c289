// Slip texts of the terminal libraries under seeded mutations (control bytes, NUL, backspace
// lines, markers cut and joined): what a back-end hands to the printer holds no control
// character but line breaks, and the copy separator only where the back-end put it.
#include "ReplyFuzz.h"

#include "bank/PayCards.h"
#include "bank/inpas/PayCardsInPas.h"

namespace kel::pos::test {
namespace {

bool OnlyPrintable(const QString& s, bool separatorAllowed)
{
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == u'\n' || (separatorAllowed && c == PayCardBillSeparator))
            continue;
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F))
            return false;
    }
    return true;
}

TEST(SlipFuzz, SlipsCleanedAndCutOnlyWhereTheBackEndSays)
{
    const QList<QByteArray> corpus{
        "СБЕРБАНК\x01ОПЛАТА\r\nИТОГ 10,00\r\nПОДПИСЬ",
        "АРКУС\r\nОПЛАТА 10,00\r\n",
        "A0xDF^^B0xDA^^C~0xDE^^D~0xDE^^E",
        "ЧЕК\r\n0xDA^^\r\nКОПИЯ\r\n~0xDE^^ХВОСТ",
        "\x08\r\n\x08\r\n\x1b@\x00ПЕЧАТЬ",
    };
    kel::test::RunReplyFuzz(corpus, 62008, 150, [](const QByteArray& bytes) {
        const QString raw = QString::fromUtf8(bytes);
        const QString latin = QString::fromLatin1(bytes);   // every byte value as a character
        for (const QString& text : {raw, latin}) {
            const QString clean = CleanSlipText(text);
            EXPECT_TRUE(OnlyPrintable(clean, false)) << bytes.toPercentEncoding().toStdString();
            for (const bool cutTail : {true, false}) {
                const QString inpas = TPayCardsInPas::SlipText(text, cutTail);
                EXPECT_TRUE(OnlyPrintable(inpas, true)) << bytes.toPercentEncoding().toStdString();
                // One separator per marker of the library's text, no more.
                const QString kept = cutTail && text.contains(QStringLiteral("~0xDE^^"))
                    ? text.left(text.indexOf(QStringLiteral("~0xDE^^")))
                    : text;
                EXPECT_EQ(inpas.count(PayCardBillSeparator), kept.count(QStringLiteral("0xDA^^")))
                    << bytes.toPercentEncoding().toStdString();
            }
            for (const QString& line : CleanSlipLines(text.split(u'\n')))
                EXPECT_NE(line, QString(PayCardBillSeparator));
        }
    });
}

} // namespace
} // namespace kel::pos::test
