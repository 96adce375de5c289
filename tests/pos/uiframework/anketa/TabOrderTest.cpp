// The user's tab order of the record-edit dialog: the default order captured from the form,
// the stored order read back (containers gone, controls unknown, controls added later), the
// parse rules, the action with its dialog, and the tab stops of read-only controls.
#include "AnketaFixture.h"
#include "ModalDriver.h"

#include "uiframework/anketa/TabOrderDlg.h"

#include "foundation/db/MemTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QWindow>

namespace kel::pos::test {
namespace {

class TabOrderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cards.AddField(QStringLiteral("NAME"), ftString, 60)->SetDisplayLabel(QStringLiteral("Фамилия клиента"));
        cards.AddField(QStringLiteral("PHONE"), ftString, 20)->SetDisplayLabel(QStringLiteral("Телефон"));
        cards.AddField(QStringLiteral("DISCOUNT"), ftInteger)->SetDisplayLabel(QStringLiteral("Скидка, %"));
        cards.AddField(QStringLiteral("ISSUED"), ftDate)->SetDisplayLabel(QStringLiteral("Выдана"));
        cards.Open();
        cards.AppendRecord({QStringLiteral("Иванова"), QStringLiteral("111"), 5, QDate(2026, 1, 15)});
    }
    std::unique_ptr<TfrmCard> MakeCard(TfrmCard::Options o = {})
    {
        auto f = std::make_unique<TfrmCard>(o);
        f->dsData->SetDataSet(&cards);
        f->EnsureCreated();
        return f;
    }
    // Runs Exec over the cards and closes the dialog with Esc once it shows; body looks first.
    void ExecAndLook(TfrmCard* f, const std::function<void(TfrmCard*)>& body)
    {
        WhenShown<TfrmCard>([body](TfrmCard* d) {
            body(d);
            d->SetModalResult(mrCancel);
        });
        f->Exec(&cards);
    }
    void WriteStored(const QString& container, const QList<std::pair<QString, QString>>& values)
    {
        for (const auto& [name, value] : values)
            settings.Store().WriteStrKey(QStringLiteral("TabOrder\\") + container, name, value);
        FlushStorages();
    }
    QStringList StoredValues(const QString& container)
    {
        QStringList names, r;
        settings.Store().ReadValueList(QStringLiteral("TabOrder\\") + container, names);
        names.sort();
        for (const QString& n : names)
            r << n + QLatin1Char('=') + settings.Store().ReadStrKey(QStringLiteral("TabOrder\\") + container, n);
        return r;
    }

    AnketaSettings settings;
    TMemTable cards;
};

