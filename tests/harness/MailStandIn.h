#pragma once
// A stand-in for the desktop's "xdg-email", first on PATH while the object lives: it writes the
// arguments it was given (NUL-separated) to a file, prints one line and ends with the code
// chosen. Absent() leaves PATH with no xdg-email at all. PATH is restored at destruction.
//   MailStandIn mail(TestEnv::tempDir());  SendMail(m);  EXPECT_EQ(mail.Arguments(), expected);
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace kel::test {

class MailStandIn {
public:
    explicit MailStandIn(const QString& parentDir, int exitCode = 0, double sleepSeconds = 0)
        : MailStandIn(parentDir, true)
    {
        QFile f(m_bin + QStringLiteral("/xdg-email"));
        if (f.open(QIODevice::WriteOnly)) {
            f.write("#!/bin/sh\n");
            f.write(QStringLiteral("printf '%s\\0' \"$@\" > '%1'\n").arg(m_record).toUtf8());
            if (sleepSeconds > 0)
                f.write(QStringLiteral("sleep %1\n").arg(sleepSeconds).toUtf8());
            f.write("echo 'xdg-email: stand-in says no'\n");
            f.write(QStringLiteral("exit %1\n").arg(exitCode).toUtf8());
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", (m_bin + QStringLiteral(":/usr/bin:/bin")).toLocal8Bit());
    }
    static MailStandIn Absent(const QString& parentDir) { return MailStandIn(parentDir, false); }
    ~MailStandIn()
    {
        if (m_restore)
            qputenv("PATH", m_savedPath);
    }
    MailStandIn(MailStandIn&& o) noexcept
        : m_savedPath(o.m_savedPath), m_dir(o.m_dir), m_bin(o.m_bin), m_record(o.m_record), m_restore(o.m_restore)
    {
        o.m_restore = false;
    }
    MailStandIn(const MailStandIn&) = delete;
    MailStandIn& operator=(const MailStandIn&) = delete;

    // The folder of this stand-in (a fresh one per object), for the test's own files.
    const QString& Dir() const { return m_dir; }
    bool Ran() const { return QFile::exists(m_record); }
    // The arguments of the last run; {"<not run>"} when it did not run.
    QStringList Arguments() const
    {
        QFile f(m_record);
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("<not run>")};
        QStringList args;
        for (const QByteArray& a : f.readAll().split('\0'))
            args << QString::fromUtf8(a);
        args.removeLast();   // after the last NUL
        return args;
    }

private:
    MailStandIn(const QString& parentDir, bool /*recording*/) : m_savedPath(qgetenv("PATH"))
    {
        static int run = 0;
        m_dir = QDir(parentDir).filePath(QStringLiteral("mail-standin-%1").arg(++run));
        m_bin = m_dir + QStringLiteral("/bin");
        m_record = m_dir + QStringLiteral("/argv");
        QDir().mkpath(m_bin);
        // An empty folder of its own: nothing called xdg-email is found.
        qputenv("PATH", m_bin.toLocal8Bit());
    }

    QByteArray m_savedPath;
    QString m_dir;
    QString m_bin;
    QString m_record;
    bool m_restore = true;
};

} // namespace kel::test
