#include "ReportExport.h"

#include "FormRuzirizir.h"
#include "ShortageStringGrid.h"

#include "shortage/app/report/ExcelReportRuzirizir.h"
#include "shortage/app/report/ExcelReportStock.h"
#include "shortage/app/report/SpreadsheetText.h"

#include "shortage/app/report/ReportError.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#ifdef KEL_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace kel::shortage {

namespace {

// The value of an assignment's right-hand side as the shell reads it when xdg-user-dir sources
// user-dirs.dirs: "..." (with $HOME and backslash escapes), '...' or a bare word, up to the first
// blank outside quotes. Nothing for an unclosed quote, which ends the tool's run.
std::optional<QByteArray> ShellWord(const QByteArray& text, const QByteArray& home)
{
    QByteArray value;
    char quote = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                value += c;
            continue;
        }
        if (quote == 0 && (c == ' ' || c == '\t'))
            break;
        if (c == '"' || (c == '\'' && quote == 0)) {
            quote = quote == 0 ? c : 0;
        } else if (c == '\\' && i + 1 < text.size()
                   && (quote == 0 || QByteArrayView("$`\"\\").contains(text[i + 1]))) {
            value += text[++i];
        } else if (c == '$' && text.mid(i).startsWith("${HOME}")) {
            value += home;
            i += 6;
        } else if (c == '$' && text.mid(i).startsWith("$HOME")
                   && (i + 5 == text.size() || !(std::isalnum(static_cast<unsigned char>(text[i + 5])) || text[i + 5] == '_'))) {
            value += home;
            i += 4;
        } else {
            value += c;
        }
    }
    if (quote != 0)
        return std::nullopt;
    return value;
}

// The folder a text names when it is absolute, cleaned and without a trailing "/".
std::optional<QString> AbsoluteFolder(const QString& path)
{
    if (!QDir::isAbsolutePath(path))
        return std::nullopt;
    return QDir::cleanPath(path);
}

} // namespace

QString XdgDesktopFolder(const QProcessEnvironment& environment)
{
    const QString home = environment.value(QStringLiteral("HOME"));
    const QString fallback = home.isEmpty() ? QString() : AbsoluteFolder(home + QStringLiteral("/Desktop")).value_or(QString());

    QString config = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (!QDir::isAbsolutePath(config))
        config = home.isEmpty() ? QString() : home + QStringLiteral("/.config");
    // Sourced by the tool, the file's last assignment wins over the environment's variable.
    std::optional<QByteArray> assigned;
    QFile file(config + QStringLiteral("/user-dirs.dirs"));
    if (!config.isEmpty() && file.open(QIODevice::ReadOnly)) {
        const QByteArray key = "XDG_DESKTOP_DIR=";
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.startsWith(key)) {
                if (auto value = ShellWord(line.mid(key.size()), QFile::encodeName(home)))
                    assigned = std::move(value);
            }
        }
    }
    if (assigned) {
        // An empty or relative value: the tool's own default.
        return AbsoluteFolder(QFile::decodeName(*assigned)).value_or(fallback);
    }
    return AbsoluteFolder(environment.value(QStringLiteral("XDG_DESKTOP_DIR"))).value_or(fallback);
}

QString GetDesktopFolder()
{
    QString folder = XdgDesktopFolder(QProcessEnvironment::systemEnvironment());
    if (folder.isEmpty())
        throw ReportError(QStringLiteral("Папка рабочего стола не определена: не задана домашняя папка пользователя (HOME). "
                                         "Отчет не сохранен."));
    if (!QFileInfo(folder).isDir()) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(folder.toStdU16String()), error);
        if (error || !QFileInfo(folder).isDir()) {
            const QString why = error ? QString::fromLocal8Bit(error.message()) : QStringLiteral("это не папка");
            throw ReportError(QStringLiteral("Не удалось создать папку рабочего стола \"%1\". Отчет не сохранен.\n\n%2").arg(folder, why));
        }
    }
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

