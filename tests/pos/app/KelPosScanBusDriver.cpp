// KelPos's own start function under the test driver, for the scan bus: once the sale window is
// ready ("scan-bus") it opens the cashier shift (OK on the start-sum dialog), then opens the manual
// barcode dialog (F1) and keeps it until the file named by KEL_SCANBUS_CLOSE_FILE appears, then
// waits for scans. It prints its steps ("scan-bus: shift open", "scan-bus: dialog shown",
// "scan-bus: dialog closed", "scan-bus: lines N" at each change of the bill's line count) and any
// message box's text ("message: ...", then "details: ..." when it has them; answered with its
// default button); an error shown by the window's exception handler comes as a message box too;
// "scan-bus: windows ..." lists the shown top-level windows at each change; "scan-bus: bill S
// discount D cards C" the bill's sum and discount labels and the card grid's rows ("number/type")
// at each change while the bill has lines.
// For the sale tests: KEL_SCANBUS_PAY_CASH answers the payment dialog "Оплата" with that cash sum
// and KEL_SCANBUS_PAY_CARD with that card sum under the first non-cash payment kind ("rest" as
// either: what the other leaves of the bill); with KEL_SCANBUS_CLOSE_SHIFTS set, the cashier
// shift and then the register shift are closed once the registered bill has made way for a new
// one ("scan-bus: shifts closed user U register R");
// "Брони" (Ctrl+R) is pressed once the file named by KEL_SCANBUS_RESERVE_FILE appears (a bill
// with no lines): the list's rows are printed ("scan-bus: reservations DOCNO/FIO/MED_NAME,...", in
// its order) and Enter takes the first;
// F9 is pressed once the file named by KEL_SCANBUS_F9_FILE appears (a bill with lines); the
// register named "Эмулятор (стоп)" (KelPos's emulator otherwise) says "scan-bus: register call"
// when it is asked to print a receipt and then never returns, for the test to kill the program
// there. "scan-bus-state" prints the sale module's state at the start ("scan-bus: state ...")
// without opening a shift. "logon-timed" logs on through the logon window (the employee of
// KEL_SCANBUS_LOGON, "user/password"), prints "scan-bus: logon to sale window N ms" from the click
// on OK to the ready sale window, and closes it.
#include "ProgramDriver.h"

#include "PosProgram.h"
#include "goods/BarCodeDlg.h"
#include "goods/ReserveChoice.h"
#include "receipt/KkmBase.h"
#include "salewin/PayComboDlg.h"
#include "foundation/db/DataSet.h"
#include "foundation/db/IBCQueryEx.h"
#include "sale/PosDM.h"
#include "foundation/dict/MixPosDM.h"
#include "salewin/OpenUserSmen.h"
#include "salewin/PosMainForm.h"
#include "foundation/logon/LogoForm.h"
#include "uiframework/grid/DBGridEh.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

