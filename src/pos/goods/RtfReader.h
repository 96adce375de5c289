#pragma once
// Qt reads no RTF, so the description texts are read here: paragraphs, tabs, line breaks,
// bold, italic and underline, \'hh bytes as Windows-1251, \uN characters; pictures, tables of
// fonts, colours and styles, document info and every \* destination are skipped. Anything not
// starting "{\rtf" is Windows-1251 plain text. Reading never throws and ends in one pass:
// nesting deeper than the bound is counted, not kept, and broken text shows what was read.
//   ReadRichOrPlain(blobBytes, edit->document());
#include <QByteArray>

class QTextDocument;

namespace kel::pos {

// Groups nested deeper than this share the state of the deepest one kept.
constexpr int RtfMaxDepth = 200;

// The bytes open like an RTF document ("{\rtf", blanks before it allowed).
bool IsRtf(const QByteArray& data);
// Replaces the document's content with the RTF text read.
void ReadRtf(const QByteArray& data, QTextDocument* doc);
// RTF rendered, anything else shown as Windows-1251 plain text.
void ReadRichOrPlain(const QByteArray& data, QTextDocument* doc);

} // namespace kel::pos
