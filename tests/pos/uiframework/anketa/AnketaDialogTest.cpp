// The record-edit dialog over a query of an embedded database: the mode from the dataset's
// state, view mode with and without read-only fields, Cancel cancelling the edit and the cached
// updates, a refused post keeping the dialog open, and the focus rules of each mode.
#include "AnketaFixture.h"
#include "ModalDriver.h"

#include "foundation/db/IBCQuery.h"

#include "DbFixture.h"
#include "Isql.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <exception>

namespace kel::pos::test {
namespace {

class AnketaDialogTest : public DbFixture {
protected:
    QStringList Areas() const override
    {
        return {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("23-pos-anketa")};
    }
    void SetUp() override
    {
        DbFixture::SetUp();
        qr = query<TIBCQuery>(QStringLiteral("qrCards"),
                              QStringLiteral("select ID, NAME, PHONE, DISCOUNT, ISSUED from ANKETA_CARD order by ID"));
        qr->SetUpdatingTable(QStringLiteral("ANKETA_CARD"));
        qr->SetKeyFields(QStringLiteral("ID"));
        qr->Options().SetEmptyStrToNull = true;
        SetDataErrorHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                errors << QString::fromUtf8(ex.what());
            }
        });
    }
    void TearDown() override
    {
        SetDataErrorHandler({});
        DbFixture::TearDown();
    }
    static void Type(QWidget* w, const QString& text)
    {
        w->setFocus();
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->selectAll();
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_X, QString(ch), Qt::NoModifier);
    }
    // The focused control once the dialog is active.
    // Cached updates on; the first card renamed "Сидорова" and kept in the cache.
    void CacheAChangeOfTheFirstCard()
    {
        qr->SetCachedUpdates(true);
        qr->Open();
        qr->Edit();
        qr->FBN(u"NAME")->SetAsString(QStringLiteral("Сидорова"));
        qr->Post();
    }
    static QWidget* ActiveFocus(TfrmCard* d)
    {
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        QApplication::processEvents();
        return QApplication::focusWidget();
    }
    // Read by isql once the program's connection is closed (an embedded database has one user).
    QStringList Stored(int id)
    {
        con->Connect->Close();
        return kel::test::isqlRowsUtf8(db->path(), QStringLiteral("select NAME || '|' || coalesce(DISCOUNT, '') "
                                                                  "from ANKETA_CARD where ID = %1").arg(id));
    }

    AnketaSettings settings;
    TIBCQuery* qr = nullptr;
    QStringList errors;
};