namespace {

void say(const QString& text)
{
    std::printf("scan-bus: %s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// The emulator that stops in the receipt's print: the program is killed there.
class THangingKkm : public kel::pos::TKkmBase {
public:
    using TKkmBase::TKkmBase;
    void RegBill(kel::pos::TBill, kel::pos::TBillItem, kel::pos::TFiscInfo&) override
    {
        say(QStringLiteral("register call"));
        for (;;)
            ::pause();   // held here until the test kills the program
    }
};

// The sale module's state as the window has it once started.
void sayState(kel::pos::TfrmPosMain* main)
{
    const int n = main->qrItems && main->qrItems->Active() ? main->qrItems->RecordCount() : 0;
    say(QStringLiteral("state shift %1 doc %2 status %3 lines %4")
            .arg(kel::pos::dmPos && kel::pos::dmPos->USmenOpen() ? 1 : 0)
            .arg(main->DocID())
            .arg(main->DocStatus())
            .arg(n));
}

// Answers the start-sum dialog and message boxes; closes the manual code dialog on request.
void watchDialogs()
{
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [] {
        static bool dialogSeen = false;
        // The windows shown, at each change (what a test waits on when it stops).
        static QString lastShown;
        QStringList shownNow;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                shownNow << QString::fromLatin1(w->metaObject()->className()) + u'/' + w->windowTitle();
        shownNow.sort();
        if (shownNow.join(u',') != lastShown) {
            lastShown = shownNow.join(u',');
            say(QStringLiteral("windows %1").arg(lastShown));
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (auto* d = qobject_cast<kel::pos::TfrmOpenUserSmen*>(w)) {
                d->btnOk->click();
            } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
                std::printf("message: %s\n", box->text().toUtf8().constData());
                if (!box->detailedText().isEmpty())
                    std::printf("details: %s\n", box->detailedText().toUtf8().constData());
                std::fflush(stdout);
                if (QAbstractButton* b = box->defaultButton() ? box->defaultButton() : box->buttons().value(0))
                    b->click();
                else
                    box->reject();
            } else if (auto* pay = qobject_cast<kel::pos::TfrmPayComboDlg*>(w)) {
                static QPointer<QWidget> answered;
                if (answered == pay || !qEnvironmentVariableIsSet("KEL_SCANBUS_PAY_CASH"))
                    continue;
                answered = pay;
                say(QStringLiteral("pay dialog"));
                kel::pos::TDataSet* bill = pay->dsBill->DataSet();
                QString card = qEnvironmentVariable("KEL_SCANBUS_PAY_CARD");
                QString cash = qEnvironmentVariable("KEL_SCANBUS_PAY_CASH");
                const kel::Money sum = bill->FBN(u"ASUM")->AsMoney();
                if (cash == QLatin1String("rest"))
                    cash = (sum - kel::Money::parse(card).value_or(kel::Money())).toString(2, u',');
                else if (card == QLatin1String("rest"))
                    card = (sum - kel::Money::parse(cash).value_or(kel::Money())).toString(2, u',');
                say(QStringLiteral("pay sum %1 cash %2 card %3")
                        .arg(bill->FBN(u"ASUM")->AsMoney().toString(2, u'.'), cash, card.isEmpty() ? QStringLiteral("0") : card));
                pay->edCACHE_IN->setFocus(Qt::TabFocusReason);
                pay->edCACHE_IN->setText(cash);
                Q_EMIT pay->edCACHE_IN->textEdited(cash);   // as typed
                if (!card.isEmpty()) {
                    pay->edE_PAY->setFocus(Qt::TabFocusReason);
                    pay->edE_PAY->setText(card);
                    Q_EMIT pay->edE_PAY->textEdited(card);
                    // The kind as chosen in the box beside it: the first one the register offers.
                    kel::pos::TDataSet* kinds = kel::pos::dmMixPos->qrEPayments;
                    for (kinds->First(); !kinds->Eof(); kinds->Next())
                        if (const int kind = kinds->FBN(u"PAYMENT_ID")->AsInteger(); kind > 1) {
                            if (bill->State() == kel::pos::dsBrowse)
                                bill->Edit();
                            bill->FBN(u"EPAYMENT")->SetAsInteger(kind);
                            break;
                        }
                }
                pay->btnOk->click();
            } else if (auto* list = qobject_cast<kel::pos::TfrmReserveChoice*>(w)) {
                static QPointer<QWidget> chosen;
                if (chosen == list || !list->isActiveWindow() || !list->qrMain->Active())
                    continue;
                chosen = list;
                QStringList rows;
                kel::pos::TDataSet* ds = list->qrMain;
                for (int row = 0; row < ds->RecordCount(); ++row) {
                    const kel::pos::TDataSet::TViewRowScope scope(*ds, row);
                    rows << ds->FBN(u"DOCNO")->AsString().trimmed() + u'/' + ds->FBN(u"FIO")->AsString() + u'/'
                                + ds->FBN(u"MED_NAME")->AsString();
                }
                say(QStringLiteral("reservations %1").arg(rows.join(u',')));
                QTest::keyClick(list->Grid()->View(), Qt::Key_Return);
            } else if (auto* dlg = qobject_cast<kel::pos::TfrmBarCodeDlg*>(w)) {
                if (!dialogSeen) {
                    dialogSeen = true;
                    say(QStringLiteral("dialog shown"));
                }
                if (QFile::exists(qEnvironmentVariable("KEL_SCANBUS_CLOSE_FILE")))
                    dlg->close();
            }
        }
    });
    timer->start(50);
}

// "logon-timed": the employee of KEL_SCANBUS_LOGON ("user/password") is typed into the logon
// window and OK clicked; the time from that click to the sale window's readiness is printed.
QElapsedTimer& logonClicked()
{
    static QElapsedTimer clicked;
    return clicked;
}

void typeLogon()
{
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [timer] {
        kel::pos::TfrmLogo* logo = kel::pos::frmLogo;
        if (!logo || !logo->Waiting() || !logo->btnOk->isEnabled())
            return;
        const QString login = qEnvironmentVariable("KEL_SCANBUS_LOGON");
        logo->edUser->setText(login.section(u'/', 0, 0));
        logo->edPass->setText(login.section(u'/', 1));
        timer->stop();
        logonClicked().start();
        logo->btnOk->click();
    });
    timer->start(10);
}

} // namespace

