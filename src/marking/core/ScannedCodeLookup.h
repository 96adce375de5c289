#pragma once
// What a scanned or typed text is to the main window: a barcode that filters the stock list, a
// marking code for the scanned-code buffer, or nothing. A full code with its real tail teaches
// the full-code map; one with the placeholder tail (a label printed without the real tail)
// counts as its SGTIN only.
//   const ScannedCode found = RecognizeScannedCode(text);
//   if (found.kind == ScannedCode::Kind::Barcode) e_filter->setText(found.text);
#include "marking/core/MarkingCode.h"

#include <QString>

namespace kel::marking {

struct ScannedCode {
    enum class Kind { None, Barcode, Code };
    Kind kind = Kind::None;
    QString text;        // Barcode: the first 12 digits; Code: the SGTIN
    bool known = false;  // Code: its full code went into the map
};

ScannedCode RecognizeScannedCode(const QString& code, FullTagMap& tags = full_tags);

// "<SGTIN>    принят" becomes "<SGTIN> кх принят": the mark of a code whose full code is known,
// written into the four blanks after the SGTIN. False, and the line unchanged, without them.
bool MarkFullCodeKnown(QString& line);

} // namespace kel::marking
