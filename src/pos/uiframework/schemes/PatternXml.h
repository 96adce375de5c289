#pragma once
// Setting schemes as stored bytes. Rows written by older programs hold UTF-16LE text without a
// byte-order mark under a declaration saying utf-8; ours hold UTF-8. Reading recognises both,
// and any other encoding a declaration names.
//   LoadXmlDocument(doc, qr->FBN("REP_XML")->AsBytes());   q->SetValue(PatternStoreBytes(doc));
#include <QByteArray>
#include <QString>

class QDomDocument;

namespace kel::pos {

// The text of stored XML: by its byte-order mark, by the UTF-16 pattern of an ASCII character
// next to a zero byte, or by the encoding its declaration names; UTF-8 otherwise.
QString DecodeXmlBytes(const QByteArray& bytes);
// Fills doc from stored bytes; a malformed document raises an Exception naming the line.
void LoadXmlDocument(QDomDocument& doc, const QByteArray& bytes);
// What the manager stores: the document serialised, a first line holding "<?xml" replaced by
// the utf-8 declaration, lines joined by CR LF, encoded as UTF-8.
QByteArray PatternStoreBytes(const QDomDocument& doc);
// What the dialog stores and exports: the document serialised in UTF-8, a declaration naming
// another encoding made to say UTF-8.
QByteArray XmlDocumentBytes(const QDomDocument& doc);

} // namespace kel::pos
