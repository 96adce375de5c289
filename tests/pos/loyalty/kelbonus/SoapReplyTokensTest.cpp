// The tokens of a SOAP reply, as both SOAP readers read them: what the parser is made to read for
// a reply of long comments, processing instructions, CDATA sections or prefixed names is counted
// (the bytes fed to it, those it reads again, the comparisons on names), never timed.
#include "loyalty/kelbonus/SoapReplyTokens.h"
#include "loyalty/kelbonus/BonusServerIntf.h"
#include "SoapReplyShapes.h"

#include <gtest/gtest.h>

#include <QStringEncoder>

using namespace kel::pos;

namespace {

const QString Unreadable = QStringLiteral("Ответ не прочитан");

struct Outcome {
    QString refusal;   // after "Ответ не прочитан: "; empty: read whole
    qint64 fed = 0;
    qint64 reread = 0;
    qint64 nameWork = 0;
};

// Every token of reply, read as the readers read it.
Outcome ReadAll(const QByteArray& reply)
{
    TSoapReplyTokens tokens(reply, Unreadable);
    Outcome out;
    try {
        tokens.Root();
        tokens.Skip();
        EXPECT_EQ(tokens.Next(), QXmlStreamReader::EndDocument);
    } catch (const ESOAPDomConvertError& e) {
        out.refusal = e.message();
        EXPECT_TRUE(out.refusal.startsWith(Unreadable + QStringLiteral(": "))) << out.refusal.toStdString();
        out.refusal = out.refusal.mid(Unreadable.size() + 2);
    }
    out.fed = tokens.Fed();
    out.reread = tokens.Reread();
    out.nameWork = tokens.NameWork();
    return out;
}

const QByteArray Head = R"(<?xml version="1.0"?><S:Envelope xmlns:S="http://schemas.xmlsoap.org/soap/envelope/">)";
const QByteArray Tail = "</S:Envelope>";

QByteArray Envelope(const QByteArray& body, const QByteArray& header = {})
{
    return Head + (header.isEmpty() ? QByteArray() : "<S:Header>" + header + "</S:Header>") + "<S:Body><r>5</r>" + body + "</S:Body>"
           + Tail;
}

// body filled with piece up to the transport's 16 MB.
QByteArray Filled(const QByteArray& piece, const QByteArray& before = {}, const QByteArray& after = {})
{
    const qsizetype room = 16 * 1024 * 1024 - 1024 - Envelope(before + after).size();
    return Envelope(before + piece.repeated(room / piece.size()) + after);
}

QByteArray Comment(qsizetype chars, char c = 'm') { return "<!--" + QByteArray(chars, c) + "-->"; }
QByteArray Instruction(qsizetype chars) { return "<?kel " + QByteArray(chars - 4, 'i') + "?>"; }   // "kel" and a blank
QByteArray CData(qsizetype chars) { return "<t><![CDATA[" + QByteArray(chars, 'c') + "]]></t>"; }

constexpr qint64 Piece = 64 * 1024;

} // namespace

// Each comment, instruction and CDATA section is bounded, so a reply of long ones is refused at
// the first, naming it, with the parser fed little more than the bound and reading nothing twice.
TEST(SoapReplyTokens, LongCommentsInstructionsAndCDataAreRefusedAtTheFirstHavingCostItsBoundOnce)
{
    const char* comment = "в ответе комментарий длиннее 65536 символов";
    const char* instruction = "в ответе инструкция обработки длиннее 65536 символов";
    const char* cdata = "в ответе раздел CDATA длиннее 65536 символов";
    const QByteArray cyrillic = "<!--" + QString(65537, u'ж').toUtf8() + "-->";
    const struct {
        const char* name;
        QByteArray reply;
        const char* refusal;
        qint64 fed;   // at most
    } cases[] = {
        {"four comments of 4,190,000 characters (16 MB)", Envelope(Comment(4190000).repeated(4)), comment, 2 * Piece},
        {"four processing instructions of 4,190,000", Envelope(Instruction(4190000).repeated(4)), instruction, 2 * Piece},
        {"three comments of 4,190,000 in the Header", Envelope({}, Comment(4190000).repeated(3)), comment, 2 * Piece},
        {"a comment of 4,190,000 before the envelope", Comment(4190000) + Envelope({}), comment, 2 * Piece},
        {"one CDATA section of 4,190,000", Envelope(CData(4190000)), cdata, 2 * Piece},
        {"a comment of 65,537 characters", Envelope(Comment(65537)), comment, 2 * Piece},
        {"a comment of 65,537 Cyrillic characters (128 KB)", Envelope(cyrillic), comment, 3 * Piece},
        {"a comment of 4,190,000 in UTF-16", QStringEncoder(QStringConverter::Utf16LE)(QString::fromLatin1(Envelope(Comment(4190000)))),
         comment, 4 * Piece},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = ReadAll(c.reply);
        EXPECT_EQ(out.refusal, QString::fromUtf8(c.refusal));
        EXPECT_LE(out.fed, c.fed);
        EXPECT_EQ(out.reread, 0);
    }
}