TEST_F(AnketaDialogTest, WithoutADatasetViewModeOkConfirms)
{
    TfrmCard f;
    f.Props->BrowseReadOnly = false;
    WhenShown<TfrmCard>([](TfrmCard* d) {
        EXPECT_EQ(d->Mode(), dsBrowse);
        EXPECT_EQ(d->DS(), nullptr);
        EXPECT_TRUE(d->btnOk->isEnabled());
        d->btnOk->click();
    });
    EXPECT_TRUE(f.Exec());

    // With the default read-only view, OK is off and Esc answers false; nothing to cancel.
    TfrmCard g;
    WhenShown<TfrmCard>([](TfrmCard* d) {
        EXPECT_FALSE(d->btnOk->isEnabled());
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_FALSE(g.Exec());
}

TEST_F(AnketaDialogTest, ViewModeReadOnlyOrEditableByBrowseReadOnly)
{
    qr->Open();
    for (const bool browseReadOnly : {true, false}) {
        SCOPED_TRACE(browseReadOnly);
        TfrmCard f;
        f.Props->BrowseReadOnly = browseReadOnly;
        // A tool bar in the panel keeps working in view mode.
        auto* bar = new QToolBar(f.CPanel);
        QAction* toggle = bar->addAction(QStringLiteral("Скрыть пустые"));
        toggle->setCheckable(true);
        auto* toggleButton = qobject_cast<QToolButton*>(bar->widgetForAction(toggle));
        int updates = 0;
        f.Props->OnUpdate = [&updates](TfrmAnketaDb* sender) {
            ++updates;
            EXPECT_EQ(sender->Mode(), dsBrowse);
        };
        WhenShown<TfrmCard>([&](TfrmCard* d) {
            EXPECT_EQ(d->edName->text(), QStringLiteral("Иванова"));
            EXPECT_EQ(d->edName->isReadOnly(), browseReadOnly);
            EXPECT_EQ(d->edDiscount->isReadOnly(), browseReadOnly);   // inside the group box
            EXPECT_EQ(d->btnOk->isEnabled(), !browseReadOnly);
            EXPECT_FALSE(IsReadOnly(toggleButton));
            EXPECT_EQ(ActiveFocus(d), static_cast<QWidget*>(d->btnCancel));
            d->btnCancel->click();
        });
        EXPECT_FALSE(f.Exec(qr));
        EXPECT_EQ(updates, 1);
        EXPECT_EQ(qr->State(), dsBrowse);
    }
}

TEST_F(AnketaDialogTest, CancelInEditCancelsTheEditAndTheCachedUpdates)
{
    // A change already in the cache (first card), then the dialog over the second.
    CacheAChangeOfTheFirstCard();
    ASSERT_TRUE(qr->UpdatesPending());
    qr->Next();
    qr->Edit();
    TfrmCard f;
    WhenShown<TfrmCard>([](TfrmCard* d) {
        EXPECT_EQ(d->Mode(), dsEdit);
        EXPECT_TRUE(d->btnOk->isEnabled());
        Type(d->edName, QStringLiteral("Петренко"));
        d->btnCancel->click();
    });
    EXPECT_FALSE(f.Exec(qr));
    EXPECT_EQ(qr->State(), dsBrowse);
    EXPECT_FALSE(qr->UpdatesPending());
    EXPECT_EQ(qr->FBN(u"NAME")->AsString(), QStringLiteral("Петров"));
    qr->First();
    EXPECT_EQ(qr->FBN(u"NAME")->AsString(), QStringLiteral("Иванова"));
    EXPECT_EQ(Stored(1), QStringList{QStringLiteral("Иванова|5")});
    EXPECT_EQ(Stored(2), QStringList{QStringLiteral("Петров|10")});
}

// Showing a record (view mode) and a later call without a dataset cancel nothing: the caller's
// cached changes stay pending.
TEST_F(AnketaDialogTest, ViewingARecordOrACallWithoutADatasetKeepsPendingCachedUpdates)
{
    CacheAChangeOfTheFirstCard();
    ASSERT_TRUE(qr->UpdatesPending());
    TfrmCard f;
    WhenShown<TfrmCard>([](TfrmCard* d) {
        EXPECT_EQ(d->Mode(), dsBrowse);
        d->btnCancel->click();
    });
    EXPECT_FALSE(f.Exec(qr));
    EXPECT_TRUE(qr->UpdatesPending());
    // The same dialog again without a dataset: the source bound before is not cancelled.
    qr->Next();
    qr->Edit();
    qr->FBN(u"NAME")->SetAsString(QStringLiteral("Петренко"));
    WhenShown<TfrmCard>([](TfrmCard* d) { d->btnCancel->click(); });
    EXPECT_FALSE(f.Exec(nullptr));
    EXPECT_EQ(qr->State(), dsEdit);
    qr->Post();
    EXPECT_TRUE(qr->UpdatesPending());
    qr->First();
    EXPECT_EQ(qr->FBN(u"NAME")->AsString(), QStringLiteral("Сидорова"));
    qr->CancelUpdates();
}

TEST_F(AnketaDialogTest, ARefusedPostKeepsTheDialogOpen)
{
    struct Case {
        const char* what;
        std::function<QWidget*(TfrmCard*)> editor;
        QString bad;
        QString good;
        const char* errorPart;
    };
    const Case cases[] = {
        {"a database constraint", [](TfrmCard* d) -> QWidget* { return d->edDiscount; }, QStringLiteral("150"),
         QStringLiteral("50"), "check"},
        {"a required field", [](TfrmCard* d) -> QWidget* { return d->edName; }, QString(),
         QStringLiteral("Смирнова"), "NAME"},
    };
    qr->Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        qr->First();
        qr->Edit();
        TfrmCard f;
        bool stayedOpen = false;
        WhenShown<TfrmCard>([&](TfrmCard* d) {
            QWidget* ed = c.editor(d);
            static_cast<QLineEdit*>(ed)->selectAll();
            if (c.bad.isEmpty())
                QTest::keyClick(ed, Qt::Key_Delete);
            else
                Type(ed, c.bad);
            d->btnOk->click();
            stayedOpen = d->isVisible() && d->ModalResult() == mrNone;
            EXPECT_EQ(qr->State(), dsEdit);
            Type(ed, c.good);
            d->btnOk->click();
        });
        EXPECT_TRUE(f.Exec(qr));
        EXPECT_TRUE(stayedOpen);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].contains(QLatin1String(c.errorPart), Qt::CaseInsensitive)) << errors[0].toStdString();
    }
    EXPECT_EQ(Stored(1), QStringList{QStringLiteral("Смирнова|50")});
}

TEST_F(AnketaDialogTest, OkInInsertModePostsTheNewRecord)
{
    qr->Open();
    qr->Insert();
    qr->FBN(u"ID")->SetAsInteger(3);   // the caller gives the key
    TfrmCard f;
    WhenShown<TfrmCard>([](TfrmCard* d) {
        EXPECT_EQ(d->Mode(), dsInsert);
        EXPECT_TRUE(d->btnOk->isEnabled());
        Type(d->edName, QStringLiteral("Кузнецова"));
        Type(d->edDiscount, QStringLiteral("7"));
        d->btnOk->click();
    });
    EXPECT_TRUE(f.Exec(qr));
    EXPECT_EQ(qr->State(), dsBrowse);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(Stored(3), QStringList{QStringLiteral("Кузнецова|7")});
}

