/*
 * Checks how an exception becomes an error dialog, in three steps. ErrorDlgView alone decides
 * caption, texts and buttons from the exception, the debug flag and the xp switch; the form is
 * then tried by itself; last, ShowException runs the whole path to a modal form or message box.
 * ShowException returns only after the dialog closes, so a test queues its answer in DialogAnswers
 * first, and the answer checks the open dialog and closes it. The command line and the beep
 * handler are global state, which the fixture resets around each test.
 */
#include "uiframework/errordlg/ErrorDlg.h"
#include "EventWait.h"
#include "TextFits.h"

#include "DialogAnswers.h"
#include "MailStandIn.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "clock/Clock.h"
#include "fb/ErrorText.h"
#include "fb/Transaction.h"
#include "foundation/db/IBCConnection.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"
#include "foundation/MixFunc.h"
#include "foundation/db/MixFuncSys.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/scanner/DmScanner.h"
#include "foundation/scanner/ScannerBusEndpoint.h"
#include "registry/RegStore.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kel::pos;
using kel::pos::test::BoxButton;
using kel::pos::test::DialogAnswers;
using kel::test::MailStandIn;
using kel::test::TestDatabase;
using kel::test::TestEnv;

namespace {

// A fatal failure's text is expected as the user's text with this notice directly behind it.
const QString kFatal = ErrorDlgFatalNotice;

// An exception with the user's text and, when given, the technical one behind it.
template <class E> std::shared_ptr<E> Make(const QString& user, const QString& technical = {}, bool fatal = false)
{
    // The technical text becomes the exception's own message and the user's text is attached as
    // the display part. Without a technical text the user's text is the only part, and the dialog
    // then has no details.
    auto e = std::make_shared<E>(technical.isEmpty() ? user : technical);
    if (!technical.isEmpty())
        AddDisplayMessage(*e, user);
    if (fatal)
        SetFatal(*e);
    // The pointer converts to one of std::exception in the tables, yet the object keeps its real
    // type, which decides between error, warning and silent close.
    return e;
}

// A user exception of a stored procedure as the connection reports it: its text made the
// display part.
std::shared_ptr<EFbError> DbWarning()
{
    // The display part is what remains after the leading lines and the final dot are dropped:
    // "exception 1\rEX_WARNING\rНет товара!." is shown as "Нет товара!", while the full text stays
    // available as the details.
    auto e = std::make_shared<EFbError>(QStringLiteral("exception 1\rEX_WARNING\rНет товара!."), 335544517,
                                        SqlCodeUserException);
    DbErrorDisplayText(*e);
    return e;
}

TEST(ErrorDlgView, TheDecisionTable)
{
    struct Case {
        const char* name;
        std::shared_ptr<std::exception> e;
        bool debug;
        TErrorDlgView expected;
    };
    const QString tech = QStringLiteral("isc 335544344: I/O error");
    // The expected values follow the order of the checks below: show, caption, text, details,
    // details button, send button, warning, own form. The details button appears when there is a
    // technical part. The send button appears for a fatal failure, even a fatal warning, and in
    // debug mode for an error that is neither a user error nor a warning. An empty user part hides
    // the dialog even though a technical text exists.
    const Case cases[] = {
        {"empty text", Make<Exception>(QString()), true, {}},
        {"empty user part", Make<Exception>(QString(), tech), true, {}},
        {"close silently", Make<ECloseAppSilent>(QStringLiteral("Обновлено")), true, {}},
        {"fatal, one part", Make<Exception>(QStringLiteral("Сбой"), {}, true), false,
         {true, QStringLiteral("Ошибка"), QStringLiteral("Сбой") + kFatal, {}, false, true, false, false}},
        {"fatal, two parts", Make<EFatal>(QStringLiteral("Нет связи"), tech, true), false,
         {true, QStringLiteral("Ошибка"), QStringLiteral("Нет связи") + kFatal, tech, true, true, false, false}},
        {"fatal warning", Make<EWarning>(QStringLiteral("Осторожно"), {}, true), false,
         {true, QStringLiteral("Предупреждение"), QStringLiteral("Осторожно") + kFatal, {}, false, true, true, false}},
        {"warning, two parts, debug", Make<EWarning>(QStringLiteral("Нет цены"), tech), true,
         {true, QStringLiteral("Предупреждение"), QStringLiteral("Нет цены"), tech, true, false, true, false}},
        {"database warning, debug", DbWarning(), true,
         {true, QStringLiteral("Предупреждение"), QStringLiteral("Нет товара!"),
          QStringLiteral("exception 1\rEX_WARNING\rНет товара!."), true, false, true, false}},
        {"debug, not a user error", Make<Exception>(QStringLiteral("Сбой печати")), true,
         {true, QStringLiteral("Ошибка"), QStringLiteral("Сбой печати"), {}, false, true, false, false}},
        {"debug, a user error", Make<EUserError>(QStringLiteral("Неверная сумма"), tech), true,
         {true, QStringLiteral("Ошибка"), QStringLiteral("Неверная сумма"), tech, true, false, false, false}},
        {"other", Make<Exception>(QStringLiteral("Сбой печати"), tech), false,
         {true, QStringLiteral("Ошибка"), QStringLiteral("Сбой печати"), tech, true, false, false, false}},
        {"a foreign exception", std::make_shared<std::runtime_error>("disk full"), false,
         {true, QStringLiteral("Ошибка"), QStringLiteral("disk full"), {}, false, false, false, false}},
    };
    for (const Case& c : cases) {
        // Running each case with both values shows that the switch changes the kind of window and
        // nothing else; the last column of the table is therefore not compared.
        for (bool xp : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (xp ? ", xp" : ""));
            const TErrorDlgView v = ErrorDlgView(*c.e, c.debug, xp);
            EXPECT_EQ(v.Show, c.expected.Show);
            // When nothing is to be shown the other fields carry no meaning.
            if (!v.Show)
                continue;
            EXPECT_EQ(v.Caption, c.expected.Caption);
            EXPECT_EQ(v.Text, c.expected.Text);
            EXPECT_EQ(v.Details, c.expected.Details);
            EXPECT_EQ(v.DetailsButton, c.expected.DetailsButton);
            EXPECT_EQ(v.SendButton, c.expected.SendButton);
            EXPECT_EQ(v.Warning, c.expected.Warning);
            // The desktop always has the message box; the switch xp selects the own form.
            EXPECT_EQ(v.OwnForm, xp);
        }
    }
}

