/*
 * Builds soffice command lines, runs them as a child process and turns the outcome into a Result.
 * convert() and print() check that the program can be run and then give their own arguments to
 * run(), which owns the profile folder, the process, the time-out and the exit code. On failure
 * run() fills in status and error; on success it leaves the status to its caller. convert() also
 * looks for the files it expects before it reports success.
 */
#include "office/SofficeRunner.h"

#include "clock/BlockingWait.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace kel::office {

QString FindSoffice() { return QStandardPaths::findExecutable(QStringLiteral("soffice")); }

// When PATH has no soffice either, program_ stays empty and available() is false.
SofficeRunner::SofficeRunner(QString program) : program_(program.isEmpty() ? FindSoffice() : std::move(program)) {}

namespace {

// The last lines soffice printed, for the failure text.
QString tail_of(const QByteArray& output)
{
    const QString text = QString::fromLocal8Bit(output).trimmed();
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.mid(std::max<qsizetype>(0, lines.size() - 5)).join(QLatin1Char('\n'));
}

} // namespace

bool SofficeRunner::run(const QStringList& job, Result& result, QString& printed) const
{
    // Declared before the process, so it is destroyed after it: the folder is removed only once
    // the QProcess object is gone.
    QTemporaryDir profile(QDir::tempPath() + QStringLiteral("/kel-soffice-profile-XXXXXX"));
    if (!profile.isValid()) {
        result.status = Status::StartFailed;
        result.error = QStringLiteral("Не удалось создать временную папку: %1").arg(profile.errorString());
        return false;
    }

    QStringList args;
    // The profile option takes a URL and not a plain path, hence the encoded file address.
    args << QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(QUrl::FullyEncoded)
         << QStringLiteral("--headless") << QStringLiteral("--norestore") << QStringLiteral("--nolockcheck");
    args += job;

    QProcess process;
    process.setProgram(program_);
    process.setArguments(args);
    // Error output joins the normal output, so the tail shown on failure has both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // A group of its own: soffice starts soffice.bin, and a time-out must end both.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    if (!process.waitForStarted(30'000)) {
        result.status = Status::StartFailed;
        result.error = QStringLiteral("Не удалось запустить LibreOffice: %1").arg(process.errorString());
        return false;
    }
    // Kept now because processId() gives 0 once the process has ended, and the group still has to
    // be signalled then.
    const qint64 pid = process.processId();

    BlockingWait wait(timeout_ms_);
    QObject::connect(&process, &QProcess::finished, &wait, &BlockingWait::wake);
    // The condition reads the process state itself; the finished signal only wakes the wait.
    const BlockingWait::Result waited = wait.run([&process] { return process.state() == QProcess::NotRunning; });
    if (waited != BlockingWait::Result::Done) {
        // A negative pid addresses the whole group. The guard matters: kill() with 0 would signal
        // this program's own group.
        if (pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
        process.waitForFinished(10'000);
        result.status = Status::TimedOut;
        result.error = QStringLiteral("LibreOffice не закончил работу за %1 с.").arg(timeout_ms_ / 1000);
        return false;
    }
    // soffice.bin may outlive the launcher when it crashed half-way; nothing of the run stays.
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);

    printed = tail_of(process.readAll());
    // A crash counts as failure whatever exit code is reported.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        result.status = Status::Failed;
        result.error = QStringLiteral("LibreOffice завершился с ошибкой (код %1).").arg(process.exitCode());
        if (!printed.isEmpty())
            result.error += QLatin1Char('\n') + printed;
        return false;
    }
    // result.status still has its default NotFound here; the caller sets Converted.
    return true;
}

SofficeRunner::Result SofficeRunner::convert(const QStringList& inputs, const QString& format, const QString& out_dir) const
{
    Result result;
    // "xlsx:Calc MS Excel 2007 XML" gives the extension "xlsx".
    const QString extension = format.section(QLatin1Char(':'), 0, 0);
    const QString out = QDir(out_dir).absolutePath();
    QStringList files;
    for (const QString& input : inputs) {
        const QFileInfo info(input);
        files << info.absoluteFilePath();
        // Only the last suffix is replaced: "a.b.xls" becomes "a.b.xlsx" in the output folder. The
        // list is filled before the checks, so a failed Result names the expected files too.
        result.outputs << out + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') + extension;
    }
    // The program is tested as a file path, so a name given to the constructor must be a path and
    // not a bare command to look up on PATH.
    if (!available() || !QFileInfo(program_).isExecutable()) {
        result.status = Status::NotFound;
        result.error = QStringLiteral("Программа LibreOffice (soffice) не найдена.");
        return result;
    }
    if (!QDir().mkpath(out)) {
        result.status = Status::StartFailed;
        result.error = QStringLiteral("Не удалось создать папку \"%1\".").arg(out);
        return result;
    }
    QString printed;
    if (!run(QStringList{QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), out} + files, result, printed))
        return result;
    // An exit code of 0 alone is not taken as proof that every file was written.
    for (const QString& output : std::as_const(result.outputs)) {
        if (!QFileInfo::exists(output)) {
            result.status = Status::Failed;
            result.error = QStringLiteral("LibreOffice не создал файл \"%1\".").arg(output);
            if (!printed.isEmpty())
                result.error += QLatin1Char('\n') + printed;
            return result;
        }
    }
    result.status = Status::Converted;
    return result;
}

SofficeRunner::Result SofficeRunner::print(const QString& input, const QString& printer) const
{
    Result result;
    if (!available() || !QFileInfo(program_).isExecutable()) {
        result.status = Status::NotFound;
        result.error = QStringLiteral("Программа LibreOffice (soffice) не найдена.");
        return result;
    }
    QStringList job;
    // "-p" prints on the default printer, "-pt" takes the printer's name as its next argument.
    if (printer.isEmpty())
        job << QStringLiteral("-p");
    else
        job << QStringLiteral("-pt") << printer;
    job << QFileInfo(input).absoluteFilePath();
    QString printed;
    if (run(job, result, printed))
        result.status = Status::Converted;
    return result;
}

} // namespace kel::office
