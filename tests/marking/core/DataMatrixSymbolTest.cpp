/*
 * Checks the DataMatrix encoding and drawing at three levels: the text an independent decoder
 * reads back, the module grid itself, and the pixels painted from it. A marking text goes through
 * EncodeDataMatrix into a symbol, whose modules DrawDataMatrix paints onto a picture the caller
 * has already sized. Failed encoding is covered too, since drawing has to cope with having no
 * symbol.
 */
#include "marking/core/DataMatrixSymbol.h"
#include "marking/core/MarkingCode.h"

#include "ZXingDecode.h"

#include <zint.h>

#include <gtest/gtest.h>

using namespace kel::marking;
using kel::marking::test::decodeWithZXing;

namespace {

const QString kSgtin = QStringLiteral("046021930107142PA4dRT8cWx1k");
const QString kFull = QStringLiteral("0104602193010714212PA4dRT8cWx1k91EE0692yeRvlBcPo+BOT5hMR8DUDpBzKFwha2t6RMk3QzVkPLoB");

// The module (row or column) that a pixel coordinate falls in when modules span trunc(s*i)..trunc(s*(i+1)).
int moduleAt(int pixel, int size, int n)
{
    // The same truncated edges as in the drawing: 26 pixels over 10 modules give s = 2.6 and edges
    // 0, 2, 5, 7, 10, so pixel 4 falls in module 1.
    const double s = double(size) / n;
    for (int i = 0; i < n; ++i) {
        if (pixel >= int(s * i) && pixel < int(s * (i + 1)))
            return i;
    }
    return -1;
}

} // namespace

TEST(DataMatrixSymbol, EncodesSquareSymbolsThatAnIndependentDecoderReads)
{
    // The first two texts hold GS separators and differ in the tail, stored or placeholder; the
    // third is a bare 14-digit number, so a short text is read back as well.
    const QString texts[] = {
        BuildDataMatrixText(kSgtin, FullTagMap{{kSgtin, kFull}}),
        BuildDataMatrixText(kSgtin, FullTagMap{}),
        QStringLiteral("04602193010714"),
    };
    int i = 0;
    for (const QString& text : texts) {
        SymbolPtr symbol = EncodeDataMatrix(text);
        ASSERT_TRUE(symbol);
        const int n = SymbolRows(symbol.get());
        EXPECT_GT(n, 0);
        QImage picture(230, 230, QImage::Format_RGB32);
        DrawDataMatrix(symbol.get(), picture, Qt::white);
        const QByteArray decoded = decodeWithZXing(picture, QStringLiteral("symbol%1").arg(++i));
        // toLatin1 keeps GS as one byte, so a separator lost or changed in the symbol makes the
        // comparison fail.
        EXPECT_EQ(decoded, text.toLatin1()) << text.toStdString();
    }
}

TEST(DataMatrixSymbol, ModuleGridIsASquareWithTheFinderPattern)
{
    SymbolPtr symbol = EncodeDataMatrix(BuildDataMatrixText(kSgtin, FullTagMap{{kSgtin, kFull}}));
    ASSERT_TRUE(symbol);
    const int n = SymbolRows(symbol.get());
    EXPECT_EQ(symbol->width, n);
    // Solid left column and bottom row; dotted top row and right column.
    for (int k = 0; k < n; ++k) {
        EXPECT_TRUE(ModuleIsSet(symbol.get(), k, 0)) << k;
        EXPECT_TRUE(ModuleIsSet(symbol.get(), n - 1, k)) << k;
        EXPECT_EQ(ModuleIsSet(symbol.get(), 0, k), k % 2 == 0) << k;
        // The right column is counted from the bottom, where its corner is dark; at the top corner
        // it agrees with the top row, as both test n - 1 for evenness.
        EXPECT_EQ(ModuleIsSet(symbol.get(), k, n - 1), (n - 1 - k) % 2 == 0) << k;
    }
}

TEST(DataMatrixSymbol, ModulesCoverThePictureWithoutGaps)
{
    SymbolPtr symbol = EncodeDataMatrix(BuildDataMatrixText(kSgtin, FullTagMap{}));
    ASSERT_TRUE(symbol);
    const int n = SymbolRows(symbol.get());
    // 97 is prime, so no symbol of a smaller module count divides it evenly and the module widths
    // must vary.
    for (int size : {230, 290, 97, 26}) {
        QImage picture(size, size, QImage::Format_RGB32);
        // Red is neither module colour, so a pixel that the drawing leaves out fails the
        // comparison below.
        picture.fill(Qt::red);
        DrawDataMatrix(symbol.get(), picture, Qt::white);
        // Every pixel belongs to exactly one module and shows its colour: no gap, no overlap.
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const bool dark = ModuleIsSet(symbol.get(), moduleAt(y, size, n), moduleAt(x, size, n));
                ASSERT_EQ(picture.pixel(x, y), dark ? qRgb(0, 0, 0) : qRgb(255, 255, 255))
                    << "size " << size << " at " << x << "," << y;
            }
        }
        // Neighbouring module widths differ by at most one pixel.
        int narrowest = size;
        int widest = 0;
        const double s = double(size) / n;
        for (int c = 0; c < n; ++c) {
            const int w = int(s * (c + 1)) - int(s * c);
            narrowest = std::min(narrowest, w);
            widest = std::max(widest, w);
        }
        // Truncated edges make each width s rounded down or up: s = 2.6 gives 2, 3, 2, 3, 3.
        EXPECT_LE(widest - narrowest, 1) << size;
    }
}

TEST(DataMatrixSymbol, FailedEncodeLeavesAPlainPicture)
{
    // A Cyrillic letter is no UTF-8 in the encoder's input; 3000 characters do not fit a square symbol.
    EXPECT_FALSE(EncodeDataMatrix(QStringLiteral("0104602193010714Ж")));
    EXPECT_FALSE(EncodeDataMatrix(QString(3000, QLatin1Char('A'))));
    SymbolPtr symbol = CreateDataMatrixSymbol();
    // At this level failure is a nonzero code, whereas EncodeDataMatrix reports it by an empty
    // pointer.
    EXPECT_NE(EncodeSymbol(symbol.get(), QStringLiteral("Ж")), 0);

    QImage picture(230, 230, QImage::Format_RGB32);
    // Starting from black proves that the white comes from the call with no symbol.
    picture.fill(Qt::black);
    DrawDataMatrix(nullptr, picture, Qt::white);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            ASSERT_EQ(picture.pixel(x, y), qRgb(255, 255, 255));
    }
}
