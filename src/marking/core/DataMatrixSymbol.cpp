#include "marking/core/DataMatrixSymbol.h"

#include "text/CodePage.h"

#include <QPainter>

#include <zint.h>

namespace kel::marking {

void ZintSymbolDeleter::operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }

SymbolPtr CreateDataMatrixSymbol()
{
    SymbolPtr symbol(ZBarcode_Create());
    if (!symbol)
        throw std::bad_alloc();
    symbol->symbology = BARCODE_DATAMATRIX;
    symbol->input_mode = UNICODE_MODE;
    symbol->option_3 = DM_SQUARE;
    return symbol;
}

int EncodeSymbol(zint_symbol* symbol, const QString& text)
{
    // The encoder reads the bytes as UTF-8, so a Cyrillic letter (one cp1251 byte above 0x7F)
    // is refused, exactly as the Windows program's ANSI bytes were.
    const QByteArray data = toCp1251(text);
    return ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char*>(data.constData()), 0);
}

SymbolPtr EncodeDataMatrix(const QString& text)
{
    SymbolPtr symbol = CreateDataMatrixSymbol();
    if (EncodeSymbol(symbol.get(), text) != 0)
        return nullptr;
    return symbol;
}

int SymbolRows(const zint_symbol* symbol) { return symbol ? symbol->rows : 0; }

bool ModuleIsSet(const zint_symbol* symbol, int row, int column)
{
    // libzint 2.10 and later pack eight modules per byte, lowest bit first.
    return (symbol->encoded_data[row][column >> 3] >> (column & 7)) & 1;
}

void DrawDataMatrix(const zint_symbol* symbol, QImage& picture, const QColor& background)
{
    picture.fill(background);
    const int n = SymbolRows(symbol);
    if (n <= 0)
        return;
    QPainter painter(&picture);
    painter.setPen(Qt::NoPen);
    const double s = double(picture.width()) / n;
    for (int r = 0; r < n; ++r) {
        const int top = int(s * r);
        const int bottom = int(s * (r + 1));
        for (int c = 0; c < n; ++c) {
            const int left = int(s * c);
            const int right = int(s * (c + 1));
            painter.fillRect(QRect(left, top, right - left, bottom - top),
                             ModuleIsSet(symbol, r, c) ? QColor(Qt::black) : background);
        }
    }
}

} // namespace kel::marking
