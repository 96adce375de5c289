#pragma once
// One ini file read whole, with the program's rules for required and typed values. Errors are
// plain Exception objects with the texts the administrator knows.
//   TIniReader ini("KelDB.ini");                  // beside the program unless a path is given
//   QString suffix = ini.ReadStr("ExeSuffix", {}, "Exe");
//   int port = ini.ReadIntEx("Port", "Server");   // raises when missing or not a number
#include "ini/IniFile.h"
#include "money/Money.h"

#include <QDateTime>
#include <QObject>
#include <QString>

namespace kel::pos {

class TIniReader : public QObject {
public:
    // Raises "Не найден файл настроек <fileName>" when the file does not exist.
    explicit TIniReader(const QString& fileName, QObject* owner = nullptr);

    // fileName unchanged when it holds a folder, else the program's folder joined with it.
    static QString FullName(const QString& fileName);
    static bool IniFileExists(const QString& fileName);
    // def when the file does not exist.
    static QString ReadString(const QString& fileName, const QString& section, const QString& ident,
                              const QString& def = {});

    const QString& FileName() const { return FFileName; }
    const QString& DefSection() const { return FDefSection; }
    void SetDefSection(const QString& section) { FDefSection = section; }

    // An empty section means DefSection.
    QString ReadStr(const QString& ident, const QString& def = {}, const QString& section = {}) const;
    int ReadInt(const QString& ident, int def = 0, const QString& section = {}) const;
    Money ReadCurr(const QString& ident, Money def = {}, const QString& section = {}) const;
    QDateTime ReadDateTime(const QString& ident, const QDateTime& def = {}, const QString& section = {}) const;

    QString ReadStrEx(const QString& ident, const QString& section = {}) const;
    int ReadIntEx(const QString& ident, const QString& section = {}) const;
    Money ReadCurrEx(const QString& ident, const QString& section = {}) const;
    QDateTime ReadDateTimeEx(const QString& ident, const QString& section = {}) const;

    // The section's name=value lines, one per line (CR LF between them).
    QString ReadLines(const QString& section) const;
    [[noreturn]] void RaiseInvalid(const QString& ident, const QString& value, const QString& section = {}) const;

    // The text conversions behind ReadCurr and ReadDateTime.
    static std::optional<Money> StrToCurr(const QString& text);
    static std::optional<QDateTime> StrToDateTime(const QString& text);

private:
    QString sectionOf(const QString& section) const { return section.isEmpty() ? FDefSection : section; }

    IniFile FIni;
    QString FFileName;
    QString FDefSection;
};

// The database name of section Db, key Path of KelDB.ini beside the program (or the file given),
// exactly as written. Raises "Не найден файл <full name>" or "В файле <full name> не найден путь
// к базе данных.".
QString GetDbPath(const QString& iniFile = {});

} // namespace kel::pos