// The register's own file missing, empty or damaged, opened as the start opens it: the fatal
// failure reads what failed and where, Firebird's own text behind "Подробно".
TEST(ErrorDlgView, TheRegistersOwnFileFailing_NamesTheFileWithTheServersTextAsDetails)
{
    const QString dir = TestEnv::tempDir() + QStringLiteral("/register-errors");
    QDir().mkpath(dir + QStringLiteral("/DB"));
    struct Case {
        const char* name;
        // A null array and an empty one differ here: QByteArray() leaves the file absent, while
        // QByteArray("") is not null and creates a file of zero bytes.
        QByteArray content;   // null: no file
        QString text;
    };
    const QString file = dir + QStringLiteral("/DB/KelPos.fdb");
    const Case cases[] = {
        {"missing", QByteArray(), QStringLiteral("Не найден файл кассовой БД: %1.").arg(file)},
        {"empty", QByteArray(""), QStringLiteral("Файл кассовой БД повреждён или не является базой данных: %1.").arg(file)},
        {"damaged", QByteArray(32768, '\x5a'), QStringLiteral("Файл кассовой БД повреждён или не является базой данных: %1.").arg(file)},
    };
    // The expected texts contain this title, so it is registered before the first attempt to open
    // the file.
    kel::fb::setDatabaseFileTitle(file, QStringLiteral("кассовой БД"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's file must go, or "missing" would depend on what an earlier run left
        // behind.
        QFile::remove(file);
        if (!c.content.isNull()) {
            // The inner scope closes the file, and so flushes it, before the connection tries to
            // open it.
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        std::unique_ptr<EFbError> e;
        try {
            TIBCConnection con;
            con.SetDatabase(file);
            con.SetUsername(QStringLiteral("SYSDBA"));
            con.Open();
        } catch (EFbError& error) {
            SetFatal(error);   // the start's failures are fatal
            // The caught object ends with the handler, so a copy is kept for the checks. It is
            // copied after SetFatal, and the notice expected below shows that the mark and the
            // display part travel with it.
            e = std::make_unique<EFbError>(error);
        }
        // Fails the case if the open unexpectedly succeeded, before the null pointer is used.
        ASSERT_TRUE(e);
        const TErrorDlgView v = ErrorDlgView(*e, false, false);
        EXPECT_EQ(v.Text, c.text + kFatal);
        EXPECT_TRUE(v.DetailsButton);
        // The details are the original message, which must still name the file and must not just
        // repeat the user's text.
        EXPECT_EQ(v.Details, GetOriginalMessage(*e));
        EXPECT_TRUE(v.Details.contains(QStringLiteral("KelPos.fdb"))) << v.Details.toStdString();
        EXPECT_NE(v.Details, v.Text);
    }
}

// ---- the dialog shown

class ErrorDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        glAppKey = QStringLiteral("POS");
        // Records the frequency of each beep, so that tests can check both which sound was asked
        // for and how often.
        SetBeepHandler([this](int frequency, int) { beeps.append(frequency); });
        // The bare program name means no debug mode and the message box; tests add switches as
        // they need them.
        SetCmdLineArgs({QStringLiteral("KelPos")});
    }
    void TearDown() override
    {
        // The handler holds a pointer to this fixture, which is destroyed after the test, so it
        // must not stay installed.
        SetBeepHandler({});
        SetCmdLineArgs({QStringLiteral("KelPos")});
    }
    static bool NoDialogLeft()
    {
        // A dialog released through deleteLater remains among the top-level widgets until its
        // deferred deletion is delivered, so that is done before looking.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TfrmErrorDlg*>(w) || qobject_cast<QMessageBox*>(w))
                return false;
        return true;
    }
    QList<int> beeps;
};

