// KelPos's own start function under the test driver, for the logon's tests: the employee logs on
// from the command line; every message box the program shows is printed ("message: <text>",
// then "details: <details>" when it has them) and answered with its default button. Once the
// start is done it prints "start done" and closes the main window; a start that fails ends the
// program by itself.
// "keys" walks the sale window through the cashier's keys instead of closing it at once: the
// start, Ctrl+Home (OK on the start sum), Ctrl+F1 (100 put in), F1 with the maker's barcode of a
// pack of ten parts, F1 with the plaster's in-store code (Enter in every other dialog they
// bring), keypad + on the plaster, Up and Down, Up and Ctrl+Delete on the first line (the senior
// cashier of KEL_LOGON_CHIEF, "user/password", confirms), F9 (10000 in cash), Ctrl+End; questions are
// answered Yes. At the start, after each code, after the sale and at the end it prints
// "keys <state>: " and the keys of the window's enabled actions ("|" between them; Up and Down
// when they moved the current line).
// "tag" opens the cashier shift (Ctrl+Home), scans the marking code of KEL_LOGON_TAG as a
// keyboard scanner sends it (its characters, Enter, read by the Insert key's action), prints
// "tag lines <n>", and when the code became a line pays the bill in cash (F9) and prints
// "tag sold" once it is registered.
// With KEL_LOGON_OFFLINE set the server's failure is answered as a cashier going offline does:
// Yes to the offline question, then the command line's name and password typed into the logon
// window (which the register's own file needs), OK clicked. KEL_LOGON_TYPE ("name/password", the
// command line naming none) types them into every logon window instead, the first one too. Each
// database's window is typed into once ("logon: <database>" printed); shown again, it is
// cancelled, so a refusal shows and ends the run.
#include "ProgramDriver.h"

#include "PosProgram.h"
#include "goods/BarCodeDlg.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/logon/LogoForm.h"
#include "foundation/logon/LogonDM.h"
#include "salewin/ChiefLogon.h"
#include "salewin/PayComboDlg.h"
#include "salewin/PosMainForm.h"
#include "salewin/PutGetCache.h"
#include "uiframework/grid/GridExFrame.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeyEvent>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

void print(const char* label, const QString& text)
{
    // One line per message: the line breaks of a text are shown as " | ".
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" | ")).replace(u'\n', QStringLiteral(" | "));
    std::printf("%s: %s\n", label, line.toUtf8().constData());
    std::fflush(stdout);
}

bool g_walk = false;
QStringList g_codes;   // what F1's dialog takes next
bool g_offline = false;
QString g_user, g_pass;   // the command line's logon
QSet<QString> g_typedLogons;   // the databases whose logon window was typed into (one attempt each)
bool g_typeEvery = false;      // KEL_LOGON_TYPE: every window is typed into, the first one too
int g_messages = 0;       // message boxes shown

void press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    if (w)
        QTest::keyClick(w, key, mods);
}

// The dialogs of the walk, answered by keys as the cashier does.
void answerDialog(QWidget* d)
{
    // Marked on the dialog itself: a later dialog may take a freed one's address.
    if (d->property("walkAnswered").toBool())
        return;
    d->setProperty("walkAnswered", true);
    QTimer::singleShot(0, d, [d] {
        if (auto* codes = qobject_cast<kel::pos::TfrmBarCodeDlg*>(d)) {
            QTest::keyClicks(codes->edBarCode, g_codes.isEmpty() ? QString() : g_codes.takeFirst());
            press(codes->edBarCode, Qt::Key_Return);
        } else if (auto* chief = qobject_cast<kel::pos::TfrmChiefLogon*>(d)) {
            const QString login = qEnvironmentVariable("KEL_LOGON_CHIEF");
            chief->edUser->setText(login.section(u'/', 0, 0));
            chief->edPass->setText(login.section(u'/', 1));
            press(chief->edPass, Qt::Key_Return);
        } else if (auto* pay = qobject_cast<kel::pos::TfrmPayComboDlg*>(d)) {
            // The whole bill in cash, with change.
            pay->edCACHE_IN->setFocus();
            pay->edCACHE_IN->selectAll();
            QTest::keyClicks(pay->edCACHE_IN, QStringLiteral("10000"));
            press(pay->edCACHE_IN, Qt::Key_Return);
        } else if (auto* cash = qobject_cast<kel::pos::TfrmPutGetCache*>(d)) {
            // The amount typed over the selected field.
            cash->edSum->setFocus();
            cash->edSum->selectAll();
            QTest::keyClicks(cash->edSum, QStringLiteral("100"));
            press(cash->edSum, Qt::Key_Return);
        } else {
            print("dialog", QString::fromLatin1(d->metaObject()->className()) + u'/' + d->windowTitle());
            press(QApplication::focusWidget() && QApplication::focusWidget()->window() == d ? QApplication::focusWidget() : d,
                  Qt::Key_Return);
        }
    });
}

