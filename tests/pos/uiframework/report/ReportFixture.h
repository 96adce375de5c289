#pragma once
// Shared pieces of the renderer tests: a small goods table, templates written as text, the
// text of a PDF as pdftotext reads it.
#include "uiframework/report/KelReport.h"

#include "foundation/db/MemTable.h"
#include "TestEnv.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace kel::pos::test {

// Goods rows in the order given: NAME, QTTY (Null allowed), PRICE (money).
inline std::unique_ptr<TMemTable> GoodsTable(const QList<QVariantList>& rows)
{
    auto t = std::make_unique<TMemTable>();
    t->SetName(QStringLiteral("qrGoods"));
    t->AddField(QStringLiteral("NAME"), ftString, 100)->SetDisplayLabel(QStringLiteral("Товар"));
    t->AddField(QStringLiteral("QTTY"), ftInteger)->SetDisplayLabel(QStringLiteral("Кол-во"));
    t->AddField(QStringLiteral("PRICE"), ftBCD)->SetDisplayLabel(QStringLiteral("Цена"));
    t->AddField(QStringLiteral("PRICE_OLD"), ftBCD)->SetDisplayLabel(QStringLiteral("Цена"));
    t->Open();
    for (const QVariantList& r : rows)
        t->AppendRecord(r);
    t->First();
    return t;
}

// A template: the report, one A4 page and the bands given as XML text.
inline QByteArray Template(const QString& bands, const QString& rootAttrs = {}, const QString& tail = {})
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.0\" ") + rootAttrs
            + QStringLiteral(">\n<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" "
                             "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n")
            + bands + QStringLiteral("</TfrxReportPage>\n") + tail + QStringLiteral("</TfrxReport>\n"))
        .toUtf8();
}

// An attribute value as the stored form writes it: line breaks as character references.
inline QString Escaped(const QString& text)
{
    return text.toHtmlEscaped().replace(u'\r', QStringLiteral("&#13;")).replace(u'\n', QStringLiteral("&#10;"));
}

// A memo of one line across most of the page.
inline QString Memo(const QString& name, const QString& text, const QString& extra = {}, double top = 0)
{
    return QStringLiteral("<TfrxMemoView Name=\"%1\" Left=\"0\" Top=\"%2\" Width=\"600\" Height=\"18\" Text=\"%3\" %4/>\n")
        .arg(name, QString::number(top), Escaped(text), extra);
}

inline QString Band(const QString& cls, const QString& name, double height, const QString& content,
                    const QString& extra = {})
{
    return QStringLiteral("<%1 Name=\"%2\" Height=\"%3\" Left=\"0\" Top=\"0\" Width=\"718\" %4>\n%5</%1>\n")
        .arg(cls, name, QString::number(height), extra, content);
}

inline QString PdfText(const QString& pdf, int page = 0)
{
    QProcess p;
    QStringList args;
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    args << QStringLiteral("-layout") << pdf << QStringLiteral("-");
    p.start(QStringLiteral("pdftotext"), args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>").arg(QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline int PdfPages(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished(60000);
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(u"Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// The first prepared page painted on an A4 image at 96 per inch.
inline QImage PaintedPage(const TKelReport& report)
{
    QImage img(794, 1123, QImage::Format_RGB32);
    img.setDotsPerMeterX(int(96 / 0.0254 + 0.5));
    img.setDotsPerMeterY(int(96 / 0.0254 + 0.5));
    img.fill(Qt::white);
    {
        QPainter painter(&img);
        report.PaintPage(painter, 0);
    }
    return img;
}

inline QString TempFile(const QString& name)
{
    return kel::test::TestEnv::tempDir() + u'/' + name;
}

} // namespace kel::pos::test