TEST_F(ErrorDlgTest, TheDetailsToggle)
{
    // The form deletes itself when closed, so the test holds only a QPointer, which turns null at
    // that moment.
    QPointer<TfrmErrorDlg> dlg = CreateForm<TfrmErrorDlg>(nullptr);
    // Both heights are read before the first toggle. The difference between the two states must be
    // exactly the height of the details memo, so full - memo is the short form.
    const int full = dlg->FullHeight();
    const int memo = dlg->DetailsMemo->height();
    ASSERT_GT(memo, 0);
    // The form as created: its caption, the read-only texts, OK the default button.
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Ошибка"));
    EXPECT_TRUE(dlg->TextMemo->isReadOnly());
    EXPECT_EQ(dlg->TextMemo->frameShape(), QFrame::NoFrame);
    EXPECT_TRUE(dlg->DetailsMemo->isReadOnly());
    EXPECT_EQ(dlg->DetailsMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(dlg->btnOk->isDefault());
    EXPECT_EQ(dlg->btnSend->text(), QStringLiteral("Отправить"));
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));

    struct State {
        bool visible;
        QString caption;
        int height;
    };
    // Created with the details hidden; each click toggles.
    const State states[] = {
        {false, QStringLiteral("Подробно >>"), full - memo},
        {true, QStringLiteral("<< Подробно"), full},
        {false, QStringLiteral("Подробно >>"), full - memo},
        {true, QStringLiteral("<< Подробно"), full},
    };
    for (size_t i = 0; i < std::size(states); ++i) {
        SCOPED_TRACE(i);
        // The first pass checks the state as created, without a click; every later pass clicks
        // once.
        if (i > 0)
            QTest::mouseClick(dlg->btnDetails, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(dlg->DetailsVisible(), states[i].visible);
        EXPECT_EQ(dlg->btnDetails->text(), states[i].caption);
        EXPECT_EQ(dlg->height(), states[i].height);
        EXPECT_EQ(dlg->DetailsMemo->isEnabled(), states[i].visible);
        EXPECT_EQ(dlg->DetailsMemo->isVisible(), states[i].visible);
        EXPECT_EQ(dlg->FullHeight(), full);
        // The buttons stay whole at the bottom of the shortened form.
        EXPECT_EQ(dlg->plButtons->isVisible(), true);
        // The lower edge of the button panel, mapped to the form's coordinates, must equal the
        // form's height: the panel moves up with the edge and is not cut off.
        if (!states[i].visible) {
            EXPECT_EQ(dlg->plButtons->mapTo(dlg, QPoint(0, dlg->plButtons->height())).y(), dlg->height());
        }
    }
    // Hiding what is hidden changes nothing.
    dlg->SetDetailsVisible(false);
    dlg->SetDetailsVisible(false);
    EXPECT_EQ(dlg->height(), full - memo);
    EXPECT_EQ(dlg->btnDetails->text(), QStringLiteral("Подробно >>"));
    dlg->SetDetailsVisible(true);
    EXPECT_EQ(dlg->height(), full);

    // Closing frees the form.
    dlg->close();
    // Closing only schedules the deletion; it has to be delivered before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
}