// Runs from the application object's constructor.
void answerMessages()
{
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [] {
        // Offline the logon window asks again: the command line's name and password, typed; one
        // attempt only, so a refusal shows and ends the run.
        using kel::pos::frmLogo;
        if ((g_offline || g_typeEvery) && frmLogo && frmLogo->Waiting() && frmLogo->plLogin->isVisible()) {
            const QString database = frmLogo->Database->toolTip();   // the whole name; the text may be elided
            if (g_typedLogons.contains(database)) {
                QTest::mouseClick(frmLogo->btnCancel, Qt::LeftButton);
                return;
            }
            g_typedLogons.insert(database);
            if (g_typeEvery)
                print("logon", database);
            frmLogo->edUser->selectAll();
            QTest::keyClicks(frmLogo->edUser, g_user);
            frmLogo->edPass->selectAll();
            QTest::keyClicks(frmLogo->edPass, g_pass);
            QTest::mouseClick(frmLogo->btnOk, Qt::LeftButton);
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) {
                if (g_walk && w->isVisible() && w->isModal() && !qobject_cast<kel::pos::TfrmPosMain*>(w))
                    answerDialog(w);
                continue;
            }
            print("message", box->text());
            ++g_messages;
            if (!box->detailedText().isEmpty())
                print("details", box->detailedText());
            const bool goOffline = g_offline && box->text() == kel::pos::SOfflineQuestion;
            QAbstractButton* yes = g_walk || goOffline ? box->button(QMessageBox::Yes) : nullptr;
            if (QAbstractButton* b = yes ? yes : box->defaultButton() ? static_cast<QAbstractButton*>(box->defaultButton()) : box->buttons().value(0))
                b->click();
            else
                box->reject();
        }
    });
    timer->start(50);
}

// The keys of the window's actions that may run now.
void printKeys(kel::pos::TfrmPosMain& main, const QString& state, const QStringList& more = {})
{
    main.UpdateActions();
    QStringList keys;
    for (QAction* a : main.actions())
        if (a->isVisible() && a->isEnabled())
            for (const QKeySequence& k : a->shortcuts())
                keys << k.toString(QKeySequence::PortableText);
    keys << more;
    keys.removeDuplicates();
    print(qPrintable(QStringLiteral("keys ") + state), keys.join(u'|'));
}

int currentLine(kel::pos::TfrmPosMain& main)
{
    return main.qrItems->Active() && !main.qrItems->IsEmpty() ? main.qrItems->FBN(u"NUM")->AsInteger() : 0;
}

// The key as a keyboard sends it to the control that has the focus in the window, once the
// window is active again after the dialog of the last key.
void sendKey(kel::pos::TfrmPosMain& main, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    main.activateWindow();
    if (!QTest::qWaitForWindowActive(&main))
        print("walk", QStringLiteral("the sale window is not active"));
    main.UpdateActions();
    QWidget* focus = QApplication::focusWidget();
    press(focus && focus->window() == &main ? focus : &main, k, mods);
    QCoreApplication::processEvents();
}

