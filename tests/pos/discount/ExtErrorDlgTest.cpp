/*
 * Fills the error dialog with an exception, a title, a button set and a support text, then checks
 * what the user would see and hear. Most tests call Fill and show on a dialog they own and pump
 * the event queue by hand, so nothing blocks. The last test goes through the static functions,
 * which return only after a button is pressed, so a timer has to be armed before each call to do
 * the clicking. Beeps are caught by a handler for the length of a test.
 */
#include "discount/ExtErrorDlg.h"

#include "foundation/KelExcept.h"
#include "foundation/db/MixFuncSys.h"

#include <QApplication>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace kel::pos;

namespace {

// Collects the frequency of each beep and drops its second argument. The handler captures this, so
// the destructor must take it away before the object is gone.
struct Beeps {
    QList<int> freq;
    Beeps() { SetBeepHandler([this](int f, int) { freq << f; }); }
    ~Beeps() { SetBeepHandler({}); }
};

TEST(ExtErrorDlg, ButtonSets_FocusAndRetrySentence)
{
    // The names in shown follow the order of the loop that gathers them (OK, Retry, Cancel,
    // Offline), not the order of the flags in set: mbCancel with mbRetry gives btnRetry,
    // btnCancel.
    struct Case { TExtDlgButtons set; QStringList shown; const char* focus; bool retry; };
    const Case cases[] = {
        {mbOK, {"btnOK"}, "btnOK", false},
        {TExtDlgButtons(mbCancel) | mbRetry, {"btnRetry", "btnCancel"}, "btnCancel", true},
        {TExtDlgButtons(mbOK) | mbCancel | mbRetry | mbIgnore, {"btnOK", "btnRetry", "btnCancel", "btnOffline"}, "btnCancel", true},
        {TExtDlgButtons(mbOK) | mbIgnore, {"btnOK", "btnOffline"}, "btnOK", false},
    };
    for (const Case& c : cases) {
        // New for each case, so freq holds the beep of this dialog alone.
        Beeps beeps;
        TfrmExtErrorDlg dlg;
        Exception e(QStringLiteral("HTTP 500"));
        AddDisplayMessage(e, QStringLiteral("Сервер SailPlay не отвечает"));
        dlg.Fill(e, QStringLiteral("SailPlay"), c.set, QStringLiteral("8-800-000-00-00"));
        dlg.show();
        // Showing and focusing finish in the event queue; without this focusWidget could still be
        // null.
        QApplication::processEvents();
        QStringList shown;
        for (QPushButton* b : {dlg.btnOK, dlg.btnRetry, dlg.btnCancel, dlg.btnOffline})
            if (b->isVisible())
                shown << b->objectName();
        EXPECT_EQ(shown, c.shown);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(c.focus));
        // The retry question is expected only when mbRetry is in the set. QPlainTextEdit returns
        // its line breaks as \n, hence the replacement before comparing.
        const QString text = QStringLiteral("Сервер SailPlay не отвечает")
                             + (c.retry ? QStringLiteral("\r\nПопробовать еще раз?") : QString());
        EXPECT_EQ(dlg.ErrText->toPlainText(), QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("SailPlay"));
        EXPECT_EQ(dlg.gbSupport->title(), QStringLiteral("Служба поддержки SailPlay"));
        EXPECT_EQ(beeps.freq, QList<int>{glBeepErrFreq});
        dlg.close();
    }
}

TEST(ExtErrorDlg, NoSupportText_NoSupportBox_ShorterWindow_WarningBeep)
{
    Beeps beeps;
    TfrmExtErrorDlg with;
    with.Fill(EWarning(QStringLiteral("Карта заблокирована")), QStringLiteral("MAXMA"), mbOK, QStringLiteral("support@maxma"));
    TfrmExtErrorDlg without;
    without.Fill(EWarning(QStringLiteral("Карта заблокирована")), QStringLiteral("MAXMA"), mbOK, QString());
    with.show();
    without.show();
    QApplication::processEvents();
    EXPECT_TRUE(with.gbSupport->isVisible());
    EXPECT_FALSE(without.gbSupport->isVisible());
    // The two dialogs differ in the support text alone, so the height lost must be exactly that of
    // the hidden box.
    EXPECT_EQ(with.height() - without.height(), with.gbSupport->height());
    EXPECT_TRUE(without.Warning());
    EXPECT_EQ(beeps.freq, (QList<int>{glBeepWarnFreq, glBeepWarnFreq}));
    // Centred on its screen.
    const QPoint centre = without.screen()->availableGeometry().center();
    // geometry() leaves out the window frame, so the centre may be off by part of the title bar;
    // 40 pixels allow for it.
    EXPECT_LE(std::abs(without.geometry().center().x() - centre.x()), 40);
    EXPECT_LE(std::abs(without.geometry().center().y() - centre.y()), 40);
    // The OK button sits inside the shorter window.
    EXPECT_LE(without.btnOK->geometry().bottom(), without.height());
}

TEST(ExtErrorDlg, LongText_GetsScrollBar_ShortTextNone)
{
    TfrmExtErrorDlg shortDlg;
    shortDlg.Fill(Exception(QStringLiteral("Коротко")), QStringLiteral("X"), mbOK, QStringLiteral("Телефон"));
    QStringList many;
    for (int i = 0; i < 30; ++i)
        many << QStringLiteral("Строка %1").arg(i);
    TfrmExtErrorDlg longDlg;
    longDlg.Fill(Exception(many.join(QStringLiteral("\r\n"))), QStringLiteral("X"), mbOK, many.join(u'\n'));
    shortDlg.show();
    longDlg.show();
    QApplication::processEvents();
    EXPECT_EQ(shortDlg.ErrText->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(shortDlg.SupportText->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(longDlg.ErrText->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(longDlg.SupportText->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

// Clicks the named button of the next shown dialog.
void ClickLater(const char* button)
{
    // The timer fires inside the event loop of the dialog opened next. While no such dialog is
    // visible, the function arms itself again every 50 ms.
    QTimer::singleShot(50, [button] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<TfrmExtErrorDlg*>(w); d && d->isVisible()) {
                // The button is found by its object name, which must exist, as the result is
                // passed straight on.
                QTest::mouseClick(d->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
                return;
            }
        ClickLater(button);
    });
}

TEST(ExtErrorDlg, ShowAskRetry_RetryTrue_CancelFalse_ShowReturnsIgnore)
{
    const Exception e(QStringLiteral("Нет связи"));
    ClickLater("btnRetry");
    EXPECT_TRUE(TfrmExtErrorDlg::ShowAskRetry(e, QStringLiteral("Olekstra"), QString()));
    ClickLater("btnCancel");
    EXPECT_FALSE(TfrmExtErrorDlg::ShowAskRetry(e, QStringLiteral("Olekstra"), QString()));
    ClickLater("btnOffline");
    EXPECT_EQ(TfrmExtErrorDlg::Show(e, QStringLiteral("Olekstra"), TExtDlgButtons(mbOK) | mbIgnore, QString()), mrIgnore);
    ClickLater("btnOK");
    TfrmExtErrorDlg::ShowError(e, QStringLiteral("Olekstra"), QString());
    // Every dialog was freed.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<TfrmExtErrorDlg*>(w), nullptr);
}

} // namespace
