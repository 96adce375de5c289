/*
 * Reads and writes the small text files that accompany exported templates and manages a list of
 * form descriptors. ReadAnsiTextFile is the common reader: it settles the encoding and line
 * breaks, and LoadFromFile then looks up values by name in the resulting lines. TReportList owns
 * its descriptors and converts their Visible flags to and from one string of hidden names.
 */
#include "ReportDesc.h"

#include "foundation/KelExcept.h"
#include "text/CodePage.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringConverter>

namespace kel::pos {

QStringList ReadAnsiTextFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Файл %1 не найден").arg(fileName));
    const QByteArray bytes = f.readAll();
    QString text;
    // An encoding is recognised only by its byte-order mark here, so UTF-8 text without one is
    // read as code page 1251.
    if (const auto enc = QStringConverter::encodingForData(bytes)) {
        QStringDecoder dec(*enc);   // drops the byte-order mark
        text = dec.decode(bytes);
    } else {
        text = fromCp1251(bytes);
    }
    // "\r\n" must be the first alternative, or each Windows line break would produce an extra
    // empty line.
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    // A closing line break is not a line: "a\r\nb\r\n" gives two lines and an empty file gives
    // none. Only one trailing empty line is removed.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void TReportDesc::SaveToFile(const QString& fileName) const
{
    const QString text = QStringLiteral("RepName=%1\r\nFullName=%2\r\nSortFields=%3\r\nCreator=%4\r\n")
                             .arg(RepName, FullName, SortFields)
                             .arg(Creator);
    // QSaveFile replaces the target only in commit(), so a failed write leaves an existing
    // descriptor intact.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(toCp1251(text)) < 0 || !f.commit())
        throw Exception(QStringLiteral("Не удалось записать файл %1: %2").arg(fileName, f.errorString()));
}

void TReportDesc::LoadFromFile(const QString& fileName)
{
    const QStringList lines = ReadAnsiTextFile(fileName);
    // Names compare without case, as a list of "name=value" lines is read in the original.
    auto value = [&lines](const QString& name) {
        // The first matching line wins. Splitting at the first "=" lets a value contain that
        // character, and lines that start with "=" are skipped.
        for (const QString& line : lines) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq > 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(eq + 1).trimmed();
        }
        return QString();
    };
    auto required = [&value](const QString& name) {
        const QString v = value(name);
        // A parameter that is present but blank counts as missing.
        if (v.isEmpty())
            throw Exception(QStringLiteral("Не найден параметр ") + name);
        return v;
    };
    RepName = required(QStringLiteral("RepName"));
    FullName = required(QStringLiteral("FullName"));
    SortFields = value(QStringLiteral("SortFields"));
    bool ok = false;
    const int creator = value(QStringLiteral("Creator")).toInt(&ok);
    // The flag separates a genuine "Creator=0", which is kept, from a failed conversion, which
    // also returns 0.
    Creator = ok ? creator : 1;
}

TReportDesc* TReportList::Add()
{
    // Each descriptor has its own allocation, so returned pointers stay valid while the list
    // grows, until Clear or the list's destruction.
    FItems.push_back(std::make_unique<TReportDesc>());
    return FItems.back().get();
}

TReportDesc* TReportList::Find(const QString& repName) const
{
    for (const auto& d : FItems)
        if (d->RepName == repName)
            return d.get();
    return nullptr;
}

QString TReportList::Invisibles() const
{
    QStringList names;
    for (const auto& d : FItems)
        if (!d->Visible)
            names << d->RepName;
    return names.join(QLatin1Char(','));
}

void TReportList::SetInvisibles(const QString& names)
{
    // Names are not trimmed, so a space after a separator prevents a match. An empty string hides
    // nothing.
    const QStringList hidden = names.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts);
    // Every flag is overwritten, so forms hidden earlier reappear unless they are named again.
    for (const auto& d : FItems)
        d->Visible = !hidden.contains(d->RepName);
}

} // namespace kel::pos