void scanTag(kel::pos::TfrmPosMain& main)
{
    g_walk = true;
    sendKey(main, Qt::Key_Home, Qt::ControlModifier);
    main.activateWindow();
    (void)QTest::qWaitForWindowActive(&main);
    main.UpdateActions();
    QWidget* focus = QApplication::focusWidget() && QApplication::focusWidget()->window() == &main ? QApplication::focusWidget()
                                                                                                 : &main;
    // The scanner's characters are queued before its Insert is taken, as a scanner types them.
    for (QChar ch : qEnvironmentVariable("KEL_LOGON_TAG") + u'\r') {
        const int key = ch == u'\r' ? int(Qt::Key_Return) : int(ch.unicode());
        QCoreApplication::postEvent(focus, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(ch)));
        QCoreApplication::postEvent(focus, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch)));
    }
    const int told = g_messages;
    press(focus, Qt::Key_Insert);
    // The line or a box, or the time-out: what follows prints what came.
    (void)QTest::qWaitFor([&main, told] { return currentLine(main) != 0 || g_messages != told; }, 30000);
    const int lines = main.qrItems->Active() ? main.qrItems->RecordCount() : 0;
    print("tag", QStringLiteral("lines %1").arg(lines));
    if (lines > 0) {
        sendKey(main, Qt::Key_F9);
        if (QTest::qWaitFor([&main] { return main.DocStatus() == 0 && currentLine(main) == 0; }, 30000))
            print("tag", QStringLiteral("sold"));
    }
    main.close();
}

void walkKeys(kel::pos::TfrmPosMain& main)
{
    g_walk = true;
    g_codes = {QStringLiteral("4607000003213"), QStringLiteral("2000000032054")};
    const auto key = [&main](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { sendKey(main, k, mods); };
    printKeys(main, QStringLiteral("start"));
    key(Qt::Key_Home, Qt::ControlModifier);
    key(Qt::Key_F1, Qt::ControlModifier);
    key(Qt::Key_F1);
    printKeys(main, QStringLiteral("parts"));
    key(Qt::Key_F1);
    key(Qt::Key_Plus, Qt::KeypadModifier);
    QStringList moved;
    main.frGrid->setFocus();
    for (const auto& [k, name] : {std::pair{Qt::Key_Up, "Up"}, std::pair{Qt::Key_Down, "Down"}}) {
        const int before = currentLine(main);
        key(k);
        if (currentLine(main) != before)
            moved << QString::fromLatin1(name);
    }
    printKeys(main, QStringLiteral("lines"), moved);
    // The marked line without its code goes; the plaster is sold.
    key(Qt::Key_Up);
    key(Qt::Key_Delete, Qt::ControlModifier);
    key(Qt::Key_F9);
    // Registered: the next bill after the pause.
    if (!QTest::qWaitFor([&main] { return main.DocStatus() == 0 && currentLine(main) == 0; }, 30000))
        print("walk", QStringLiteral("the bill was not registered"));
    printKeys(main, QStringLiteral("sold"));
    key(Qt::Key_End, Qt::ControlModifier);
    printKeys(main, QStringLiteral("end"));
    main.close();
}

} // namespace

int main(int argc, char** argv)
{
    g_offline = qEnvironmentVariableIsSet("KEL_LOGON_OFFLINE");
    g_typeEvery = qEnvironmentVariableIsSet("KEL_LOGON_TYPE");
    if (g_typeEvery) {
        g_user = qEnvironmentVariable("KEL_LOGON_TYPE").section(u'/', 0, 0);
        g_pass = qEnvironmentVariable("KEL_LOGON_TYPE").section(u'/', 1);
    }
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "-user") == 0)
            g_user = QString::fromLocal8Bit(argv[i + 1]);
        else if (qstrcmp(argv[i], "-pass") == 0)
            g_pass = QString::fromLocal8Bit(argv[i + 1]);
    }
    qAddPreRoutine(&answerMessages);
    kel::test::DrivenWindow window;
    window.objectName = QStringLiteral("frmPosMain");
    window.ready = [](QWidget& w) { return static_cast<kel::pos::TfrmPosMain&>(w).StartDone(); };
    window.report = [](QWidget&) {
        std::printf("start done\n");
        std::fflush(stdout);
    };
    window.actions[QStringLiteral("tag")] = [](QWidget& w) {
        auto* main = static_cast<kel::pos::TfrmPosMain*>(&w);
        QTimer::singleShot(0, main, [main] { scanTag(*main); });
    };
    window.actions[QStringLiteral("keys")] = [](QWidget& w) {
        auto* main = static_cast<kel::pos::TfrmPosMain*>(&w);
        QTimer::singleShot(0, main, [main] { walkKeys(*main); });
    };
    return kel::test::driveProgram(argc, argv, std::move(window), &kel::pos::RunKelPos);
}
