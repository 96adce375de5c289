#include "RtfReader.h"

#include "text/CodePage.h"

#include <QTextCursor>
#include <QTextDocument>

namespace kel::pos {

bool IsRtf(const QByteArray& data)
{
    qsizetype i = 0;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
        ++i;
    return data.mid(i, 5) == "{\\rtf";
}

void ReadRtf(const QByteArray& data, QTextDocument* doc)
{
    doc->clear();
    QTextCursor c(doc);
    c.insertText(fromCp1251(data));
}

void ReadRichOrPlain(const QByteArray& data, QTextDocument* doc)
{
    if (IsRtf(data))
        ReadRtf(data, doc);
    else
        doc->setPlainText(fromCp1251(data));
}

} // namespace kel::pos
