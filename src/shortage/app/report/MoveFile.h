#pragma once
// Report files put in place: always a new file of the user's own (0600, the sheets hold the
// pharmacy's figures), made under a temporary name in the target's folder and renamed over the
// target, so a link planted at the target's name (the desktop folder may be open to others) is
// replaced, never followed, and the file appears whole.
//   PrivateFile f(path);
//   QString why;  if (!f.open(&why) || !f.write(bytes, &why) || !f.commit(&why)) throw ReportError(why);
//   if (!MoveFileReplacing(tmp, path, &why)) throw ReportError(why);
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kel::shortage {

class PrivateFile {
public:
    explicit PrivateFile(QString path);
    // Uncommitted, the temporary file goes.
    ~PrivateFile();
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    // Called once each, in this order; each false with the reason in error, in Russian, naming
    // the target; after a false the temporary file is gone.
    bool open(QString* error);
    bool write(QByteArrayView bytes, QString* error);
    bool commit(QString* error);

private:
    void drop();

    QString path_;
    QByteArray folder_;
    QByteArray name_;
    QByteArray temp_name_;
    int folder_fd_ = -1;
    int fd_ = -1;
};

// Moves a finished file to its place, replacing a file (or a link, not followed) there; the file
// is the user's own (0600) in its place. A rename when both sit on one file system; otherwise a
// PrivateFile copy, after which the source goes. The source is a regular file, never a link.
bool MoveFileReplacing(const QString& from, const QString& to, QString* error = nullptr);

} // namespace kel::shortage
