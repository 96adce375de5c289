#pragma once
// Windows-style ini files that sit beside the programs (KelDB.ini, keldb.ini, ...).
//
// Reading follows GetPrivateProfileString: section and key names match case-insensitively,
// names and values are trimmed, one pair of enclosing quotes ("..." or '...') is dropped,
// and the first occurrence of a duplicated section or key wins. Lines starting with ';'
// or '#' are comments; there are no inline comments (paths may contain ';' and '#').
//
// Writing changes one line in place and leaves every other byte of the file alone:
// comments, order, encoding, byte-order mark and line ends survive a load/write/save.
//
//   auto ini = kel::IniFile::load(dir + "/KelDB.ini", &error);
//   if (!ini) fail(error);
//   QString db = ini->readString("Db", "Path");
//   ini->writeString("Exe", "ExeSuffix", "_test");
//   ini->save(&error);
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kel {

class IniFile {
public:
    enum class Encoding {
        Cp1251,   // no byte-order mark: what the Windows programs write
        Utf8,     // no byte-order mark, but the bytes are valid UTF-8 with non-ASCII text
        Utf8Bom,
        Utf16LE,  // always with its byte-order mark
        Utf16BE,
    };

    // An empty file with no name; new files are Windows-1251 with CRLF line ends.
    IniFile() = default;

    // Reads the file. A missing file gives an empty IniFile with exists() == false; only a
    // file that is there but cannot be read gives std::nullopt (and the reason in *error).
    static std::optional<IniFile> load(const QString& path, QString* error = nullptr);
    // Parses bytes as they would be on disk (byte-order mark included).
    static IniFile parse(const QByteArray& bytes, const QString& fileName = {});

    QString fileName() const { return m_fileName; }
    bool exists() const { return m_exists; }          // the file was on disk when loaded or saved
    Encoding encoding() const { return m_encoding; }
    bool isModified() const { return m_modified; }

    // Trimmed value with one pair of enclosing quotes removed; def when section or key is
    // missing. A present key with nothing after '=' reads as "" (not def), as on Windows.
    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    // Everything after the first '=' exactly as stored (no trimming, quotes kept).
    QString readRaw(const QString& section, const QString& key, const QString& def = {}) const;
    // The whole trimmed value must be a decimal integer in int range, else def.
    int readInt(const QString& section, const QString& key, int def = 0) const;

    bool hasSection(const QString& section) const;
    bool hasKey(const QString& section, const QString& key) const;
    QStringList sections() const;                     // first occurrences, file order
    QStringList keys(const QString& section) const;   // first occurrences, file order
    // Every line of the section that is neither blank nor a comment, as stored (line end
    // removed): "name=value" lines and any bare lines some sections use as lists.
    QStringList sectionLines(const QString& section) const;

    // Sets one key: the existing line is rewritten keeping its name and spacing; a missing
    // key goes after the last entry of its section, a missing section to the end of the file.
    // Values with leading/trailing spaces or enclosing quotes are quoted so they read back
    // unchanged. Fails (nothing changed) for empty names, names that could not be read back,
    // line breaks, or text the file's encoding (Windows-1251) cannot hold.
    bool writeString(const QString& section, const QString& key, const QString& value,
                     QString* error = nullptr);
    bool writeInt(const QString& section, const QString& key, int value, QString* error = nullptr);

    // Writes the file atomically (temporary file, then rename). save() without a path writes
    // to fileName().
    bool save(QString* error = nullptr);
    bool saveAs(const QString& path, QString* error = nullptr);
    QByteArray toBytes() const;

private:
    struct Line {
        QByteArray raw;  // encoded content without the line end
        QByteArray eol;  // encoded "\r\n", "\n" or nothing for a last line without one
        QString text;
    };
    struct Section {
        QString name;
        qsizetype header = -1;  // index of the "[name]" line
        qsizetype end = 0;      // one past its last line
    };

    void reindex();
    const Section* findSection(const QString& name) const;
    qsizetype findKeyLine(const Section& s, const QString& key) const;
    QByteArray encode(const QString& text) const;
    QString decode(const QByteArray& raw) const;
    void insertLine(qsizetype at, const QString& text);

    QString m_fileName;
    bool m_exists = false;
    bool m_modified = false;
    Encoding m_encoding = Encoding::Cp1251;
    QString m_eol = QStringLiteral("\r\n");  // line end of new lines: the file's first one
    QList<Line> m_lines;
    QList<Section> m_sections;
};

} // namespace kel
