// The manual barcode dialog: the code cleaned of blanks and control characters, the length
// label, the clipboard and drop guards with their two ways round ("develop", TAG_MANUAL_INPUT),
// and the dialog listed by the scan bus while it is open.
#include "goods/BarCodeDlg.h"

#include "../foundation/db/EmbeddedConnect.h"
#include "DialogDriver.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "foundation/CommandLine.h"
#include "foundation/logon/ParamDM.h"
#include "scanbus/ScanBusClient.h"
#include "scanbus/ScanBusServer.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string_view>
#include <ostream>

namespace kel::pos::test {
namespace {

// Characters with codes up to U+0020 are dropped wherever they stand, including the GS separators
// inside a marking code. Everything above is kept, even the no-break space U+00A0.
TEST(CleanBarCode, RemovesEverythingUpToTheBlank)
{
    struct Case {
        // A view carries its length, which the case with an embedded NUL needs: its 10 characters
        // include \0 in the middle, where a plain C string would end after "12".
        std::u16string_view in;
        std::u16string_view out;
    };
    const Case cases[] = {
        {u"4601234567890", u"4601234567890"},
        {u" 46012 34567\t890 ", u"4601234567890"},
        {u"\u001d0104601234567890215abc\u001d93dGVz", u"0104601234567890215abc93dGVz"},   // GS separators
        {std::u16string_view(u"\r\n12\0 3\u001f4\u0020", 10), u"1234"},
        {u"Штрих код", u"Штрихкод"},
        {u"a\u00A0b", u"a\u00A0b"},   // above the blank: kept
        {u"!~", u"!~"},
        {u"   \t ", u""},
        {u"", u""},
    };
    for (const Case& c : cases) {
        // The size is passed explicitly for the same reason: without it fromUtf16 would stop at
        // the first NUL.
        const QString in = QString::fromUtf16(c.in.data(), qsizetype(c.in.size()));
        SCOPED_TRACE(in.toStdString());
        EXPECT_EQ(CleanBarCode(in), QString::fromUtf16(c.out.data(), qsizetype(c.out.size())));
    }
}

class BarCodeDlgTest : public ::testing::Test {
protected:
    // The command line is shared by the process. A bare program name means no "develop" switch, so
    // each test starts without it, and the reset afterwards undoes the test that sets it.
    void SetUp() override { SetCmdLineArgs({QStringLiteral("KelPos")}); }
    void TearDown() override { SetCmdLineArgs({QStringLiteral("KelPos")}); }