// Comments and instructions count as text: a reply of them each within its bound is refused when
// they pass the text's budget, the parser fed about that much and reading none of them twice.
// Honest ones of any size up to the bound are read, each fed to the parser whole.
TEST(SoapReplyTokens, CommentsAndInstructionsCountAsTextAndAreFedWhole)
{
    const char* text = "в ответе больше 4194304 символов текста";
    // 60,000 characters of text first, so the comment after it straddles the first piece's end.
    const QByteArray straddling = "<t>" + QByteArray(60000, 'x') + "</t>" + Comment(20000);
    const struct {
        const char* name;
        QByteArray reply;
        const char* refusal;   // null: read
    } cases[] = {
        {"16 MB of comments of 65,536 characters", Filled(Comment(65536)), text},
        {"16 MB of instructions of 65,536 characters", Filled(Instruction(65536)), text},
        {"16 MB of CDATA sections of 65,536 characters", Filled(CData(65536)), text},
        {"comments of 65,536 characters and texts, past the budget together",
         Envelope(Comment(65536).repeated(40) + "<t>" + QByteArray(1600000, 'x') + "</t>"), text},
        {"a comment of 65,536 characters", Envelope(Comment(65536)), nullptr},
        {"a comment across the first piece's end", Envelope(straddling), nullptr},
        {"comments, an instruction and CDATA of an honest size",
         Envelope(Comment(200) + "<?kel-trace id=\"7\"?>" + CData(300), Comment(100)), nullptr},
        {"comments of 65,536 characters and texts within the budget together",
         Envelope(Comment(65536).repeated(30) + "<t>" + QByteArray(1600000, 'x') + "</t>"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.reply.size(), 16 * 1024 * 1024);
        const Outcome out = ReadAll(c.reply);
        EXPECT_EQ(out.refusal, c.refusal ? QString::fromUtf8(c.refusal) : QString());
        EXPECT_EQ(out.reread, 0);
        if (c.refusal)
            EXPECT_LE(out.fed, SoapMaxChars + 3 * Piece);
        else
            EXPECT_EQ(out.fed, c.reply.size());
    }
}

// An element's own prefix is resolved through the declarations in scope as an attribute's is, a
// long one costing more: counted against the names' budget. A reply within every other bound is
// refused by the count of the term it exercises.
TEST(SoapReplyTokens, PrefixedElementNamesAndAttributesCountAgainstTheNamesBudget)
{
    const char* elements = "в ответе слишком много имён элементов с префиксами: их разбор требует больше 16777216 сравнений";
    const char* attributes = "в ответе слишком много атрибутов: их разбор требует больше 16777216 сравнений";
    // The envelope declares S; 127 more make 128 in scope.
    const QByteArray short127 = kel::test::DeclaringPrefixes(127, 4);
    const QByteArray long127 = kel::test::DeclaringPrefixes(127, 256);
    QByteArray fourPrefixed = "<x";
    for (int k = 0; k < 4; ++k)
        fourPrefixed += ' ' + kel::test::SameLengthPrefix(0, 4) + ":a" + QByteArray::number(k) + "=\"\"";
    fourPrefixed += "/>";
    const struct {
        const char* name;
        QByteArray reply;
        const char* refusal;   // null: read
        qint64 work;           // the names' comparisons when read
    } cases[] = {
        {"16 MB of prefixed elements under 128 declarations", Filled('<' + kel::test::SameLengthPrefix(0, 4) + ":a/>", short127, "</d>"), elements, 0},
        {"150,000 prefixed elements under 128 declarations (within the elements' budget)",
         Envelope(short127 + QByteArray('<' + kel::test::SameLengthPrefix(0, 4) + ":a/>").repeated(150000) + "</d>"), elements, 0},
        {"16 MB of elements of a 256-character prefix under 128 declarations",
         Filled('<' + kel::test::SameLengthPrefix(0, 256) + ":a/>", long127, "</d>"), elements, 0},
        {"190,000 tags of four prefixed attributes under 128 declarations",
         Envelope(short127 + fourPrefixed.repeated(190000) + "</d>"), attributes, 0},
        // The envelope's declaration 1 and its name 1, the Body's name 1, the declaring tag's
        // 1 + 2 + ... + 127, and 128 for each prefixed element after it.
        {"100,000 prefixed elements under 128 declarations", Envelope(short127 + QByteArray("<S:a/>").repeated(100000) + "</d>"),
         nullptr, 3 + 8128 + 100000LL * 128},
        {"unprefixed elements under 128 declarations", Envelope(short127 + QByteArray("<a/>").repeated(150000) + "</d>"), nullptr,
         3 + 8128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.reply.size(), 16 * 1024 * 1024);
        const Outcome out = ReadAll(c.reply);
        EXPECT_EQ(out.refusal, c.refusal ? QString::fromUtf8(c.refusal) : QString());
        if (c.refusal) {
            EXPECT_LE(out.nameWork, SoapMaxAttributeWork + 64 * 128 * 128);
            EXPECT_LT(out.fed, c.reply.size());
        } else {
            EXPECT_EQ(out.nameWork, c.work);
        }
    }
}
