// The buffer window's print button: one label per line of the editor, printed to PDF on a
// 203 dpi printer and read back by pdftoppm and dmtxread.
#include "PdfLabels.h"

#include "marking/forms/FormBuffer.h"
#include "marking/forms/LabelPrinting.h"
#include "marking/core/MarkingCode.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPrinter>

using namespace kel::marking;
using namespace kel::marking::test;

namespace {

// 14 digits and a serial of 13 characters, the same shape as in the other tests. The two codes
// differ in the last digit, so swapped labels would be noticed.
const QString kPrintSgtinA = QStringLiteral("04650001000017IBUPROFEN0001");
const QString kPrintSgtinB = QStringLiteral("04650001000017IBUPROFEN0002");
const QString kPrintTail = QStringLiteral("91EE0792yeRvlBcPo+BOT5hMR8DUDpBzKFwha2t6RMk3QzVkPLoZ");

// The bytes a reader returns for a printed label. The separators are part of the symbol, so they
// are compared too.
QByteArray dataMatrixBytes(const QString& sgtin, const QString& tail)
{
    return (QStringLiteral("01") + sgtin.left(14) + QStringLiteral("21") + sgtin.mid(14) + GS + tail.left(6) + GS
            + tail.mid(6))
        .toLatin1();
}

class FormBufferPrintTest : public ::testing::Test {
protected:
    void SetUp() override { full_tags.clear(); }
    void TearDown() override
    {
        // The hook refers to local variables of print(), so it must not stay set after the test.
        SetPrintDialogHook({});
        full_tags.clear();
    }
    // Prints the editor's text through the print button to a PDF; the dialog's answer is given.
    QString print(const QString& text, bool answer = true)
    {
        // A new file for each print, so a page count or a file's existence cannot come from an
        // earlier one.
        static int n = 0;
        const QString pdf = kel::test::TestEnv::tempDir() + QStringLiteral("/buffer-labels%1.pdf").arg(++n);
        TFormBuffer form(nullptr);
        form.MemoBuffer->setPlainText(text);
        // Answers in place of the print dialog. The printer is directed to the PDF even when the
        // answer is no, so an absent file shows that no job was started.
        SetPrintDialogHook([&](QWidget* owner, QPrinter& printer) {
            ++dialogs;
            EXPECT_EQ(owner, &form);
            setUpPdfPrinter(printer, pdf, 203);
            return answer;
        });
        form.sb_printClick();
        return pdf;
    }
    int dialogs = 0;
};

TEST_F(FormBufferPrintTest, OneLabelPerLineInLineOrderAndNoneForAnEmptyLine)
{
    const QString full = QStringLiteral("01") + kPrintSgtinA.left(14) + QStringLiteral("21") + kPrintSgtinA.mid(14) + kPrintTail;
    // Four lines: a full code, an empty one, one of blanks, and a bare code with a remark. Two of
    // them give labels.
    const QString pdf = print(full + QStringLiteral("\n\n   \n") + kPrintSgtinB + QStringLiteral(" remark\n"));
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(pdfPageCount(pdf), 2);
    const QStringList pages = renderPages(pdf, 203);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(decodeOnlySymbol(pages[0]), dataMatrixBytes(kPrintSgtinA, kPrintTail));
    // The second line has no tail of its own and the map is empty, so its label carries the
    // placeholder.
    EXPECT_EQ(decodeOnlySymbol(pages[1]), dataMatrixBytes(kPrintSgtinB, PlaceholderTail));
}

TEST_F(FormBufferPrintTest, EmptyLinesPrintNothingAndACancelledDialogNoJob)
{
    const QString blank = print(QStringLiteral("\n \n\t\n"));
    EXPECT_EQ(dialogs, 1);
    // A job without labels may leave no file or one blank page. Either is accepted as long as no
    // symbol can be read.
    const QStringList pages = QFile::exists(blank) ? renderPages(blank, 203) : QStringList{};
    EXPECT_LE(pages.size(), 1);
    for (const QString& page : pages)
        EXPECT_TRUE(decodePage(page).empty()) << page.toStdString();

    const QString cancelled = print(kPrintSgtinA, false);
    EXPECT_EQ(dialogs, 2);
    EXPECT_FALSE(QFile::exists(cancelled));
}

} // namespace