TEST(TabEntryParse, FirstWordPositionSecondWordTabStop)
{
    struct Case {
        const char* stored;
        int position;
        bool tabStop;
    };
    const Case cases[] = {
        {"3;-1", 3, true},   {"2;0", 2, false},   {"1;True", 1, true},  {"1;False", 1, false},
        {"4;5", 4, true},    {"0;-1", 0, true},   {"5", 5, true},       {"5;abc", 5, true},
        {"x;0", -1, false},  {"", -1, true},      {" 7 ; 0 ", 7, false}, {"-2;-1", -2, true},
        {"1;0.0", 1, false}, {"1;0.5", 1, true},  {"1;true", 1, true},  {"1;false", 1, false},
        {"2;0;9", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const TStoredTabEntry e = ParseTabEntry(QString::fromLatin1(c.stored));
        EXPECT_EQ(e.Position, c.position);
        EXPECT_EQ(e.TabStop, c.tabStop);
    }
    EXPECT_EQ(FormatTabEntry(3, true), QStringLiteral("3;-1"));
    EXPECT_EQ(FormatTabEntry(0, false), QStringLiteral("0;0"));
}

TEST(TabContainerOps, FindSortSyncEqualCopy)
{
    QWidget panel;
    panel.setObjectName(QStringLiteral("pnlMain"));
    auto* a = new QLineEdit(&panel);
    a->setObjectName(QStringLiteral("edAlpha"));
    auto* b = new QLineEdit(&panel);
    b->setObjectName(QStringLiteral("edBeta"));
    auto* c = new QLineEdit(&panel);
    c->setObjectName(QStringLiteral("edGamma"));

    TTabContainer t(&panel);
    t.AddItem(a, 7, true);
    t.AddItem(b, 2, false);
    t.AddItem(c, 5, true);
    int i = -1;
    EXPECT_TRUE(t.FindByName(QStringLiteral("EDBETA"), i));
    EXPECT_EQ(i, 1);
    EXPECT_FALSE(t.FindByName(QStringLiteral("edDelta"), i));
    {
        QLineEdit unnamed;   // no stored name means it
        t.AddItem(&unnamed, 9, true);
        EXPECT_FALSE(t.FindByName(QString(), i));
        t.Items.pop_back();
    }
    EXPECT_TRUE(t.FindControl(c, i));
    EXPECT_EQ(i, 2);

    t.SortByTabOrder();
    EXPECT_EQ(Names(t), (QStringList{"edBeta", "edGamma", "edAlpha"}));
    t.SyncTabOrders();
    EXPECT_EQ(t.Items[2].TabOrder, 2);
    t.UpdateControls();
    EXPECT_EQ(Names(TabChildren(&panel)), (QStringList{"edBeta", "edGamma", "edAlpha"}));

    auto copy = TTabContainer::CreateCopy(t);
    EXPECT_TRUE(copy->Equal(t));
    copy->Items[0].TabOrder = 40;   // numbers are not compared
    EXPECT_TRUE(copy->Equal(t));
    copy->Items[0].TabStop = true;
    EXPECT_FALSE(copy->Equal(t));
    TTabContainer other;
    other.Assign(t);
    EXPECT_EQ(other.Container, &panel);
    EXPECT_TRUE(other.Equal(t));
    other.Items.pop_back();
    EXPECT_FALSE(other.Equal(t));

    TTabContainerList list;
    list.Add(std::make_unique<TTabContainer>(&panel));
    EXPECT_EQ(list.FindByName(QStringLiteral("PNLMAIN")), list.Items(0));
    EXPECT_EQ(list.FindContainer(&panel), list.Items(0));
    EXPECT_EQ(list.FindContainer(a), nullptr);
    EXPECT_EQ(list.FindByName(QStringLiteral("pnlOther")), nullptr);
    list.Add(std::make_unique<TTabContainer>(new QWidget(&panel)));
    EXPECT_EQ(list.FindByName(QString()), nullptr);
}

TEST_F(TabOrderTest, DefaultOrderOfPanelsAndGroupBoxes)
{
    auto f = MakeCard();
    const TTabContainerList& origin = f->TabOrigin();
    ASSERT_EQ(origin.Count(), 2);
    // The label takes no part; the group box counts as one control of CPanel.
    EXPECT_EQ(Names(*origin.FindContainer(f->CPanel)), (QStringList{"edName", "edPhone", "gbExtra"}));
    EXPECT_EQ(Names(*origin.FindContainer(f->gbExtra)), (QStringList{"edDiscount", "deIssued"}));
    EXPECT_TRUE(origin.FindContainer(f->CPanel)->Items[0].TabStop);
    EXPECT_FALSE(origin.FindContainer(f->CPanel)->Items[2].TabStop);   // a group box is no stop
    // Nothing stored: the order in force is a copy of the default.
    EXPECT_TRUE(f->TabCustom().FindContainer(f->CPanel)->Equal(*origin.FindContainer(f->CPanel)));
}

TEST_F(TabOrderTest, StoredOrderWithAControlAddedLaterAndEntriesOfThePast)
{
    // Stored while the form had no city edit; a container and a control that are gone since.
    WriteStored(QStringLiteral("CPanel"), {{"edPhone", "0;-1"}, {"edName", "1;0"}, {"gbExtra", "2;0"}, {"edFax", "3;-1"}});
    WriteStored(QStringLiteral("pnlOld"), {{"edSomething", "0;-1"}});
    WriteStored(QStringLiteral("gbExtra"), {{"deIssued", "bad;-1"}, {"edDiscount", "0;0"}});

    auto f = MakeCard({.withCity = true});
    const TTabContainer* panel = f->TabCustom().FindContainer(f->CPanel);
    ASSERT_TRUE(panel);
    // The city edit follows the control that precedes it in the form's own order (edName).
    EXPECT_EQ(Names(*panel), (QStringList{"edPhone", "edName", "edCity", "gbExtra"}));
    EXPECT_EQ(panel->Items[1].TabStop, false);
    EXPECT_EQ(panel->Items[2].TabStop, true);   // its default stop
    for (int i = 0; i < panel->Count(); ++i)
        EXPECT_EQ(panel->Items[size_t(i)].TabOrder, i);
    EXPECT_EQ(Names(TabChildren(f->CPanel)), Names(*panel));   // applied to the controls

    // An entry without a number is skipped; the issue date comes back after its default
    // predecessor.
    const TTabContainer* extra = f->TabCustom().FindContainer(f->gbExtra);
    EXPECT_EQ(Names(*extra), (QStringList{"edDiscount", "deIssued"}));
    EXPECT_FALSE(extra->Items[0].TabStop);

    EXPECT_FALSE(settings.Store().SubKeyExists(QStringLiteral("TabOrder\\pnlOld")));
    EXPECT_TRUE(StoredValues(QStringLiteral("CPanel")).contains(QStringLiteral("edFax=3;-1")));

    // Tab walks that order, into the group box and through it (the stops wait for Exec).
    f->show();
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
    f->edPhone->setFocus();
    QStringList walked{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(walked, (QStringList{"edPhone", "edName", "edCity", "edDiscount", "deIssued"}));
}

TEST_F(TabOrderTest, StoredOrderReadBackCaseByCase)
{
    struct Case {
        const char* what;
        QList<std::pair<QString, QString>> stored;
        QStringList order;
        QList<bool> stops;
    };
    const Case cases[] = {
        {"the first control of the form missing: at its own place",
         {{"edPhone", "0;-1"}, {"gbExtra", "1;-1"}},
         {"edName", "edPhone", "gbExtra"}, {true, true, true}},
        {"gaps and a negative position (skipped, so back as missing)",
         {{"edName", "-1;0"}, {"edPhone", "7;0"}, {"gbExtra", "3;-1"}},
         {"edName", "gbExtra", "edPhone"}, {true, true, false}},
        {"a missing control after its predecessor at the end",
         {{"gbExtra", "0;-1"}, {"edName", "1;0"}},
         {"gbExtra", "edName", "edPhone"}, {true, false, true}},
        {"names in another case",
         {{"EDPHONE", "0;0"}, {"edname", "1;-1"}, {"GbExtra", "2;-1"}},
         {"edPhone", "edName", "gbExtra"}, {false, true, true}},
        {"nothing readable: the default order with the default stops",
         {{"edName", "x;0"}, {"edPhone", ";-1"}, {"gbExtra", "y"}},
         {"edName", "edPhone", "gbExtra"}, {true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.Store().DeleteSubKey(QStringLiteral("TabOrder\\CPanel"));
        WriteStored(QStringLiteral("CPanel"), c.stored);
        auto f = MakeCard();
        const TTabContainer* panel = f->TabCustom().FindContainer(f->CPanel);
        ASSERT_TRUE(panel);
        EXPECT_EQ(Names(*panel), c.order);
        QList<bool> stops;
        for (int i = 0; i < panel->Count(); ++i) {
            stops << panel->Items[size_t(i)].TabStop;
            EXPECT_EQ(panel->Items[size_t(i)].TabOrder, i);
        }
        EXPECT_EQ(stops, c.stops);
        EXPECT_EQ(Names(TabChildren(f->CPanel)), c.order);
        // Reading changes nothing stored.
        EXPECT_EQ(StoredValues(QStringLiteral("CPanel")).size(), c.stored.size());
    }
}

TEST_F(TabOrderTest, ReadOnlyCheckBoxKeepsItsTabStop)
{
    // A check box is read-only by its own ReadOnly as well as by the shared setting.
    TfrmCard f;
    auto* cbRegular = new TDBCheckBoxEh(f.CPanel);
    cbRegular->setObjectName(QStringLiteral("cbRegular"));
    cbRegular->setText(QStringLiteral("Постоянный клиент"));
    f.CPanel->layout()->addWidget(cbRegular);
    WriteStored(QStringLiteral("CPanel"),
                {{"edName", "0;-1"}, {"edPhone", "1;0"}, {"gbExtra", "2;0"}, {"cbRegular", "3;0"}});
    f.dsData->SetDataSet(&cards);
    f.EnsureCreated();
    f.Props->BrowseReadOnly = false;
    ASSERT_TRUE(GetTabStop(cbRegular));
    cbRegular->SetReadOnly(true);
    f.UpdateCtrls();
    EXPECT_TRUE(GetTabStop(cbRegular));
    EXPECT_FALSE(GetTabStop(f.edPhone));
    cbRegular->SetReadOnly(false);
    f.UpdateCtrls();
    EXPECT_FALSE(GetTabStop(cbRegular));
}

TEST_F(TabOrderTest, TabPagesAreContainersTheirWidgetsAreNot)
{
    TfrmCard f;
    auto* pages = new QTabWidget(f.CPanel);
    pages->setObjectName(QStringLiteral("pcPages"));
    auto* tsMain = new QWidget;
    tsMain->setObjectName(QStringLiteral("tsMain"));
    auto* edA = new QLineEdit(tsMain);
    edA->setObjectName(QStringLiteral("edA"));
    auto* edB = new QLineEdit(tsMain);
    edB->setObjectName(QStringLiteral("edB"));
    pages->addTab(tsMain, QStringLiteral("Основное"));
    auto* tsMore = new QWidget;
    tsMore->setObjectName(QStringLiteral("tsMore"));
    pages->addTab(tsMore, QStringLiteral("Прочее"));
    f.CPanel->layout()->addWidget(pages);
    f.dsData->SetDataSet(&cards);
    f.EnsureCreated();

    QStringList containers;
    for (int i = 0; i < f.TabOrigin().Count(); ++i)
        containers << f.TabOrigin().Items(i)->Container->objectName();
    EXPECT_EQ(containers, (QStringList{"CPanel", "gbExtra", "tsMain", "tsMore"}));
    EXPECT_TRUE(Names(*f.TabOrigin().FindContainer(f.CPanel)).contains(QStringLiteral("pcPages")));
    EXPECT_EQ(Names(*f.TabOrigin().FindContainer(tsMain)), (QStringList{"edA", "edB"}));
    EXPECT_EQ(TabDisplayName(tsMore), QStringLiteral("Прочее"));

    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    edB->setFocus();
    EXPECT_EQ(f.TabOrderContainer(), tsMain);
    f.btnOk->setFocus();   // outside CPanel
    EXPECT_EQ(f.TabOrderContainer(), f.CPanel);
}

TEST_F(TabOrderTest, PartsOfControlsAreNoContainers)
{
    // A memo's or a table's viewport and scroll-bar holders are plain widgets inside the
    // control, not panels; a cell editor on a table's viewport belongs to the table's container.
    TfrmCard f;
    auto* memo = new TDBMemoEh(f.gbExtra);
    memo->setObjectName(QStringLiteral("mmNote"));
    f.gbExtra->layout()->addWidget(memo);
    auto* table = new QTableView(f.CPanel);
    table->setObjectName(QStringLiteral("grLines"));
    f.CPanel->layout()->addWidget(table);
    f.dsData->SetDataSet(&cards);
    table->setModel(f.dsData);
    f.EnsureCreated();

    QStringList containers;
    for (int i = 0; i < f.TabOrigin().Count(); ++i)
        containers << f.TabOrigin().Items(i)->Container->objectName();
    EXPECT_EQ(containers, (QStringList{"CPanel", "gbExtra"}));
    EXPECT_EQ(Names(*f.TabOrigin().FindContainer(f.CPanel)), (QStringList{"edName", "edPhone", "gbExtra", "grLines"}));

    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    table->setFocus();
    table->setCurrentIndex(f.dsData->index(0, 0));
    table->edit(table->currentIndex());
    QWidget* cellEditor = QApplication::focusWidget();
    ASSERT_TRUE(cellEditor && table->isAncestorOf(cellEditor) && cellEditor != table);
    EXPECT_EQ(f.TabOrderContainer(), f.CPanel);
}

TEST_F(TabOrderTest, ReadOnlyControlKeepsItsTabStop)
{
    WriteStored(QStringLiteral("CPanel"), {{"edName", "0;0"}, {"edPhone", "1;0"}, {"gbExtra", "2;0"}});
    auto f = MakeCard();
    struct Case {
        TDataSetState state;
        bool nameStop;   // read-only in view mode: its stop stays as the control had it
    };
    for (const Case& c : {Case{dsBrowse, true}, Case{dsEdit, false}}) {
        SCOPED_TRACE(int(c.state));
        if (c.state == dsEdit)
            cards.Edit();
        ExecAndLook(f.get(), [&](TfrmCard* d) {
            EXPECT_EQ(IsReadOnly(d->edName), c.state == dsBrowse);
            EXPECT_EQ(GetTabStop(d->edName), c.nameStop);
            EXPECT_EQ(GetTabStop(d->edPhone), c.nameStop);
        });
    }
    // The stop comes back with the control's own policy.
    SetTabStop(f->edName, true);
    EXPECT_EQ(f->edName->focusPolicy(), Qt::StrongFocus);
}

TEST_F(TabOrderTest, TheActionEditsTheFocusedContainerAndStoresOnlyACustomOrder)
{
    auto f = MakeCard();
    f->edDiscount->ControlLabel()->SetCaption(QStringLiteral("Скидка по карте"));
    f->edDiscount->ControlLabel()->SetVisible(true);
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    f->edDiscount->setFocus();
    ASSERT_EQ(f->TabOrderContainer(), f->gbExtra);

    // 1: the date first, the discount out of the Tab order.
    WhenShown<TfrmTabOrderDlg>([](TfrmTabOrderDlg* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Порядок обхода полей"));
        EXPECT_GE(d->minimumWidth(), 420);
        EXPECT_GE(d->minimumHeight(), 500);
        EXPECT_EQ(d->btnUp->toolTip(), QStringLiteral("Поле вверх (можно тащить за номер)"));
        EXPECT_EQ(d->btnDown->toolTip(), QStringLiteral("Поле вниз (можно тащить за номер)"));
        EXPECT_EQ(d->cbReset->text(), QStringLiteral("Сброс в настройку по-умолчанию"));
        QTableView* g = d->frGrid->Grid;
        const int nameCol = g->horizontalHeader()->logicalIndex(0);
        EXPECT_EQ(g->model()->headerData(nameCol, Qt::Horizontal).toString(), QStringLiteral("Поле\\Группа"));
        EXPECT_EQ(g->model()->headerData(g->horizontalHeader()->logicalIndex(1), Qt::Horizontal).toString(),
                  QStringLiteral("TabStop"));
        EXPECT_TRUE(g->verticalHeader()->isVisible());
        EXPECT_EQ(g->model()->index(0, nameCol).data().toString(), QStringLiteral("Скидка по карте"));
        EXPECT_EQ(g->model()->index(1, nameCol).data().toString(), QStringLiteral("Выдана"));
        d->frGrid->CheckAll(true);
        d->frGrid->dsItems->SetCurrentRow(0);
        d->frGrid->Items->Edit();
        d->frGrid->Items->FBN(u"Checked")->SetAsBoolean(false);
        d->frGrid->Items->Post();
        // Drag the second row by its number onto the first place.
        g->verticalHeader()->moveSection(1, 0);
        EXPECT_EQ(g->verticalHeader()->logicalIndex(0), 0);   // the header itself stays in place
        d->frGrid->edSearch->setText(QStringLiteral("Выд"));   // a search does not lose rows
        d->btnOk->click();
    });
    f->TabOrderClick();
    EXPECT_EQ(StoredValues(QStringLiteral("gbExtra")), (QStringList{"deIssued=0;-1", "edDiscount=1;0"}));
    EXPECT_EQ(Names(TabChildren(f->gbExtra)), (QStringList{"deIssued", "edDiscount"}));   // at once
    EXPECT_TRUE(GetTabStop(f->edDiscount));   // the stop waits for the next control update
    f->Props->BrowseReadOnly = false;         // (a read-only edit would keep its stop)
    f->UpdateCtrls();
    EXPECT_FALSE(GetTabStop(f->edDiscount));

    // A new dialog reads the stored order back.
    {
        auto again = MakeCard();
        EXPECT_EQ(Names(*again->TabCustom().FindContainer(again->gbExtra)), (QStringList{"deIssued", "edDiscount"}));
    }

    // 2: reset ticked: back to the default, nothing stored.
    f->edDiscount->setFocus();
    WhenShown<TfrmTabOrderDlg>([](TfrmTabOrderDlg* d) {
        d->cbReset->setChecked(true);
        d->btnOk->click();
    });
    f->TabOrderClick();
    EXPECT_FALSE(settings.Store().SubKeyExists(QStringLiteral("TabOrder\\gbExtra")));
    EXPECT_EQ(Names(TabChildren(f->gbExtra)), (QStringList{"edDiscount", "deIssued"}));

    // 3: confirmed unchanged (focus outside any group: CPanel): nothing stored.
    f->edName->setFocus();
    WhenShown<TfrmTabOrderDlg>([](TfrmTabOrderDlg* d) {
        EXPECT_EQ(d->frGrid->Items->RecordCount(), 3);
        d->btnOk->click();
    });
    f->TabOrderClick();
    EXPECT_FALSE(settings.Store().SubKeyExists(QStringLiteral("TabOrder\\CPanel")));

    // 4: cancelled: nothing changes.
    WriteStored(QStringLiteral("CPanel"), {{"edPhone", "0;-1"}, {"edName", "1;-1"}, {"gbExtra", "2;0"}});
    WhenShown<TfrmTabOrderDlg>([](TfrmTabOrderDlg* d) {
        d->cbReset->setChecked(true);
        d->btnCancel->click();
    });
    f->TabOrderClick();
    EXPECT_TRUE(settings.Store().SubKeyExists(QStringLiteral("TabOrder\\CPanel")));
}

TEST_F(TabOrderTest, ConfirmingTheDefaultOrderRemovesTheStoredKey)
{
    struct Case {
        const char* what;
        QList<std::pair<QString, QString>> stored;
        bool moveFirstDown;   // what the user does in the dialog
    };
    const Case cases[] = {
        {"stored as the default, confirmed unchanged",
         {{"edName", "0;-1"}, {"edPhone", "1;-1"}, {"gbExtra", "2;0"}}, false},
        {"a custom order moved back to the default",
         {{"edPhone", "0;-1"}, {"edName", "1;-1"}, {"gbExtra", "2;0"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteStored(QStringLiteral("CPanel"), c.stored);
        auto f = MakeCard();
        f->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
        f->edName->setFocus();
        WhenShown<TfrmTabOrderDlg>([&c](TfrmTabOrderDlg* d) {
            if (c.moveFirstDown) {
                d->frGrid->dsItems->SetCurrentRow(0);
                d->frGrid->actDown->trigger();
            }
            d->btnOk->click();
        });
        f->TabOrderClick();
        EXPECT_FALSE(settings.Store().SubKeyExists(QStringLiteral("TabOrder\\CPanel")));
        EXPECT_EQ(Names(TabChildren(f->CPanel)), (QStringList{"edName", "edPhone", "gbExtra"}));
    }
}

TEST_F(TabOrderTest, TheActionOpensTheDialog)
{
    auto f = MakeCard();
    EXPECT_EQ(f->actTabOrder->text(), QStringLiteral("Порядок обхода полей"));
    EXPECT_EQ(f->actTabOrder->toolTip(), QStringLiteral("Порядок обхода полей"));
    EXPECT_EQ(f->actTabOrder->property("ImageIndex").toInt(), 96);
    EXPECT_TRUE(f->actions().contains(f->actTabOrder));
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    f->edName->setFocus();
    QStringList rows;
    WhenShown<TfrmTabOrderDlg>([&rows](TfrmTabOrderDlg* d) {
        for (int r = 0; r < d->frGrid->Items->RecordCount(); ++r)
            rows << d->frGrid->Grid->model()->index(r, d->frGrid->Grid->horizontalHeader()->logicalIndex(0)).data().toString();
        d->btnCancel->click();
    });
    f->actTabOrder->trigger();
    EXPECT_EQ(rows, (QStringList{"Фамилия", "Телефон", "Дополнительно"}));
}

TEST_F(TabOrderTest, TheDialogOnItsOwn)
{
    auto f = MakeCard();
    const TTabContainer* extra = f->TabOrigin().FindContainer(f->gbExtra);
    ASSERT_TRUE(extra);

    // Cancel: the container and the reset flag stay as they were.
    {
        TTabContainer c(f->gbExtra);
        c.Assign(*extra);
        bool reset = true;
        QPointer<TfrmTabOrderDlg> dlg = new TfrmTabOrderDlg(f.get());
        WhenShown<TfrmTabOrderDlg>([](TfrmTabOrderDlg* d) {
            d->frGrid->actDown->trigger();
            d->btnCancel->click();
        });
        EXPECT_FALSE(dlg->Exec(c, reset));
        EXPECT_TRUE(reset);
        EXPECT_TRUE(c.Equal(*extra));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dlg.isNull());   // it frees itself when it closes
    }

    // OK: the first row current at the start; a search narrows the list and is lifted when
    // the dialog closes; the rows give the new order with 0-based positions.
    TTabContainer c(f->gbExtra);
    c.Assign(*extra);
    bool reset = true;
    QPointer<TfrmTabOrderDlg> dlg = new TfrmTabOrderDlg(f.get());
    int firstRow = -1, shownWhileSearching = -1;
    WhenShown<TfrmTabOrderDlg>([&](TfrmTabOrderDlg* d) {
        firstRow = d->frGrid->dsItems->CurrentRow();
        d->frGrid->actDown->trigger();
        d->frGrid->edSearch->setText(QStringLiteral("Выд"));
        shownWhileSearching = d->frGrid->Grid->model()->rowCount();
        d->btnOk->click();
    });
    ASSERT_TRUE(dlg->Exec(c, reset));
    EXPECT_EQ(firstRow, 0);
    EXPECT_EQ(shownWhileSearching, 1);
    EXPECT_FALSE(reset);
    ASSERT_FALSE(dlg.isNull());
    EXPECT_TRUE(dlg->frGrid->edSearch->text().isEmpty());
    EXPECT_EQ(dlg->frGrid->Grid->model()->rowCount(), 2);
    EXPECT_EQ(Names(c), (QStringList{"deIssued", "edDiscount"}));
    EXPECT_EQ(c.Items[0].TabOrder, 0);
    EXPECT_EQ(c.Items[1].TabOrder, 1);
    EXPECT_EQ(c.Container, f->gbExtra);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
}

// Enter on a focused button presses it, as Space does, the keypad's Enter too: Shift+Tab to "Поле
// вниз" and Enter moves the current field down, Tab on to "Ok" and Enter confirms the new order.
TEST_F(TabOrderTest, EnterPressesTheFocusedButton)
{
    auto f = MakeCard();
    const TTabContainer* extra = f->TabOrigin().FindContainer(f->gbExtra);
    ASSERT_TRUE(extra);
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    } cases[] = {
        {"Enter", Qt::Key_Return, Qt::NoModifier},
        {"the keypad's Enter", Qt::Key_Enter, Qt::KeypadModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTabContainer order(f->gbExtra);
        order.Assign(*extra);
        bool reset = true;
        bool closedByKey = false;
        auto* dlg = new TfrmTabOrderDlg(f.get());
        WhenShown<TfrmTabOrderDlg>([&](TfrmTabOrderDlg* d) {
            ASSERT_TRUE(QTest::qWaitForWindowActive(d));
            QWindow* keyboard = d->windowHandle();
            // Backwards to the button past the check box, then on past it again to Ok (Tab into
            // the list moves between its cells).
            const std::pair<QWidget*, Qt::KeyboardModifiers> steps[] = {{d->btnDown, Qt::ShiftModifier},
                                                                        {d->btnOk, Qt::NoModifier}};
            for (const auto& [button, shift] : steps) {
                for (int i = 0; i < 6 && QApplication::focusWidget() != button; ++i)
                    QTest::keyClick(keyboard, shift ? Qt::Key_Backtab : Qt::Key_Tab, shift);
                ASSERT_EQ(QApplication::focusWidget(), button) << "the focus never reached " << button->objectName().toStdString();
                // To the focused button itself: the window's road would run the events due after
                // the key, the deletion of the dialog closed by it among them.
                QTest::keyClick(button, c.key, c.mods);
            }
            closedByKey = !d->isVisible();
            if (d->isVisible())
                d->btnCancel->click();
        });
        EXPECT_TRUE(dlg->Exec(order, reset));
        EXPECT_TRUE(closedByKey);
        EXPECT_FALSE(reset);
        EXPECT_EQ(Names(order), (QStringList{"deIssued", "edDiscount"}));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(TabOrderTest, DisplayNamePreference)
{
    auto f = MakeCard();
    auto* check = new QCheckBox(QStringLiteral("&Постоянный клиент"), f->CPanel);
    auto* plain = new QLineEdit(f->CPanel);
    plain->setObjectName(QStringLiteral("edPlain"));
    auto* lost = new TDBEditEh(f->CPanel);
    lost->setObjectName(QStringLiteral("edLost"));
    lost->SetDataSource(f->dsData);
    lost->SetDataField(QStringLiteral("NO_SUCH_FIELD"));
    f->edPhone->ControlLabel()->SetCaption(QStringLiteral("Телефон (подпись скрыта)"));
    f->edPhone->ControlLabel()->SetVisible(false);

    struct Case {
        QWidget* control;
        QString name;
    };
    const Case cases[] = {
        {f->edName, QStringLiteral("Фамилия")},       // the visible attached label
        {f->edPhone, QStringLiteral("Телефон")},      // hidden label: the field's display label
        {check, QStringLiteral("Постоянный клиент")}, // the caption
        {f->gbExtra, QStringLiteral("Дополнительно")},
        {plain, QStringLiteral("edPlain")},           // the object name
        {lost, QStringLiteral("edLost")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TabDisplayName(c.control), c.name) << c.control->objectName().toStdString();
}

} // namespace
} // namespace kel::pos::test