namespace {

FileManagerLauncher& launcher_slot()
{
    static FileManagerLauncher launcher;
    return launcher;
}

#ifdef KEL_HAVE_QTDBUS
// The desktop's file manager, asked to open the folder with the file selected. Waits a few
// seconds at most: a file manager that starts later still opens, the user has the path meanwhile.
bool ShowOnSessionBus(const QString& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}
#endif

// The most of the opener's output kept for the message's details: its complaint, not its
// whole stream.
constexpr qsizetype kOpenerOutputLimit = 4096;

// Starts the desktop's opener on the folder. Its output never reaches the terminal: it is read,
// kept up to a bound, and given to `failed` with a Russian line when the opener fails (ends with
// an error, crashes, or cannot be started). `failed` runs from the event loop afterwards, never
// inside the process's signal. A successful opener's output is dropped.
void StartOpener(const QString& opener, const QString& folder, OpenerFailed failed)
{
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    auto output = std::make_shared<QByteArray>();
    auto read = [process, output] {
        const QByteArray chunk = process->readAllStandardOutput();
        if (output->size() < kOpenerOutputLimit)
            output->append(chunk.left(kOpenerOutputLimit - output->size()));
    };
    auto report = [process, output, folder, failed](const QString& what) {
        process->deleteLater();
        if (!failed)
            return;
        const QString text = QStringLiteral("Отчет сохранен, но папку с ним открыть не удалось: %1.\nОткройте папку \"%2\" "
                                            "в файловом менеджере.")
                           .arg(what, QDir::toNativeSeparators(folder));
        QString details = QString::fromLocal8Bit(*output).trimmed();
        if (output->size() >= kOpenerOutputLimit)
            details += QStringLiteral("…");
        QMetaObject::invokeMethod(qApp, [failed, text, details] { failed(text, details); }, Qt::QueuedConnection);
    };
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, read);
    QObject::connect(process, &QProcess::finished, process, [process, read, report, opener](int code, QProcess::ExitStatus status) {
        read();
        if (status != QProcess::NormalExit)
            report(QStringLiteral("программа %1 прервана").arg(opener));
        else if (code != 0)
            report(QStringLiteral("программа %1 завершилась с кодом %2").arg(opener).arg(code));
        else
            process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, report, opener](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            report(QStringLiteral("программа %1 не запустилась (%2)").arg(opener, process->errorString()));
    });
    process->start(opener, {folder});
}

} // namespace

void SetFileManagerLauncher(FileManagerLauncher launcher) { launcher_slot() = std::move(launcher); }

bool ShowInExplorer(const QString& path, OpenerFailed failed)
{
    if (launcher_slot())
        return launcher_slot()(path);
#ifdef KEL_HAVE_QTDBUS
    if (ShowOnSessionBus(path))
        return true;
#endif
    // The folder goes to the desktop's opener where there is one; whether a window came up is
    // not known. Where there is none, nothing is started (Qt's own opener would print its
    // English complaint on the terminal): the caller names the file either way.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty())
        StartOpener(opener, QFileInfo(path).absolutePath(), std::move(failed));
    return false;
}

QString ReportFileNamePart(const TFormRuzirizir& form)
{
    const QString pattern = QStringLiteral("dd.MM.yyyy");
    return form.period.period_from.toString(pattern) + QLatin1Char('-') + form.period.period_to.toString(pattern) + QStringLiteral(".xls");
}

std::unique_ptr<ExcelReportRuzirizir> FillDefectReport(const TFormRuzirizir& form, QChar decimal_mark)
{
    auto report = std::make_unique<ExcelReportRuzirizir>();
    const StringGrid* grid = form.sg_defect;
    for (int row = 1; row < grid->row_count(); ++row) {
        report->plan_name = grid->cell(DefectPlan, row);
        report->percent_assortment = PercentToFractionText(grid->cell(DefectA, row), decimal_mark);
        report->percent_stop = PercentToFractionText(grid->cell(DefectX, row), decimal_mark);
        report->percent_new = PercentToFractionText(grid->cell(DefectN, row), decimal_mark);
        report->percent_contract = PercentToFractionText(grid->cell(DefectC, row), decimal_mark);
        report->percent_total = PercentToFractionText(grid->cell(DefectAll, row), decimal_mark);
        report->losses = NumberToSheetText(grid->cell(DefectLosses, row), decimal_mark);
        report->potential = NumberToSheetText(grid->cell(DefectPotential, row), decimal_mark);
        report->add_row();
    }
    return report;
}

std::unique_ptr<ExcelReportStock> FillStockReport(const TFormRuzirizir& form, QChar decimal_mark)
{
    const ReportPeriod& p = form.period;
    const StringGrid* grid = form.sg_stock;
    auto report = std::make_unique<ExcelReportStock>(p.first_day(), 31 - (p.period_end_offset + p.period_days),
                                                     30 - p.period_end_offset, form.cb_assort->currentText(), grid->row_count());
    for (int row = 1; row < grid->row_count(); ++row) {
        auto text = [&](int col) { return grid->cell(col, row); };
        auto number = [&](int col) { return NumberToSheetText(text(col), decimal_mark); };
        report->selected = text(StockMark).isEmpty() ? QString() : QStringLiteral("ДА");
        report->plan = text(StockPlan);
        report->status = StatusLetterToWord(text(StockStatus));
        report->markup = number(StockMarkup);
        report->potential = number(StockPotential);
        report->defect_percent = PercentToFractionText(text(StockDefectPercent), decimal_mark);
        report->defect_sum = number(StockDefectMoney);
        report->defect_days = number(StockDefectDays);
        report->sales = number(StockSales);
        report->group_code = text(StockGroupCode);
        report->group_name = text(StockGroupName);
        report->goods_kind = text(StockKind);
        report->category = text(StockTradeKind);
        report->contract = text(StockContract);
        report->price_lists = text(StockPriceLists);
        report->qmin = text(StockMin);
        report->qmax = text(StockMax);
        for (int k = 0; k < kDays; ++k)
            report->days[k] = number(StockFirstDay + k);
        report->add_row();
    }
    return report;
}

} // namespace kel::shortage