TEST_F(ErrorDlgTest, TheOwnFormUnderTheSwitchXp)
{
    SetCmdLineArgs({QStringLiteral("KelPos"), QStringLiteral("-xp")});
    struct Case {
        const char* name;
        std::shared_ptr<std::exception> e;
        QString caption;
        QString text;
        bool details;
        bool send;
        int beep;
    };
    const QString tech = QStringLiteral("technical text");
    // The fatal case has both parts and gets both buttons; the one-part warning gets neither. They
    // also differ in the beep.
    const Case cases[] = {
        {"fatal, two parts", Make<Exception>(QStringLiteral("Сбой"), tech, true), QStringLiteral("Ошибка"),
         QStringLiteral("Сбой") + kFatal, true, true, glBeepErrFreq},
        {"warning", Make<EWarning>(QStringLiteral("Нет цены")), QStringLiteral("Предупреждение"),
         QStringLiteral("Нет цены"), false, false, glBeepWarnFreq},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beeps.clear();
        // Must exist before ShowException is called: its timer finds the dialog from within the
        // dialog's own event loop. The answer writes to locals of this loop pass by reference,
        // which are still alive then.
        DialogAnswers answers;
        bool seen = false;
        answers.Form([&](TfrmErrorDlg* f) {
            seen = true;
            EXPECT_EQ(f->windowTitle(), c.caption);
            // The memo returns line breaks as \n, so the expected text is converted. The scanner's
            // refusal below carries only the first line: the text up to the first \r, or all of it
            // when there is none, as indexOf gives -1 and left(-1) returns the whole string.
            EXPECT_EQ(f->TextMemo->toPlainText(), QString(c.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            EXPECT_TRUE(f->TextMemo->isReadOnly());
            EXPECT_EQ(f->btnDetails->isVisible(), c.details);
            EXPECT_EQ(f->btnSend->isVisible(), c.send);
            EXPECT_EQ(f->DetailsMemo->toPlainText(), c.details ? tech : QString());
            EXPECT_FALSE(f->DetailsVisible());
            EXPECT_TRUE(f->btnOk->isVisible());
            EXPECT_EQ(f->btnOk->text(), QStringLiteral("Ok"));
            // A scan sent meanwhile is refused with what the dialog says.
            EXPECT_TRUE(ScannerBusEndpoint::OpenWindowText(f).startsWith(
                QStringLiteral("Открыто окно \"%1\": %2").arg(c.caption, c.text.left(c.text.indexOf(u'\r')))))
                << ScannerBusEndpoint::OpenWindowText(f).toStdString();
            // Ends the modal loop; ShowException returns after this.
            f->btnOk->click();
        });
        TfrmErrorDlg::ShowException(*c.e);
        // The checks sit inside the answer, so a dialog that did not appear would otherwise pass
        // unnoticed.
        EXPECT_TRUE(seen);
        EXPECT_EQ(beeps, QList<int>{c.beep});
        EXPECT_TRUE(NoDialogLeft());
    }
}

TEST_F(ErrorDlgTest, TheMessageBoxByDefault)
{
    struct Case {
        const char* name;
        std::shared_ptr<std::exception> e;
        bool debug;
        QMessageBox::Icon icon;
        QString caption;
        QString text;
        QString details;
        bool send;
        int beep;
    };
    const QString tech = QStringLiteral("technical text");
    // Contains tags and an entity, as a web service's reply might. A QMessageBox left to detect
    // the format by itself could render this as rich text and hide the tags.
    const QString markup = QStringLiteral("<b>Сервис</b> ответил: <html><body>502 &lt;Bad Gateway&gt;</body></html>");
    const Case cases[] = {
        {"error, two parts", Make<Exception>(QStringLiteral("Сбой"), tech), false, QMessageBox::Critical,
         QStringLiteral("Ошибка"), QStringLiteral("Сбой"), tech, false, glBeepErrFreq},
        {"debug error, one part", Make<Exception>(QStringLiteral("Сбой")), true, QMessageBox::Critical,
         QStringLiteral("Ошибка"), QStringLiteral("Сбой"), {}, true, glBeepErrFreq},
        {"database warning", DbWarning(), true, QMessageBox::Warning, QStringLiteral("Предупреждение"),
         QStringLiteral("Нет товара!"), QStringLiteral("exception 1\rEX_WARNING\rНет товара!."), false, glBeepWarnFreq},
        {"a text that looks like markup", Make<Exception>(markup), false, QMessageBox::Critical,
         QStringLiteral("Ошибка"), markup, {}, false, glBeepErrFreq},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beeps.clear();
        // The debug switch is written with a slash here, while the tests of the own form pass -xp
        // with a dash.
        SetCmdLineArgs(c.debug ? QStringList{QStringLiteral("KelPos"), QStringLiteral("/debug")}
                               : QStringList{QStringLiteral("KelPos")});
        DialogAnswers answers;
        bool seen = false;
        answers.Box([&](QMessageBox* box) {
            seen = true;
            EXPECT_EQ(box->objectName(), QString::fromLatin1(TfrmErrorDlg::TaskDlgName));
            EXPECT_EQ(box->windowTitle(), c.caption);
            EXPECT_EQ(box->text(), c.text);
            EXPECT_EQ(box->icon(), c.icon);
            // Shown as written, whatever it looks like.
            const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            ASSERT_TRUE(label);
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_EQ(label->text(), c.text);
            // The server's text separates its lines with \r, and the box is expected to hold them
            // as \n.
            EXPECT_EQ(box->detailedText(), QString(c.details).replace(u'\r', u'\n'));
            auto* details = box->findChild<QAbstractButton*>(QStringLiteral("btnDetails"));
            EXPECT_EQ(details != nullptr, !c.details.isEmpty());
            if (details) {
                EXPECT_EQ(details->text(), QStringLiteral("Подробно"));
                // Qt's own details button changes its caption when the details open or close; this
                // one must keep the same caption after the click.
                details->click();
                EXPECT_EQ(details->text(), QStringLiteral("Подробно"));
            }
            EXPECT_EQ(BoxButton(box, QStringLiteral("Отправить")) != nullptr, c.send);
            // Closes the box through OK, so nothing is sent even where the send button is present.
            box->button(QMessageBox::Ok)->click();
        });
        TfrmErrorDlg::ShowException(*c.e);
        EXPECT_TRUE(seen);
        EXPECT_EQ(beeps, QList<int>{c.beep});
        EXPECT_TRUE(NoDialogLeft());
    }
}

TEST_F(ErrorDlgTest, TheOwnFormIgnoresAStoredPlacement)
{
    SetCmdLineArgs({QStringLiteral("KelPos"), QStringLiteral("-xp")});
    const QString size = QStringLiteral("Size");
    {
        // A placement under the form's key, far from the centre, as a closing would leave it.
        std::unique_ptr<TfrmErrorDlg> f(CreateForm<TfrmErrorDlg>(nullptr));
        TFrmStorage* st = f->Storage();
        st->WriteIntKey(size, QStringLiteral("State"), wsNormal);
        st->WriteIntKey(size, QStringLiteral("Top"), 7);
        st->WriteIntKey(size, QStringLiteral("Left"), 9);
        st->WriteIntKey(size, QStringLiteral("Height"), 700);
        st->WriteIntKey(size, QStringLiteral("Width"), 700);
        // Proves that the placement really was stored; otherwise the test could pass simply
        // because there was nothing to ignore.
        ASSERT_EQ(st->ReadIntKey(size, QStringLiteral("Top"), -1), 7);
    }
    DialogAnswers answers;
    QPoint shownAt;
    QSize shownSize, expectedSize;
    // Position and size are taken while the form is open, because it no longer exists once
    // ShowException returns.
    answers.Form([&](TfrmErrorDlg* f) {
        shownAt = f->pos();
        shownSize = f->size();
        // The width is the form's own, so this comparison is about the height: full height less
        // the hidden details.
        expectedSize = QSize(f->width(), f->FullHeight() - f->DetailsMemo->height());
        f->btnOk->click();
    });
    TfrmErrorDlg::ShowException(Exception(QStringLiteral("Сбой")));
    ASSERT_TRUE(answers.AllAnswered());
    // Centred on the screen, with the details hidden: the stored place and size are not used.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // No window of the program asks for this dialog, so the screen is what it is centred on. With
    // a free area 1920 wide starting at 0 and a form 600 wide, the left edge would be (1920 - 600)
    // / 2 = 660.
    EXPECT_EQ(shownAt, QPoint(area.x() + (area.width() - shownSize.width()) / 2,
                              area.y() + (area.height() - shownSize.height()) / 2));
    EXPECT_NE(shownAt, QPoint(9, 7));
    EXPECT_EQ(shownSize, expectedSize);
    EXPECT_NE(shownSize.height(), 700);
    EXPECT_TRUE(NoDialogLeft());
}

TEST_F(ErrorDlgTest, EnterAndEscCloseTheOwnForm)
{
    SetCmdLineArgs({QStringLiteral("KelPos"), QStringLiteral("-xp")});
    // Return is the main key and Enter the one on the numeric pad; Qt reports them as different
    // keys, so both are tried.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
        SCOPED_TRACE(key);
        DialogAnswers answers;
        QPointer<TfrmErrorDlg> shown;
        answers.Form([&](TfrmErrorDlg* f) {
            shown = f;
            // The key goes to the memo because a text control may take such keys for itself; the
            // form must react all the same.
            QTest::keyClick(f->TextMemo, Qt::Key(key));
        });
        TfrmErrorDlg::ShowException(Exception(QStringLiteral("Сбой")));
        EXPECT_TRUE(answers.AllAnswered());
        // The form is not just hidden but already freed when ShowException returns.
        EXPECT_TRUE(shown.isNull());
    }
}

TEST_F(ErrorDlgTest, EscClosesTheMessageBoxWithOrWithoutTheSendButton)
{
    struct Case {
        const char* name;
        std::shared_ptr<std::exception> e;
    };
    // The cases differ in their buttons: OK alone, OK with the details, and both with the send
    // button. Qt picks an Esc button by itself when there is just one button, but with several it
    // depends on their roles, so each set is tried.
    const Case cases[] = {
        {"one part", Make<Exception>(QStringLiteral("Сбой"))},
        {"two parts", Make<Exception>(QStringLiteral("Сбой"), QStringLiteral("technical text"))},
        {"fatal, with Отправить", Make<Exception>(QStringLiteral("Сбой"), QStringLiteral("technical text"), true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailStandIn mail(TestEnv::tempDir());   // Esc is OK: nothing is sent
        DialogAnswers answers;
        QPointer<QMessageBox> shown;
        bool stillOpen = false;
        answers.Box([&](QMessageBox* box) {
            shown = box;
            QTest::keyClick(box, Qt::Key_Escape);
            // Lets the closing take effect before the box is looked at again; the QPointer covers
            // the case that it is deleted meanwhile.
            QCoreApplication::processEvents();
            // A box Esc leaves open is closed by OK, so that the test ends either way.
            if (shown && shown->isVisible()) {
                stillOpen = true;
                shown->button(QMessageBox::Ok)->click();
            }
        });
        TfrmErrorDlg::ShowException(*c.e);
        EXPECT_TRUE(answers.AllAnswered());
        EXPECT_FALSE(stillOpen);
        // Esc must not count as pressing the send button.
        EXPECT_FALSE(mail.Ran());
        EXPECT_TRUE(NoDialogLeft());
    }
}

TEST_F(ErrorDlgTest, NothingShownForAnEmptyTextOrASilentClose)
{
    DialogAnswers answers;
    int shown = 0;
    answers.Form([&](TfrmErrorDlg* f) { ++shown; f->close(); });
    answers.Box([&](QMessageBox* b) { ++shown; b->close(); });
    // This exception has a text and is held back because of its type; the next one is held back
    // because its text is empty.
    TfrmErrorDlg::ShowException(ECloseAppSilent(QStringLiteral("Программа обновлена")));
    TfrmErrorDlg::ShowException(Exception(QString()));
    ASSERT_TRUE(kel::test::DeliverPostedEvents());
    // The answers are meant to stay unused, so the test counts calls and does not ask AllAnswered.
    // A dialog that is not shown must not beep either.
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(beeps.isEmpty());
    EXPECT_TRUE(NoDialogLeft());
}

// ---- a warning raised by a stored procedure of a real database

TEST_F(ErrorDlgTest, ADatabaseWarningIsAWarningWithItsBeep)
{
    std::unique_ptr<TestDatabase> db = TestDatabase::createEmpty();
    {
        // The inner scope ends this transaction and attachment before the next one is opened; the
        // commit makes the new procedure visible to it.
        kel::fb::Attachment att = db->attach();
        kel::fb::Transaction ddl(att);
        // The exception comes first because the procedure refers to it. The procedure raises it
        // with a text of its own, which replaces the 'warning' given at creation.
        for (const char* sql : {"create exception EX_WARNING 'warning'",
                                "create procedure WARN as begin exception EX_WARNING 'Товар закончился!.'; end"})
            ddl.execute(QString::fromUtf8(sql));
        ddl.commit();
    }
    std::unique_ptr<EFbError> e;
    try {
        kel::fb::Attachment att = db->attach();
        kel::fb::Transaction tr(att);
        tr.execute(QStringLiteral("execute procedure WARN"));
    } catch (const kel::fb::Error& error) {
        // The low-level error is turned into the type the dialog code knows, and kept beyond the
        // handler.
        e = std::make_unique<EFbError>(error);
        DbErrorDisplayText(*e);   // what the connection's error handler does
    }
    ASSERT_TRUE(e);

    // Debug is on, yet a warning raised by the database still gets no send button. As in the table
    // above, the dot after the exclamation mark is dropped.
    const TErrorDlgView v = ErrorDlgView(*e, true, false);
    EXPECT_EQ(v.Caption, QStringLiteral("Предупреждение"));
    EXPECT_EQ(v.Text, QStringLiteral("Товар закончился!"));
    EXPECT_TRUE(v.DetailsButton);
    EXPECT_TRUE(v.Details.contains(QStringLiteral("EX_WARNING"))) << v.Details.toStdString();
    EXPECT_FALSE(v.SendButton);

    DialogAnswers answers;
    answers.Box([](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Предупреждение"));
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        box->button(QMessageBox::Ok)->click();
    });
    // The command line is still bare, so this comes up as the message box, where the icon and the
    // beep show the warning too.
    TfrmErrorDlg::ShowException(*e);
    EXPECT_TRUE(answers.AllAnswered());
    EXPECT_EQ(beeps, QList<int>{glBeepWarnFreq});
}

// ---- the scanner key

// Counts the key presses with text that reach a control.
class KeyCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Keys without text, such as Insert itself, are not counted.
        if (e->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(e)->text().isEmpty())
            ++typed;
        // Returning false lets the event go on, so the counter watches the memo without changing
        // what it does.
        return false;
    }
    int typed = 0;
};

TEST_F(ErrorDlgTest, InsertReadsThePendingScanAndDropsIt)
{
    // Removes stored scanner settings before the scanner object is created, so the test does not
    // depend on what was saved earlier.
    kel::RegStore(kel::RegFile{StorageRegFile()}).deleteKey(QStringLiteral("Software\\KEL\\POS\\AppParams\\Scanner"));
    // Any code is read, not only an EAN: a marking code's letters and signs must not type either.
    const std::pair<bool, QString> runs[] = {{true, QStringLiteral("4601234567890")},
                                             {false, QStringLiteral("4601234567890")},
                                             {true, QStringLiteral("MC-2024-0417AB")}};
    for (const auto& [insert, code] : runs) {
        SCOPED_TRACE((insert ? "Insert, " : "no Insert, ") + code.toStdString());
        kel::ScopedManualClock clock;   // the read's waits pass at once
        // The scanner comes before the form: the form's action is checked below to be among its
        // subscribers, and dmScanner has to point to this object by then.
        TdmScanner scanner;
        ASSERT_EQ(dmScanner, &scanner);
        QPointer<TfrmErrorDlg> dlg = CreateForm<TfrmErrorDlg>(nullptr);
        EXPECT_TRUE(scanner.Subscribers().contains(dlg->actScanner));
        EXPECT_EQ(dlg->actScanner->shortcut(), QKeySequence(Qt::Key_Insert));
        dlg->show();
        dlg->activateWindow();
        // Qt fires a shortcut only in the active window, so the test waits for that before
        // pressing Insert.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
        dlg->TextMemo->setFocus();
        KeyCounter counter;
        dlg->TextMemo->installEventFilter(&counter);

        // The scan is posted, not sent, so its keys lie waiting in the event queue as they would
        // behind a real scanner's Insert. The closing \r becomes the Return key; any other
        // character serves as its own key code.
        for (QChar ch : code + u'\r') {
            const int key = ch == u'\r' ? int(Qt::Key_Return) : int(ch.unicode());
            QCoreApplication::postEvent(dlg->TextMemo, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(ch)));
            QCoreApplication::postEvent(dlg->TextMemo, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch)));
        }
        // This key press is delivered at once, ahead of the posted keys, so the action can take
        // them from the queue before the memo sees them.
        if (insert)
            QTest::keyClick(dlg, Qt::Key_Insert);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Read by the action: nothing reaches the dialog. Without it every key would, and the
        // scan's Enter would close the dialog unread.
        EXPECT_EQ(counter.typed, insert ? 0 : int(code.size()) + 1);
        // Without Insert the memo gets all the keys, 13 digits and the Enter making 14, and that
        // Enter closes and frees the form.
        EXPECT_EQ(dlg.isNull(), !insert);
        QString next;
        // The scan was dropped, not kept: the scanner has no code to hand to whoever asks next.
        EXPECT_FALSE(scanner.ReadBarCode(next));
        if (dlg)
            dlg->close();
        // Frees the form while the scanner its action is subscribed to still exists; the scanner
        // is destroyed at the end of this pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ErrorDlgTest, InsertServesTheMessageBoxToo)
{
    // As in the previous test, the scanner must start without stored settings.
    kel::RegStore(kel::RegFile{StorageRegFile()}).deleteKey(QStringLiteral("Software\\KEL\\POS\\AppParams\\Scanner"));
    for (bool insert : {true, false}) {
        SCOPED_TRACE(insert ? "Insert" : "no Insert");
        kel::ScopedManualClock clock;
        TdmScanner scanner;
        DialogAnswers answers;
        bool openAfterScan = false;
        answers.Box([&](QMessageBox* box) {
            // Keys go where a user's typing would arrive; if no control in the box has the focus,
            // the box itself receives them.
            QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
            for (QChar ch : QStringLiteral("4601234567890\r")) {
                const int key = ch == u'\r' ? int(Qt::Key_Return) : int(ch.unicode());
                QCoreApplication::postEvent(focus, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(ch)));
                QCoreApplication::postEvent(focus, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch)));
            }
            // Without Insert the scan's Enter presses OK, and the box may be gone after the events
            // are processed, so it is reached through a guarded pointer from here on.
            QPointer<QMessageBox> alive(box);
            if (insert)
                QTest::keyClick(box, Qt::Key_Insert);
            QCoreApplication::processEvents();
            // The scan's Enter would press OK: read by the action, it leaves the box open.
            openAfterScan = alive && alive->isVisible();
            // Only a box that survived the scan is closed here; pressing OK lets ShowException
            // return.
            if (alive)
                alive->button(QMessageBox::Ok)->click();
        });
        TfrmErrorDlg::ShowException(Exception(QStringLiteral("Сбой")));
        EXPECT_TRUE(answers.AllAnswered());
        EXPECT_EQ(openAfterScan, insert);
        EXPECT_TRUE(NoDialogLeft());
    }
}