TEST_F(AnketaDialogTest, OnUpdateMakesAFieldEditableOnlyInInsertMode)
{
    qr->Open();
    for (const TDataSetState state : {dsEdit, dsInsert}) {
        SCOPED_TRACE(int(state));
        state == dsEdit ? qr->Edit() : qr->Insert();
        TfrmCard f;
        f.Props->OnUpdate = [&f](TfrmAnketaDb* sender) {
            sender->SetEditable(f.edName, sender->Mode() == dsInsert, true);
        };
        WhenShown<TfrmCard>([state](TfrmCard* d) {
            EXPECT_EQ(d->edName->isReadOnly(), state == dsEdit);
            EXPECT_EQ(d->edName->focusPolicy() == Qt::NoFocus, state == dsEdit);
            EXPECT_FALSE(d->edPhone->isReadOnly());
            d->btnCancel->click();
        });
        EXPECT_FALSE(f.Exec(qr));
    }
}

TEST_F(AnketaDialogTest, FocusRulesPerMode)
{
    qr->Open();
    struct Case {
        const char* what;
        TDataSetState state;
        const char* gridField;
        TCardOptions options;
        bool insertControl;
        const char* focused;   // object name
    };
    const Case cases[] = {
        {"edit from a grid column", dsEdit, "PHONE", {}, false, "edPhone"},
        {"edit from a lookup-less column inside a group", dsEdit, "ISSUED", {}, false, "deIssued"},
        {"edit: the designed active control wins", dsEdit, "PHONE", {.discountActive = true}, false, "edDiscount"},
        {"edit from a column without an editor: Cancel", dsEdit, "ID", {}, false, "btnCancel"},
        {"insert: the designed active control wins", dsInsert, nullptr, {.discountActive = true}, true, "edDiscount"},
        {"insert: the insert control", dsInsert, nullptr, {}, true, "edPhone"},
        {"view: Cancel", dsBrowse, "PHONE", {}, true, "btnCancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.state == dsEdit)
            qr->Edit();
        else if (c.state == dsInsert)
            qr->Insert();
        TfrmCard f(c.options);
        QAction insertAction;
        int inserts = 0;
        QObject::connect(&insertAction, &QAction::triggered, [&inserts] { ++inserts; });
        f.SetInsertAction(&insertAction);
        if (c.insertControl)
            f.SetInsertControl(f.edPhone);
        QString focused;
        TField* left = reinterpret_cast<TField*>(1);
        WhenShown<TfrmCard>([&](TfrmCard* d) {
            QWidget* w = ActiveFocus(d);
            focused = w ? w->objectName() : QString();
            left = d->GridField();
            d->btnCancel->click();
        });
        f.Exec(qr, c.gridField ? qr->FBN(QString::fromLatin1(c.gridField)) : nullptr);
        EXPECT_EQ(focused, QString::fromLatin1(c.focused));
        EXPECT_EQ(left, nullptr);   // the grid field serves the first activation only
        EXPECT_EQ(inserts, c.state == dsInsert ? 1 : 0);
        EXPECT_EQ(qr->State(), dsBrowse);
    }
}

TEST_F(AnketaDialogTest, FocusRulesAgainWhenTheDialogIsActiveAgain)
{
    // Coming back from a message box of the program is an activation of its own: the designed
    // active control takes the focus again; the grid field served the first one only. A
    // drop-down is no other window.
    qr->Open();
    struct Case {
        const char* what;
        TCardOptions options;
        const char* first;   // focused at the first activation
        const char* again;   // focused after the message box
    };
    const Case cases[] = {
        {"the designed active control", {.discountActive = true}, "edDiscount", "edDiscount"},
        {"the grid field, once", {}, "edPhone", "edName"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qr->Edit();
        TfrmCard f(c.options);
        QString first, afterMenu, again;
        WhenShown<TfrmCard>([&](TfrmCard* d) {
            QWidget* w = ActiveFocus(d);
            first = w ? w->objectName() : QString();
            d->edName->setFocus();
            // A drop-down (a pop-up menu here) coming and going leaves the focus where it was.
            QMenu menu(d);
            menu.addAction(QStringLiteral("Очистить"));
            WhenShown<QMenu>([](QMenu* m) { m->close(); });
            menu.exec(d->edName->mapToGlobal(QPoint(0, 0)));
            d->activateWindow();
            w = ActiveFocus(d);
            afterMenu = w ? w->objectName() : QString();
            WhenShown<QMessageBox>([](QMessageBox* m) { m->done(QMessageBox::Ok); });
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Карта"), QStringLiteral("Проверьте телефон"),
                            QMessageBox::Ok, d);
            box.exec();
            d->activateWindow();   // the desktop gives the activation back to the dialog
            w = ActiveFocus(d);
            again = w ? w->objectName() : QString();
            d->btnCancel->click();
        });
        f.Exec(qr, qr->FBN(u"PHONE"));
        EXPECT_EQ(first, QString::fromLatin1(c.first));
        EXPECT_EQ(afterMenu, QStringLiteral("edName"));
        EXPECT_EQ(again, QString::fromLatin1(c.again));
    }
}

} // namespace
} // namespace kel::pos::test
