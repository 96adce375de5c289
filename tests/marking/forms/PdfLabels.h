#pragma once
// Label jobs printed to PDF and read back by independent tools: pdftoppm renders each page at
// the printer's resolution without anti-aliasing and dmtxread decodes the symbols.
#include "TestEnv.h"

#include <QDir>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kel::marking::test {

inline QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    EXPECT_TRUE(tool.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit) << program.toStdString();
    return QString::fromLatin1(tool.readAllStandardOutput());
}

// A PDF printer at the given resolution writing to path.
inline void setUpPdfPrinter(QPrinter& printer, const QString& path, int dpi)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setResolution(dpi);
}

inline int pdfPageCount(const QString& pdf)
{
    static const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    const auto m = pages.match(runTool(QStringLiteral(PDFINFO), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The page pictures of a PDF, in page order.
inline QStringList renderPages(const QString& pdf, int dpi)
{
    const QString prefix = pdf + QStringLiteral("-page");
    runTool(QStringLiteral(PDFTOPPM), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-aa"),
                                         QStringLiteral("no"), QStringLiteral("-aaVector"), QStringLiteral("no"),
                                         QStringLiteral("-png"), pdf, prefix});
    const QFileInfo info(prefix);
    QStringList pages = QDir(info.path()).entryList({info.fileName() + QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    for (QString& page : pages)
        page = info.path() + QLatin1Char('/') + page;
    return pages;
}

struct FoundSymbol {
    int x = 0;   // the top-left corner of the symbol on the page, in pixels
    int y = 0;
    QByteArray text;
};

// Every symbol of a page as dmtxread finds it, with the corners it reports, ordered from the top
// row down, each row from left to right.
inline std::vector<FoundSymbol> decodePage(const QString& png)
{
    QProcess reader;
    reader.start(QStringLiteral(DMTXREAD), {QStringLiteral("-R"), QStringLiteral("-n"), png});
    EXPECT_TRUE(reader.waitForFinished(120000));
    EXPECT_EQ(reader.exitStatus(), QProcess::NormalExit);
    // The data goes to standard output, a line each; the corners to standard error, one
    // "x,y:x,y:x,y:x,y:" group per symbol in the same order.
    QList<QByteArray> texts = reader.readAllStandardOutput().split('\n');
    texts.removeAll(QByteArray());
    static const QRegularExpression corners(
        QStringLiteral("(\\d+),(\\d+):(\\d+),(\\d+):(\\d+),(\\d+):(\\d+),(\\d+):"));
    std::vector<FoundSymbol> found;
    auto it = corners.globalMatch(QString::fromLatin1(reader.readAllStandardError()));
    for (const QByteArray& text : std::as_const(texts)) {
        EXPECT_TRUE(it.hasNext()) << text.constData();
        if (!it.hasNext())
            break;
        const auto m = it.next();
        FoundSymbol symbol{1 << 30, 1 << 30, text};
        for (int k = 0; k < 4; ++k) {
            symbol.x = std::min(symbol.x, m.captured(1 + 2 * k).toInt());
            symbol.y = std::min(symbol.y, m.captured(2 + 2 * k).toInt());
        }
        found.push_back(symbol);
    }
    std::sort(found.begin(), found.end(), [](const FoundSymbol& a, const FoundSymbol& b) {
        if (std::abs(a.y - b.y) > 20)
            return a.y < b.y;
        return a.x < b.x;
    });
    return found;
}

// The one symbol of a page, as bytes; empty when the page holds none or more than one.
inline QByteArray decodeOnlySymbol(const QString& png)
{
    const auto found = decodePage(png);
    EXPECT_EQ(found.size(), 1u) << png.toStdString();
    return found.size() == 1 ? found[0].text : QByteArray();
}

} // namespace kel::marking::test
