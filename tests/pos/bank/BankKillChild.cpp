/*
 * Repeats the fixture's setup in a separate process that can really be killed, then runs the bank
 * module against files the parent test reads afterwards. Every run calls Init; a pay run goes on
 * to edit a bill row, pay it, store the reference and commit, with a possible death between these
 * steps. What outlives the process is the database, the settings store, the logs and the
 * terminal's folder, and those are what the next start has to work from.
 */
#include "BankKillChild.h"

#include "FakeSaleModule.h"
#include "ScriptKkm.h"
#include "bank/BankCall.h"
#include "bank/BankDM.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/LoggerExt.h"
#include "foundation/db/Connect.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"

#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace kel::pos::test {

namespace {

// SIGKILL cannot be caught, so no destructor, rollback call or buffer flush runs, and only what
// was already written out remains.
void Die() { ::kill(::getpid(), SIGKILL); }

void AppendReport(const QString& file, const QString& text)
{
    QFile f(file);
    if (f.open(QIODevice::Append)) {
        // The parent counts and compares reports by line, so a text of several lines must be
        // folded into one.
        QString one = text;
        one.replace(u'\r', u' ').replace(u'\n', u' ');
        f.write(one.toUtf8() + '\n');
        // Written out at once, because text still in QFile's buffer would be lost if the process
        // is killed next.
        f.flush();
        ::fsync(f.handle());
    }
}

} // namespace

int RunBankKillChild(int argc, char** argv)
{
    // argv[1] is the switch, 2 to 6 are paths, 7 is the step and 8 the point of death, which makes
    // nine. A payment adds the bill at 9 and the sum at 10, hence the check for eleven below.
    if (argc < 9)
        return 2;
    const QString database = QString::fromLocal8Bit(argv[2]);
    const QString settings = QString::fromLocal8Bit(argv[3]);
    const QString logs = QString::fromLocal8Bit(argv[4]);
    const QString reports = QString::fromLocal8Bit(argv[5]);
    const QString kkmLog = QString::fromLocal8Bit(argv[6]);
    const QString step = QString::fromLatin1(argv[7]);
    const QString die = QString::fromLatin1(argv[8]);
    try {
        glAppKey = QStringLiteral("KelPosTest");
        SetStorageRegFile(settings);
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, logs);
        TLogger::Init(3, false);
        SetMessageBoxHook([&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons,
                              QMessageBox::StandardButton) {
            AppendReport(reports, text);
            return (buttons & QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Close;
        });
        TfrmBankCall::SetErrorDisplay([&](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                // The prefix lets the parent tell an error from an ordinary message box; the kill
                // test accepts no line that starts with it.
                AppendReport(reports, QStringLiteral("ERROR ") + ExceptionMessage(x));
            }
        });

        TdmConnect connect;
        connect.Connect->SetServer(QString());
        connect.Connect->SetDatabase(database);
        connect.Connect->SetUsername(QStringLiteral("SYSDBA"));
        connect.Connect->Open();
        TFakeSaleModule pos;
        pos.posId = 2701;
        KkmScript().Reset();
        // O_APPEND keeps the calls of earlier children, so slips can be counted over all the
        // starts.
        KkmScript().LogFd = ::open(QFile::encodeName(kkmLog).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        CreateKKM(ScriptKkmDriver);

        TdmBank bank;
        bank.Init();
        if (step == u"pay" && argc >= 11) {
            const qint64 docId = QString::fromLatin1(argv[9]).toLongLong();
            const QString sum = QString::fromLatin1(argv[10]);
            TIBCQueryEx qrBill;
            qrBill.SetConnection(connect.Connect);
            qrBill.SetUpdateTransaction(connect.trWrite);
            qrBill.SetSQL(QStringLiteral("select d.DOC_ID, d.SUBTYPE as BILLTYPE, d.STATUS, b.E_PAY, b.EPAYMENT, b.BANK_TRAN, b.PAID\n"
                                         "from DOCS d join BILLS b on b.DOC_ID=d.DOC_ID\n"
                                         "where d.DOC_ID=:doc_id"));
            qrBill.SetSQLUpdate(QStringLiteral("update BILLS set E_PAY=:E_PAY, EPAYMENT=:EPAYMENT, BANK_TRAN=:BANK_TRAN, "
                                               "PAID=:PAID where DOC_ID=:OLD_DOC_ID"));
            qrBill.OpenWP({docId});
            TBill bill(&qrBill);
            qrBill.Edit();
            // The sum must parse, as the result is dereferenced unchecked; the kill test passes
            // "77.70" and expects 7770 in the terminal's journal.
            qrBill.FBN(u"E_PAY")->SetAsMoney(*Money::parse(sum));
            qrBill.FBN(u"EPAYMENT")->SetAsInteger(2);
            if (die == u"beforePay")
                Die();
            // The terminal's answer in the back-end's hands: dead at the log line that says so.
            if (die == u"atAnswer")
                bank.Logger()->SetEntryWatcher([](const QString& entry) {
                    if (entry.contains(QStringLiteral("Операция выполнена")))
                        Die();
                });
            QString tran = bill.BankTran();
            // Pay hands the terminal's reference back in tran, and the row gets it only below. A
            // death at afterPay therefore leaves the terminal paid and BILLS unchanged.
            bank.Pay(bill, tran);
            if (die == u"afterPay")
                Die();
            bill.SetBankTran(tran);
            qrBill.FBN(u"PAID")->SetAsBoolean(true);
            qrBill.Post();
            // From here the bill reads as paid, but nothing in this function changes DOCS.STATUS.
            // After a death at afterPost the document is still open, and the next start cancels
            // the payment.
            connect.Commit();
            if (die == u"afterPost")
                Die();
        }
        FlushStorages();
        delete &Kkm();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", ExceptionMessage(e).toUtf8().constData());
        return 3;
    }
}

} // namespace kel::pos::test
