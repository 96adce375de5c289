#pragma once
// DataMatrix symbols of marking codes, encoded by libzint and painted module by module.
//   kel::marking::SymbolPtr symbol = kel::marking::EncodeDataMatrix(BuildDataMatrixText(sgtin));
//   kel::marking::DrawDataMatrix(symbol.get(), picture, Qt::white);   // null: a plain picture
#include <QColor>
#include <QImage>
#include <QString>

#include <memory>

struct zint_symbol;

namespace kel::marking {

struct ZintSymbolDeleter {
    void operator()(zint_symbol* symbol) const;
};
using SymbolPtr = std::unique_ptr<zint_symbol, ZintSymbolDeleter>;

// A new symbol with the settings every window uses: DataMatrix ECC 200, UTF-8 input, square.
SymbolPtr CreateDataMatrixSymbol();
// Encodes the text (taken into the Windows-1251 bytes the encoder reads) into the symbol;
// libzint's result: 0 when the symbol is complete, its warning or error number otherwise.
int EncodeSymbol(zint_symbol* symbol, const QString& text);
// Both steps; null for any result but 0.
SymbolPtr EncodeDataMatrix(const QString& text);

// Rows of the symbol, which for a square symbol are also its columns; 0 for null.
int SymbolRows(const zint_symbol* symbol);
bool ModuleIsSet(const zint_symbol* symbol, int row, int column);

// Fills the picture with the background, then paints the symbol across its whole width: the
// module (r, c) covers trunc(s*c)..trunc(s*(c+1)) with s = width / rows, so modules meet
// without gaps and neighbouring widths differ by at most one pixel.
void DrawDataMatrix(const zint_symbol* symbol, QImage& picture, const QColor& background);

} // namespace kel::marking