int main(int argc, char** argv)
{
    kel::test::DrivenWindow window;
    window.objectName = QStringLiteral("frmPosMain");
    window.ready = [](QWidget& w) { return static_cast<kel::pos::TfrmPosMain&>(w).StartDone(); };
    window.actions[QStringLiteral("scan-bus")] = [](QWidget& w) {
        auto* main = static_cast<kel::pos::TfrmPosMain*>(&w);
        watchDialogs();
        QTimer::singleShot(0, main, [main] {
            main->UpdateActions();
            main->actOpenUserSmen->trigger();
            if (kel::pos::dmPos && kel::pos::dmPos->USmenOpen())
                say(QStringLiteral("shift open"));
            main->UpdateActions();
            main->actBarCodeDlg->trigger();
            // The window's actions follow the closed dialog now, not at the next idle tick:
            // the test scans as soon as it reads the line below.
            main->UpdateActions();
            say(QStringLiteral("dialog closed"));
            auto* lines = new QTimer(main);
            QObject::connect(lines, &QTimer::timeout, main, [main] {
                static int last = -1;
                const int n = main->qrItems && main->qrItems->Active() ? main->qrItems->RecordCount() : 0;
                if (n != last) {
                    last = n;
                    say(QStringLiteral("lines %1").arg(n));
                }
                // The bill's cards as the card grid shows them, and its sum and discount labels.
                static QString lastBill;
                QStringList cards;
                if (main->qrCards && main->qrCards->Active())
                    for (int row = 0; row < main->qrCards->RecordCount(); ++row) {
                        const kel::pos::TDataSet::TViewRowScope scope(*main->qrCards, row);
                        cards << main->qrCards->FBN(u"CARD_NUM")->AsString() + u'/' + main->qrCards->FBN(u"CardTypeName")->AsString();
                    }
                const auto label = [main](const char* name) {
                    const auto* l = main->findChild<QLabel*>(QString::fromLatin1(name));
                    return l ? l->text().simplified() : QString();
                };
                const QString bill = QStringLiteral("bill %1 discount %2 cards %3")
                                         .arg(label("lbASum"), label("lbDiscount"),
                                              cards.isEmpty() ? QStringLiteral("-") : cards.join(u','));
                if (n > 0 && bill != lastBill) {
                    lastBill = bill;
                    say(bill);
                }
                static bool reserveChosen = false;
                const QString reserve = qEnvironmentVariable("KEL_SCANBUS_RESERVE_FILE");
                if (!reserveChosen && n == 0 && !reserve.isEmpty() && QFile::exists(reserve)) {
                    reserveChosen = true;
                    say(QStringLiteral("Ctrl+R"));
                    QTimer::singleShot(0, main, [main] {
                        main->UpdateActions();
                        main->actReserveChoice->trigger();
                    });
                }
                static bool pressed = false;
                const QString f9 = qEnvironmentVariable("KEL_SCANBUS_F9_FILE");
                if (!pressed && n > 0 && !f9.isEmpty() && QFile::exists(f9)) {
                    pressed = true;
                    say(QStringLiteral("F9"));
                    // After this tick: the payment dialog and the register run in the loop's time.
                    QTimer::singleShot(0, main, [main] {
                        main->UpdateActions();
                        main->actRegBill->trigger();
                    });
                }
                // Registered and on to a new bill: the shifts closed as the cashier does at the end.
                static bool closed = false;
                if (pressed && !closed && n == 0 && main->DocStatus() == 0 && qEnvironmentVariableIsSet("KEL_SCANBUS_CLOSE_SHIFTS")) {
                    closed = true;
                    QTimer::singleShot(0, main, [main] {
                        main->UpdateActions();
                        main->actCloseUserSmen->trigger();
                        main->UpdateActions();
                        main->actCloseSmen->trigger();
                        say(QStringLiteral("shifts closed user %1 register %2")
                                .arg(kel::pos::dmPos->USmenOpen() ? 0 : 1)
                                .arg(kel::pos::dmPos->SmenOpen() ? 0 : 1));
                    });
                }
            });
            lines->start(50);
        });
    };
    window.actions[QStringLiteral("scan-bus-state")] = [](QWidget& w) {
        auto* main = static_cast<kel::pos::TfrmPosMain*>(&w);
        QTimer::singleShot(0, main, [main] { sayState(main); });
    };
    window.report = [](QWidget&) {
        if (logonClicked().isValid())
            say(QStringLiteral("logon to sale window %1 ms").arg(logonClicked().elapsed()));
    };
    window.actions[QStringLiteral("logon-timed")] = [](QWidget& w) { w.close(); };
    // What the start asks is answered from the first moment there.
    if (argc > 1 && (QLatin1String(argv[1]) == QLatin1String("scan-bus-state") || QLatin1String(argv[1]) == QLatin1String("logon-timed")))
        qAddPreRoutine(&watchDialogs);
    if (argc > 1 && QLatin1String(argv[1]) == QLatin1String("logon-timed"))
        qAddPreRoutine(&typeLogon);
    kel::pos::RegisterKkmClass<THangingKkm>(QStringLiteral("Эмулятор (стоп)"));
    return kel::test::driveProgram(argc, argv, std::move(window), &kel::pos::RunKelPos);
}