// Errors and warnings, in the message box and in the program's own form, stand centred over the
// window that asked (not at the screen's centre), and the message box is wide enough for its
// whole caption, also for a short text.
TEST_F(ErrorDlgTest, TheDialogStandsOverTheWindowThatAskedWithItsWholeCaption)
{
    // The display name belongs to the whole application, so it is saved here and put back at the
    // end. Qt can add it to the captions of top-level windows, which makes them longer.
    const QString program = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zorvel Касса"));
    QWidget asking;
    asking.setWindowTitle(QStringLiteral("Касса"));
    asking.setGeometry(20, 30, 560, 420);
    asking.show();
    asking.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&asking));
    const QPoint centre = asking.frameGeometry().center();
    // The window must stand clearly away from the screen's centre, or a dialog centred on the
    // screen would pass as well. Without its frame the window's centre is near 20 + 560 / 2 = 300
    // and 30 + 420 / 2 = 240.
    ASSERT_GT((QGuiApplication::primaryScreen()->availableGeometry().center() - centre).manhattanLength(), 100);
    struct Case {
        const char* name;
        std::shared_ptr<std::exception> e;
        bool ownForm;
    };
    const Case cases[] = {
        {"error box", Make<EUserError>(QStringLiteral("Пустой чек")), false},
        {"warning box", Make<EWarning>(QStringLiteral("Нет цены")), false},
        {"error form", Make<EUserError>(QStringLiteral("Пустой чек")), true},
        {"warning form", Make<EWarning>(QStringLiteral("Нет цены")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetCmdLineArgs(c.ownForm ? QStringList{QStringLiteral("KelPos"), QStringLiteral("-xp")}
                                 : QStringList{QStringLiteral("KelPos")});
        DialogAnswers answers;
        QRect shown;
        QString caption;
        // Shared by both kinds of dialog; frame and caption are read while the dialog is still
        // open.
        const auto seen = [&](QWidget* d) {
            shown = d->frameGeometry();
            caption = d->windowTitle();
        };
        if (c.ownForm)
            answers.Form([&](TfrmErrorDlg* f) {
                seen(f);
                f->btnOk->click();
            });
        else
            answers.Box([&](QMessageBox* box) {
                seen(box);
                box->button(QMessageBox::Ok)->click();
            });
        TfrmErrorDlg::ShowException(*c.e);
        ASSERT_TRUE(answers.AllAnswered());
        // A difference of two pixels in total is allowed, since halving odd widths and heights
        // rounds and can shift the centre by a pixel on each axis.
        EXPECT_LE((shown.center() - centre).manhattanLength(), 2)
            << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        // Short texts are used on purpose: a box sized by its text alone could be narrower than
        // its caption needs.
        EXPECT_GE(shown.width(), kel::test::captionNeed(caption)) << caption.toStdString();
        EXPECT_TRUE(NoDialogLeft());
    }
    QGuiApplication::setApplicationDisplayName(program);
}

} // namespace
