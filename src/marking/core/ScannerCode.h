#pragma once
// The text the scanner emulator types for a code the operator typed, pasted or scanned: the
// DataMatrix text of an SGTIN or a full or short code, an in-store code or an SSCC unchanged,
// nothing for anything else.
//   const QString code = NormalizeScannerCode(e_kiz->text().trimmed());
#include <QString>

namespace kel::marking {

// The empty text when the input is none of the accepted forms.
QString NormalizeScannerCode(const QString& text);

} // namespace kel::marking
