#pragma once
// Converts files with LibreOffice run headless ("soffice --headless --convert-to"). Every run
// gets a profile folder of its own, so a LibreOffice the user has open never takes the job
// over, and its own output folder. The wait is the UI thread's BlockingWait: the window keeps
// painting, user input is held back, and a firm time-out ends the run (the whole process
// group is killed).
//   office::SofficeRunner r;                       // the first soffice on PATH
//   auto res = r.convert({"/tmp/a.xls"}, "xlsx", "/tmp/out");   // res.outputs[0] == "/tmp/out/a.xlsx"
#include <QString>
#include <QStringList>

namespace kel::office {

// The first "soffice" on PATH, or an empty text.
QString FindSoffice();

class SofficeRunner {
public:
    enum class Status { Converted, NotFound, StartFailed, Failed, TimedOut };
    struct Result {
        Status status = Status::NotFound;
        QString error;         // empty when converted
        QStringList outputs;   // one per input: the file soffice was to write, in out_dir
        bool ok() const { return status == Status::Converted; }
    };

    static constexpr qint64 kDefaultTimeoutMs = 120'000;

    // program: the soffice to run; empty: FindSoffice().
    explicit SofficeRunner(QString program = {});

    bool available() const { return !program_.isEmpty(); }
    const QString& program() const { return program_; }
    void set_timeout_ms(qint64 ms) { timeout_ms_ = ms; }
    qint64 timeout_ms() const { return timeout_ms_; }

    // Converts every input (made absolute) to the format (an extension such as "xlsx" or a
    // "xlsx:Calc MS Excel 2007 XML" filter choice) in one run; out_dir is created when missing.
    // Converted only when soffice ended with 0 and wrote every output.
    Result convert(const QStringList& inputs, const QString& format, const QString& out_dir) const;
    // Prints the document on the printer (empty: the system's default one); Converted when
    // soffice ended with 0.
    Result print(const QString& input, const QString& printer = {}) const;

private:
    // Runs soffice with the job's arguments after the common ones; false with result filled
    // when it did not end with 0. printed: the last lines it wrote.
    bool run(const QStringList& job, Result& result, QString& printed) const;

    QString program_;
    qint64 timeout_ms_ = kDefaultTimeoutMs;
};

} // namespace kel::office
