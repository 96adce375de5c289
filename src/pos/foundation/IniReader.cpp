/*
 * Finds, loads and reads ini files, turning their texts into numbers, money and moments. The typed
 * readers, except ReadInt, go through ReadStr and a static text conversion. The plain ones fall
 * back to the caller's default, while those ending in Ex raise an exception naming the file,
 * section and key. GetDbPath works apart from the class and loads its file afresh on each call.
 */
#include "IniReader.h"

#include "KelExcept.h"
#include "text/RuFormat.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kel::pos {

namespace {
QString programDir()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

// Turns a failed load into an Exception carrying the loader's own error text, so callers always
// get a usable IniFile.
IniFile loadOrRaise(const QString& fullName)
{
    QString error;
    auto ini = IniFile::load(fullName, &error);
    if (!ini)
        throw Exception(error);
    return *ini;
}
} // namespace

QString TIniReader::FullName(const QString& fileName)
{
    // Only a forward slash marks a path; a bare name is looked for beside the program, or in the
    // current folder while no application object exists.
    if (fileName.contains(u'/'))
        return fileName;
    return QDir(programDir()).filePath(fileName);
}

bool TIniReader::IniFileExists(const QString& fileName) { return QFileInfo(FullName(fileName)).isFile(); }

TIniReader::TIniReader(const QString& fileName, QObject* owner) : QObject(owner), FFileName(FullName(fileName))
{
    // Checked before loading so that a missing file gets its own message, with the name as the
    // caller wrote it rather than the full path.
    if (!QFileInfo(FFileName).isFile())
        throw Exception(QStringLiteral("Не найден файл настроек ") + fileName);
    FIni = loadOrRaise(FFileName);
}

QString TIniReader::ReadString(const QString& fileName, const QString& section, const QString& ident,
                               const QString& def)
{
    // Asked first because the constructor raises on a missing file. A file that exists but cannot
    // be loaded still raises here.
    if (!IniFileExists(fileName))
        return def;
    TIniReader reader(fileName);
    return reader.ReadStr(ident, def, section);
}

QString TIniReader::ReadStr(const QString& ident, const QString& def, const QString& section) const
{
    const QString s = sectionOf(section);
    // The default stands in only for an absent key; a key present with an empty value gives an
    // empty text.
    if (!FIni.hasKey(s, ident))
        return def;
    return FIni.readString(s, ident).trimmed();
}

int TIniReader::ReadInt(const QString& ident, int def, const QString& section) const
{
    return FIni.readInt(sectionOf(section), ident, def);
}

std::optional<Money> TIniReader::StrToCurr(const QString& text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // "1 000" is therefore refused as a whole instead of being read as 1000.
    for (QChar c : t)  // a plain number: no group separators
        if (c.isSpace() || c == QChar(0x00A0))
            return std::nullopt;
    // Both the point and the comma become the separator Money::parse is given, so "1.5" and "1,5"
    // read alike.
    t.replace(u'.', RuFormat::decimalSeparator()).replace(u',', RuFormat::decimalSeparator());
    return Money::parse(t);
}

std::optional<QDateTime> TIniReader::StrToDateTime(const QString& text)
{
    const QString t = text.trimmed();
    const auto space = t.indexOf(u' ');
    // The text is split at its first space: the part before it is tried as a date, the rest as a
    // time.
    const QDate date = RuFormat::parseDate(space < 0 ? t : t.left(space));
    if (date.isValid()) {
        if (space < 0)
            return QDateTime(date, QTime(0, 0));
        const QTime time = RuFormat::parseTime(t.mid(space + 1));
        if (time.isValid())
            return QDateTime(date, time);
        // A valid date followed by an unreadable time fails as a whole; it does not become
        // midnight of that date.
        return std::nullopt;
    }
    // A time alone stands on the zero date of the run time.
    const QTime time = RuFormat::parseTime(t);
    if (time.isValid())
        return QDateTime(QDate(1899, 12, 30), time);
    return std::nullopt;
}

Money TIniReader::ReadCurr(const QString& ident, Money def, const QString& section) const
{
    // An absent key arrives as an empty text, which StrToCurr refuses, so missing, empty and
    // malformed values all give def without an error.
    return StrToCurr(ReadStr(ident, {}, section)).value_or(def);
}

QDateTime TIniReader::ReadDateTime(const QString& ident, const QDateTime& def, const QString& section) const
{
    return StrToDateTime(ReadStr(ident, {}, section)).value_or(def);
}

QString TIniReader::ReadStrEx(const QString& ident, const QString& section) const
{
    const QString value = ReadStr(ident, {}, section);
    // An empty value counts as missing, unlike in ReadStr, so the typed Ex readers never have to
    // convert an empty text.
    if (value.isEmpty())
        throw Exception(QStringLiteral("В файле %1 секция [%2] отсутствует обязательный параметр %3")
                            .arg(QFileInfo(FFileName).fileName(), sectionOf(section), ident));
    return value;
}

int TIniReader::ReadIntEx(const QString& ident, const QString& section) const
{
    const QString value = ReadStrEx(ident, section);
    bool ok = false;
    const int v = value.toInt(&ok);
    if (!ok)
        RaiseInvalid(ident, value, section);
    return v;
}

Money TIniReader::ReadCurrEx(const QString& ident, const QString& section) const
{
    const QString value = ReadStrEx(ident, section);
    const auto v = StrToCurr(value);
    // RaiseInvalid does not return, so the optional is known to hold a value when it is
    // dereferenced below.
    if (!v)
        RaiseInvalid(ident, value, section);
    return *v;
}

QDateTime TIniReader::ReadDateTimeEx(const QString& ident, const QString& section) const
{
    const QString value = ReadStrEx(ident, section);
    const auto v = StrToDateTime(value);
    if (!v)
        RaiseInvalid(ident, value, section);
    return *v;
}

QString TIniReader::ReadLines(const QString& section) const
{
    QStringList lines;
    // Lines without "=" are left out; the others are passed on as the loader gives them.
    for (const QString& line : FIni.sectionLines(sectionOf(section)))
        if (line.contains(u'='))
            lines << line;
    return lines.join(QStringLiteral("\r\n"));
}

void TIniReader::RaiseInvalid(const QString& ident, const QString& value, const QString& section) const
{
    throw Exception(QStringLiteral("В файле %1 секция [%2] параметр %3 содержит неправильное значение \"%4\"")
                        .arg(QFileInfo(FFileName).fileName(), sectionOf(section), ident, value));
}

QString GetDbPath(const QString& iniFile)
{
    // A file name given by the caller is used as it stands, so a bare name is relative to the
    // current folder and not to the program's, unlike in TIniReader.
    const QString file = iniFile.isEmpty() ? QDir(programDir()).filePath(QStringLiteral("KelDB.ini")) : iniFile;
    if (!QFileInfo(file).isFile())
        throw Exception(QStringLiteral("Не найден файл ") + file);
    const IniFile ini = loadOrRaise(file);
    const QString path = ini.readRaw(QStringLiteral("Db"), QStringLiteral("Path"));
    if (path.isEmpty())
        throw Exception(QStringLiteral("В файле %1 не найден путь к базе данных.").arg(file));
    return path;
}

} // namespace kel::pos
