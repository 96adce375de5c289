#pragma once
// Per-user settings store standing in for the Windows registry (HKEY_CURRENT_USER): window
// placement, grid layouts, workstation settings, device ports, last user and the recovery
// copy of an unsaved receipt.
//
// Behaves like the registry: keys form a tree addressed by "\"-separated paths relative to
// HKEY_CURRENT_USER ("Software\KEL\POS\AppParams\Scanner", leading "\" optional, empty
// segments ignored); key and value names match case-insensitively and keep the case they
// were created with; every key holds named values plus the unnamed (default) value "".
//
// Storage: one JSON file per program, ~/.config/kel/<program>.reg (folder 0700, file 0600).
// Every save is atomic (temporary file + rename), writers serialise on <file>.lock and
// re-read the file before changing it, and every read first re-reads the file if it changed
// on disk, so several store objects and processes can share one file without losing writes.
// A file that cannot be parsed or read is moved aside to <file>.corrupt-<time>, never
// overwritten; the store then starts empty and lastError() says what happened.
//
// Reading a value as another type than it was written:
//   readString  - String as is; Dword/Qword as decimal text; Binary gives the default.
//   readInt     - Dword; Qword and decimal String when they fit in 32 bits; else the default.
//   readInt64   - Dword, Qword, decimal String; Binary gives the default.
//   readBinary  - Binary only; anything else gives the default.
//   readBool    - any integer (or decimal String) != 0; writeBool stores a Dword 0/1.
//
// One object must not be used from two threads at once; give each thread its own object.
#include <QByteArray>
#include <QString>
#include <QList>
#include <QStringList>

#include <memory>
#include <utility>

namespace kel {

enum class RegType { None, String, Dword, Qword, Binary };

// Why the last save failed: another program holds the file's lock; the folder or the file may
// not be written (a read-only folder, file or file system); the disk or the user's quota is full;
// anything else (lastError() says what).
enum class RegFault { None, Locked, ReadOnly, NoSpace, Other };

// One sub-key as readSubKeys gives it: its name and its values read as readString reads them.
struct RegSubKey {
    QString name;
    QList<std::pair<QString, QString>> values;   // creation order, without ""
    // The value's text, names matched case-insensitively; def when it has none.
    QString value(const QString& valueName, const QString& def = {}) const;
};

// Names the store's file directly instead of deriving it from the program name.
struct RegFile {
    QString path;
};

class RegStore {
public:
    // ~/.config/kel/<program>.reg; program is e.g. "POS", "ruzirizir", "KelShowDataMatrix".
    explicit RegStore(const QString& program);
    explicit RegStore(RegFile file);
    ~RegStore();  // flushes lazy writes
    RegStore(const RegStore&) = delete;
    RegStore& operator=(const RegStore&) = delete;

    static QString pathForProgram(const QString& program);
    // The file a program's own configuration names for its store (absolute, or relative to
    // base_dir), else pathForProgram(program): a copy of a program can keep its settings apart.
    static QString pathForProgram(const QString& program, const QString& configured, const QString& base_dir);
    QString fileName() const;

    // On (the default): every write is saved before it returns. Off: writes stay in memory
    // (visible to this object only) until flush() or destruction.
    void setFlushEachWrite(bool on);
    bool flushEachWrite() const;
    bool hasPendingWrites() const;
    // Saves pending writes on top of whatever the file holds now. On failure they stay
    // pending and a later flush retries.
    bool flush();
    // The most recent failure or recovery, e.g. a corrupt file moved aside; not cleared.
    QString lastError() const;
    // The cause of the most recent failed save; None after a save that succeeded.
    RegFault lastFault() const;
    // Grows whenever what the store holds changes: a write, or a new file read from disk.
    // Equal numbers mean equal contents, so a reader may keep what it made of them.
    quint64 changeCount() const;

    bool keyExists(const QString& path) const;
    bool createKey(const QString& path);                   // with all missing levels
    bool deleteKey(const QString& path);                   // with everything below; false for the root
    // The named sub-keys of path with everything below them, in one change; true when any was there.
    bool deleteSubKeys(const QString& path, const QStringList& names);
    QStringList subKeys(const QString& path) const;        // creation order, stored case
    QStringList valueNames(const QString& path) const;     // creation order, without ""
    // Every sub-key of path with its values in one pass, for a long list of small keys.
    QList<RegSubKey> readSubKeys(const QString& path) const;

    bool valueExists(const QString& path, const QString& name) const;
    RegType valueType(const QString& path, const QString& name) const;
    QString readString(const QString& path, const QString& name, const QString& def = {}) const;
    qint32 readInt(const QString& path, const QString& name, qint32 def = 0) const;
    qint64 readInt64(const QString& path, const QString& name, qint64 def = 0) const;
    bool readBool(const QString& path, const QString& name, bool def = false) const;
    QByteArray readBinary(const QString& path, const QString& name, const QByteArray& def = {}) const;

    // Create the key when missing; a value of another type under the same name is replaced.
    // They return false only when a flush-each-write store could not save (lastError()); the
    // write is then still held in memory and saved by the next successful flush.
    bool writeString(const QString& path, const QString& name, const QString& value);
    bool writeInt(const QString& path, const QString& name, qint32 value);
    bool writeInt64(const QString& path, const QString& name, qint64 value);
    bool writeBool(const QString& path, const QString& name, bool value);
    bool writeBinary(const QString& path, const QString& name, const QByteArray& value);
    bool deleteValue(const QString& path, const QString& name);  // true when it existed

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kel