    struct Result {
        bool ok = false;
        QString code;
    };
    // Opens the dialog, runs the steps on it, then closes it with OK (or Cancel).
    Result Run(std::function<void(TfrmBarCodeDlg*)> steps, bool ok = true)
    {
        Result r;
        // A marker that tells whether Exec wrote to its argument: after a cancelled or empty entry
        // it must still be there.
        r.code = QStringLiteral("unchanged");
        QPointer<TfrmBarCodeDlg> seen;
        // The steps are registered before Exec, which returns only after the dialog has closed;
        // the click that closes it therefore has to come from inside them.
        OnDialog<TfrmBarCodeDlg>([&, steps, ok](TfrmBarCodeDlg* d) {
            seen = d;
            steps(d);
            (ok ? d->btnOk : d->btnCancel)->click();
        });
        r.ok = TfrmBarCodeDlg::Exec(r.code);
        // A QPointer turns null when its object is destroyed, so this proves the dialog is gone by
        // the time Exec returns.
        EXPECT_TRUE(seen.isNull()) << "the dialog is freed";
        return r;
    }
};

TEST_F(BarCodeDlgTest, TypedCodesComeBackCleaned)
{
    struct Case {
        const char* typed;
        bool ok;
        const char* code;
        bool cancel;
    };
    // OK on a code with nothing left after cleaning ends like Cancel: Exec returns false and the
    // caller's string keeps its value.
    const Case cases[] = {
        {"4601234567890", true, "4601234567890", false},
        {" 4601 2345\t67890 ", true, "4601234567890", false},
        {"     ", false, "unchanged", false},
        {"", false, "unchanged", false},
        {"4601234567890", false, "unchanged", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const Result r = Run([&](TfrmBarCodeDlg* d) { QTest::keyClicks(d->edBarCode, QString::fromLatin1(c.typed)); },
                             !c.cancel);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.code, QString::fromLatin1(c.code));
    }
}

// Plain Enter after the code confirms the entry (Ctrl+Enter is not needed).
TEST_F(BarCodeDlgTest, EnterAfterTheCodeConfirms)
{
    // The main Return key and the keypad's Enter are different key codes in Qt, and the second
    // comes with KeypadModifier; both have to confirm.
    for (const auto& [key, mods] : {std::pair{Qt::Key_Return, Qt::KeyboardModifiers(Qt::NoModifier)},
                                    std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
        QString code;
        // The init captures copy the two values, because C++17 does not let a lambda capture
        // structured bindings directly.
        OnDialog<TfrmBarCodeDlg>([key = key, mods = mods](TfrmBarCodeDlg* d) {
            // The keys go to whatever widget has the focus, and QApplication::focusWidget() is
            // null until a window of the program is active. Not naming the box also checks that it
            // gets the focus by itself.
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("4601234567890"));
            QTest::keyClick(QApplication::focusWidget(), key, mods);
            // If Enter did not close the dialog, Cancel does, so the test fails on Exec's result
            // instead of hanging.
            if (QPointer<TfrmBarCodeDlg> alive = d; alive && alive->isVisible())
                alive->btnCancel->click();
        });
        EXPECT_TRUE(TfrmBarCodeDlg::Exec(code));
        EXPECT_EQ(code, QStringLiteral("4601234567890"));
    }
}

TEST_F(BarCodeDlgTest, LayoutAndLengthLabel)
{
    Run([](TfrmBarCodeDlg* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Ручной ввод штрих-кода"));
        EXPECT_EQ(d->lbBarCode->text(), QStringLiteral("Штрих-код"));
        EXPECT_EQ(d->lbLength->text(), QStringLiteral("0"));
        EXPECT_TRUE(d->btnOk->isDefault());
        // QFontInfo gives the pixel size of the font really used; QFont::pixelSize() would be -1
        // for a font set in points.
        EXPECT_GT(QFontInfo(d->edBarCode->font()).pixelSize(), QFontInfo(d->lbBarCode->font()).pixelSize());
        // The focus may arrive only after some events have been handled, hence the wait of up to
        // two seconds.
        EXPECT_TRUE(QTest::qWaitFor([d] { return QApplication::focusWidget() == d->edBarCode; }, 2000));
        QTest::keyClicks(d->edBarCode, QStringLiteral("12 45"));
        // The label counts the text as typed, blank included: "12 45" is 5, although the cleaned
        // code would have 4 characters.
        EXPECT_EQ(d->lbLength->text(), QStringLiteral("5"));
        QTest::keyClick(d->edBarCode, Qt::Key_Backspace);
        EXPECT_EQ(d->lbLength->text(), QStringLiteral("4"));
        // Clearing from code has to update the label too, not only key presses.
        d->edBarCode->clear();
        EXPECT_EQ(d->lbLength->text(), QStringLiteral("0"));
    }, false);
}

// What the box holds after a paste with Ctrl+V and after a dropped text, and what the
// clipboard held while the dialog was open.
struct GuardSeen {
    // Read from inside the open dialog, so it shows whether the dialog emptied the clipboard or
    // left it alone.
    QString clipboard;
    QString afterPaste;
    bool dropAccepted = false;
    QString afterDrop;
};

// Runs as a step inside the open dialog and tries both ways in for copied text. It only records
// what happened, so the same probe serves the tests that forbid the paste and those that allow it.
GuardSeen Probe(TfrmBarCodeDlg* d)
{
    GuardSeen s;
    s.clipboard = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    d->edBarCode->setFocus();
    QTest::keyClick(d->edBarCode, Qt::Key_V, Qt::ControlModifier);
    s.afterPaste = d->edBarCode->text();
    // Emptied so that afterDrop holds the dropped text alone, without what the paste may have
    // left.
    d->edBarCode->clear();

    QMimeData mime;
    mime.setText(QStringLiteral("0104601234567890215DROP"));
    const QPoint at = d->edBarCode->rect().center();
    // The drop is played with hand-made events, the drag entering first as in a real one.
    // sendEvent delivers them before it returns, so the acceptance can be read straight away and
    // the mime data on the stack lives long enough.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(d->edBarCode, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(d->edBarCode, &drop);
    s.dropAccepted = drop.isAccepted();
    s.afterDrop = d->edBarCode->text();
    return s;
}

TEST_F(BarCodeDlgTest, WithoutPermissionNothingCopiedReachesTheBox)
{
    const QString copied = QStringLiteral("0104601234567890215abcdef");
    QGuiApplication::clipboard()->setText(copied);
    // On platforms such as X11 the mouse selection is a second clipboard, pasted with the middle
    // button, so it has to be filled and found empty as well.
    if (QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(copied, QClipboard::Selection);
    GuardSeen s;
    Run([&](TfrmBarCodeDlg* d) { s = Probe(d); }, false);
    EXPECT_EQ(s.clipboard, QString());
    EXPECT_EQ(s.afterPaste, QString());
    EXPECT_FALSE(s.dropAccepted);
    EXPECT_EQ(s.afterDrop, QString());
    if (QGuiApplication::clipboard()->supportsSelection()) {
        // Checked after the dialog has closed: the copied text is not put back into the selection.
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), QString());
    }
}

TEST_F(BarCodeDlgTest, DevelopSwitchLetsPasteAndDrop)
{
    // Replaces the bare command line from SetUp before the dialog opens. The switch is enough by
    // itself; this test creates no TglParams.
    SetCmdLineArgs({QStringLiteral("KelPos"), QStringLiteral("-develop")});
    const QString copied = QStringLiteral("0104601234567890215abcdef");
    QGuiApplication::clipboard()->setText(copied);
    GuardSeen s;
    Run([&](TfrmBarCodeDlg* d) { s = Probe(d); }, false);
    EXPECT_EQ(s.clipboard, copied);
    EXPECT_EQ(s.afterPaste, copied);
    EXPECT_TRUE(s.dropAccepted);
    EXPECT_EQ(s.afterDrop, QStringLiteral("0104601234567890215DROP"));
}

// The organisation's switch read from the logon parameters.
class BarCodeDlgParamsTest : public BarCodeDlgTest {
protected:
    void SetUp() override
    {
        // Runs first so that the "develop" switch is off and the organisation's setting alone
        // decides.
        BarCodeDlgTest::SetUp();
        db = kel::test::TestDatabase::create(
            {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("12-pos-logon")});
        owner = std::make_unique<QObject>();
        OpenEmbeddedConnect(owner.get(), db->path());
    }
    void TearDown() override
    {
        // The owner goes before the database, so the objects parented to it are destroyed while
        // the database still exists.
        owner.reset();
        db.reset();
        BarCodeDlgTest::TearDown();
    }
    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
};

TEST_F(BarCodeDlgParamsTest, OrganisationSwitchDecides)
{
    for (int on : {1, 0}) {
        SCOPED_TRACE(on);
        // Written before TglParams is created, so the new object cannot be holding the previous
        // round's value.
        db->execute(QStringLiteral("update ORGANIZATION set TAG_MANUAL_INPUT = ?"), {on});
        auto* params = new TglParams(owner.get());
        // Creating the object also makes it the global glParams.
        ASSERT_EQ(glParams, params);
        ASSERT_EQ(params->TAG_MANUAL_INPUT(), on == 1);
        const QString copied = QStringLiteral("0104601234567890215abcdef");
        // Filled again in each round, so the second does not depend on what the first dialog left
        // there.
        QGuiApplication::clipboard()->setText(copied);
        GuardSeen s;
        Run([&](TfrmBarCodeDlg* d) { s = Probe(d); }, false);
        EXPECT_EQ(s.clipboard, on ? copied : QString());
        EXPECT_EQ(s.afterPaste, on ? copied : QString());
        EXPECT_EQ(s.dropAccepted, on == 1);
        // Deleted within the loop, so the next round starts with a new object that has to become
        // glParams itself.
        delete params;
    }
}

TEST_F(BarCodeDlgTest, TheScanBusListsTheOpenDialog)
{
    static int run = 0;
    // The counter gives each repetition within the process its own folder; removing it clears what
    // an earlier process may have left under the same name.
    const QString folder = QDir(kel::test::TestEnv::tempDir()).filePath(QStringLiteral("barcode-bus-%1").arg(++run));
    QDir(folder).removeRecursively();
    kel::ScanBusServer server(QStringLiteral("TfrmPosMain"), {}, nullptr, folder);
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    const QString caption = QStringLiteral("Ручной ввод штрих-кода");
    std::optional<kel::ScanBusWindow> whileOpen;
    // The lookup has to happen in a step, while Exec is still running; the result is carried out
    // in whileOpen and checked afterwards.
    Run([&](TfrmBarCodeDlg*) {
        kel::ScanBusClient client(folder);
        whileOpen = client.findWindow(QStringLiteral("TfrmBarCodeDlg"), caption);
    }, false);
    ASSERT_TRUE(whileOpen.has_value());
    EXPECT_EQ(whileOpen->windowClass, QStringLiteral("TfrmBarCodeDlg"));
    // A new client on the same folder, with the server still listening: the entry has gone because
    // the dialog closed, not because the bus stopped.
    kel::ScanBusClient client(folder);
    EXPECT_FALSE(client.findWindow(QStringLiteral("TfrmBarCodeDlg"), caption).has_value());
}

} // namespace
} // namespace kel::pos::test
