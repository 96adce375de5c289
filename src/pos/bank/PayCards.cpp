/*
 * Holds what the bank back-ends share: the factory that picks one by its type text, the raising of
 * failures, the vetting of a library's path and the shaping of slip text. The Arcus back-end asks
 * BankLibraryRefusal before it loads its library, and later passes the slip through CleanSlipText
 * and then CapSlipLines, so that dropped characters do not count toward the limits. The functions
 * keep no state between calls.
 */
#include "PayCards.h"

#include "arcus/PayCardsArcus.h"
#include "foundation/KelExcept.h"
#include "foundation/LoggerExt.h"
#include "foundation/TrustedLibrary.h"
#include "inpas/PayCardsInPas.h"
#include "sberbank/PayCardsSBRF.h"

#include <QDir>

namespace kel::pos {

// Logs first and throws after, so the failure is in the log even when a caller swallows the
// exception; a null logger skips only the log.
void RaiseError(const QString& Mess, TLoggerExt* vlogger, const QString& Details)
{
    if (vlogger) {
        vlogger->LogStrTime(Mess.startsWith(QStringLiteral("Ошибка")) ? Mess : QStringLiteral("Ошибка : ") + Mess);
        if (!Details.isEmpty())
            vlogger->LogStr(Details);
    }
    const QString text = Mess + QStringLiteral("\r\n") + QStringLiteral("МОДУЛЬ ПЛАТЕЖНЫХ КАРТ");
    throw EPayCardError(Details.isEmpty() ? text : text + EXCEPT_ORIGINAL_HEADER + Details);
}

std::shared_ptr<IIntPayCards> CreatePayCards(const QString& PayCardsName)
{
    if (PayCardsName == SBRFPayCards)
        return std::make_shared<TPayCardsSBRF>();
    if (PayCardsName == InPasPayCards)
        return std::make_shared<TPayCardsInPas>();
    if (PayCardsName == ArcusPayCards)
        return std::make_shared<TPayCardsArcus>();
    return nullptr;
}

QString CleanSlipText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Line breaks and the tab are tested before the control range because they lie below 0x20
        // and would be dropped there: A, tab, B, code 8, C becomes "A BC".
        if (u == u'\n' || u == u'\r')
            out += c;
        else if (u == u'\t')
            out += u' ';
        else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F))
            continue;
        else
            out += c;
    }
    return out;
}

QStringList CleanSlipLines(const QStringList& lines)
{
    QStringList out;
    out.reserve(lines.size());
    for (const QString& line : lines)
        out << CleanSlipText(line);
    return out;
}

std::int64_t PayKopecks(Money sum) { return sum.raw() / (Money::kOne / 100); }

QString BankLibFileName(const QString& baseName)
{
#if defined(Q_OS_WIN)
    return baseName + QStringLiteral(".dll");
#elif defined(Q_OS_MACOS)
    return baseName + QStringLiteral(".dylib");
#else
    return baseName + QStringLiteral(".so");
#endif
}

QString BankLibraryRefusal(const QString& folder, const QString& file, QString* realPath)
{
    // A relative folder would resolve against the current directory, so it is refused before the
    // file is judged, and *realPath is then left as it was.
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return QStringLiteral("путь к папке библиотеки \"%1\" не абсолютный").arg(folder);
    const TTrustedFile judged = CheckTrustedLibrary(QDir(folder).filePath(file));
    if (realPath)
        *realPath = judged.RealPath;
    return judged.Refusal;
}

namespace {

// Calls f with each line of text (CR LF, CR or LF ends one; the text after the last break is a
// line too) until f returns false; false when f stopped it.
template <typename F>
bool ForEachLine(QStringView text, F&& f)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        if (!f(text.mid(start, i - start)))
            return false;
        // CR LF counts as one break; without this skip a slip with such line ends would show an
        // empty line after each real one and reach the line limit early.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    return f(text.mid(start));
}

// Calls f with every line of every entry until f returns false.
template <typename F>
void ForEachSlipLine(const QStringList& lines, F&& f)
{
    for (const QString& entry : lines)
        if (!ForEachLine(entry, f))
            return;
}

} // namespace

QString SlipCutLine()
{
    return QStringLiteral("*** Остаток слипа не напечатан: слип длиннее %1 строк или %2 символов ***")
        .arg(SlipMaxLines)
        .arg(SlipMaxChars);
}

QStringList CapSlipLines(const QStringList& lines)
{
    qsizetype count = 0;
    qsizetype chars = 0;
    bool fits = true;
    ForEachSlipLine(lines, [&](QStringView line) {
        chars += line.size();
        // Counting stops at the first line that breaks a limit. An empty entry still counts as one
        // line.
        fits = ++count <= SlipMaxLines && chars <= SlipMaxChars;
        return fits;
    });
    if (fits)
        return lines;
    const QString cut = SlipCutLine();
    QStringList out;
    qsizetype room = SlipMaxChars - cut.size();
    ForEachSlipLine(lines, [&](QStringView line) {
        // One line is held back for the cut notice, whose length is already taken off room: 1001
        // lines of one character give 999 of them and the notice, 1000 in all.
        if (out.size() >= SlipMaxLines - 1 || room <= 0)
            return false;
        out << line.left(room).toString();
        room -= line.size();
        return room > 0;
    });
    out << cut;
    return out;
}

// 1234.5 gives eight blanks and "1234,50"; a text longer than 15 characters is not cut.
QString FormatSum15(Money sum) { return sum.toString(2, u',').rightJustified(15, u' '); }

} // namespace kel::pos
