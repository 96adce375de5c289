#pragma once
// Qt reads no RTF, so the description texts are read here: paragraphs with their alignment,
// indents, spacing and shading; bold, italic, underline, strike-out, sizes, fonts, text and
// background colours, super- and subscript; lists (the markers the writer stored become Qt lists
// where they are bullets or numbers counted from one, else stay as text); tables (cells, column
// widths, shading, cells merged across and down; nested tables flattened into their cell); PNG
// and JPEG pictures; \'hh bytes as Windows-1251, symbol fonts' bullets, \uN characters. Other
// pictures, styles, document info and unknown \* destinations are skipped. Anything not starting
// "{\rtf" is Windows-1251 plain text. The text is read whole into paragraphs and tables first,
// then written in one edit block. Reading never throws and ends in one pass; what it builds is
// bounded by the input and the limits below, and broken text shows what was read.
//   ReadRichOrPlain(blobBytes, edit->document());
#include <QByteArray>

class QTextDocument;

namespace kel::pos {

// Groups nested deeper than this share the state of the deepest one kept.
constexpr int RtfMaxDepth = 200;
// Cells of one table row kept apart (the writers' own limit); further cells join the last.
constexpr int RtfMaxColumns = 63;
// Items of one list: a bullet list goes on in a new list, the numbers of a longer numbered
// list stay as text.
constexpr int RtfMaxListItems = 256;
// Picture data taken from one text, and the pixels of all its pictures decoded; pictures
// beyond either are left out.
constexpr qsizetype RtfMaxPictureBytes = 16 * 1024 * 1024;
constexpr qint64 RtfMaxPicturePixels = 16 * 1024 * 1024;

// The bytes open like an RTF document ("{\rtf", blanks before it allowed).
bool IsRtf(const QByteArray& data);
// Replaces the document's content with the RTF text read.
void ReadRtf(const QByteArray& data, QTextDocument* doc);
// RTF rendered, anything else shown as Windows-1251 plain text.
void ReadRichOrPlain(const QByteArray& data, QTextDocument* doc);

} // namespace kel::pos
