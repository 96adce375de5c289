// "Запасы аптек сети" on an embedded database, offscreen: the goods-name filter at a pharmacy
// node (the chain's snapshot) and at the office node (live stock, positive only), typed text
// that could break a pattern or a statement, the pharmacy list, the markup of a free purchase,
// the status bar, the expiry highlighting, the window's keys, and a print form using the legal
// entity and the enterprise attributes, read back by pdftotext.
#include "NetStockFixture.h"

#include "goods/DepList.h"
#include "goods/GoodsProcs.h"
#include "goods/NetStock.h"

#include "DialogDriver.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/printforms/PrintManager.h"
#include "uiframework/report/KelReport.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QTableView>
#include <QTest>

namespace kel::pos::test {
namespace {

// Shared base of the tests below: it keeps a list of the windows a test makes, so that they go
// away before the base fixture is taken down.
class NetStockTest : public NetStockFixture {
protected:
    void TearDown() override
    {
        // A QPointer turns null once its window is destroyed, so a window that already went away
        // with its closing is not deleted twice; deleting null does nothing. The base TearDown
        // follows, so the windows still have the fixture around them while their destructors run.
        for (const QPointer<TfrmNetStock>& w : windows)
            delete w.data();
        NetStockFixture::TearDown();
    }
    TfrmNetStock* NewWindow()
    {
        auto* w = CreateForm<TfrmNetStock>();
        windows.push_back(w);
        return w;
    }
    // Types the name into the box and presses Enter there, as the cashier does.
    static void TypeAndEnter(TfrmNetStock* w, const QString& text)
    {
        // The text goes in by del() and insert(), which count as edits of the box; setText() would
        // clear its modified flag. The focus is taken back first because a list that has opened
        // moves it to the grid, and the next call would otherwise start from there.
        w->edMedName->setFocus();
        w->edMedName->selectAll();
        w->edMedName->del();
        w->edMedName->insert(text);
        QTest::keyClick(w->edMedName, Qt::Key_Return);
    }
    // NODE_ID|MED_ID per row in the list's order, the rows of one goods by node.
    static QStringList NodeGoods(TfrmNetStock* w)
    {
        QStringList rows = Rows(w->qrMain, {"NODE_ID", "MED_ID"});
        // The list promises an order by name but none between the pharmacies of one goods, so
        // neighbours with the same MED_ID are put in node order: "2|3441", "1|3441" becomes
        // "1|3441", "2|3441". A single pass settles pairs, and the expected lists have goods at no
        // more than two nodes.
        for (int i = 1; i < rows.size(); ++i)
            if (rows[i].section(u'|', 1) == rows[i - 1].section(u'|', 1) && rows[i] < rows[i - 1])
                rows.swapItemsAt(i, i - 1);
        return rows;
    }

    std::vector<QPointer<TfrmNetStock>> windows;
};

QString PdfText(const QString& pdf)
{
    // The lone "-" sends the text to standard output, so no second file is needed. A failed start,
    // a timeout of 60 seconds or a non-zero exit code comes back as text, which then shows up in
    // the caller's failed comparison.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>").arg(QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(NetStockTest, PatternsEscapeWhatLikeWouldReadAndNodesAreNumbers)
{
    struct Case {
        const char* typed;
        const char* pattern;
    };
    // Words are lower-cased and joined by "%", so they must occur in the typed order. Blanks alone
    // give an empty pattern, not "%%", which would match everything. Typed "50%" becomes %50\%%:
    // the outer signs are wildcards, the escaped one is a plain character. A typed backslash is
    // doubled for the same reason, while the quote stays as it is.
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"Асп  КАРД", "%асп%кард%"},
        {"50%", "%50\\%%"},
        {"a_b", "%a\\_b%"},
        {"c:\\x", "%c:\\\\x%"},
        {"o'k", "%o'k%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TfrmNetStock::MedNamePattern(QString::fromUtf8(c.typed)), QString::fromUtf8(c.pattern)) << c.typed;

    // The word null stands for "no list chosen" and gives no nodes, not an error.
    EXPECT_EQ(TfrmNetStock::CheckedNodes(QStringLiteral("null")), QStringList());
    EXPECT_EQ(TfrmNetStock::CheckedNodes(QStringLiteral("1, 2")), (QStringList{"1", "2"}));
    try {
        // The text is cut at the comma: "1" passes as a number, and the remaining piece "2) or
        // (1=1" is the one the message quotes.
        TfrmNetStock::CheckedNodes(QStringLiteral("1,2) or (1=1"));
        ADD_FAILURE() << "a list that is not numbers went through";
    } catch (const std::exception& e) {
        EXPECT_EQ(GetDisplayMessage(e), QStringLiteral("Неверный код аптеки в списке аптек: \"2) or (1=1\""));
    }
}

TEST_F(NetStockTest, TheNameFiltersTheSnapshotWordByWordInTheTypedOrder)
{
    TfrmNetStock* w = NewWindow();
    w->SetSearchText(QString());
    w->show();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), w->edMedName);
    EXPECT_FALSE(w->IsOffice());
    w->RefreshRep();
    EXPECT_TRUE(w->qrMain->Active());
    EXPECT_EQ(w->qrMain->RecordCount(), 0) << "an empty name lists nothing";

    struct Case {
        const char* typed;
        QStringList rows;   // NODE_ID|MED_ID in the list's order (by name)
    };
    // The star, even with blanks around it, asks for everything, while an empty name asks for
    // nothing. Word order counts: "асп кард" finds goods 3441 and "КАРД асп" finds 3442, but
    // "кард" alone finds both. The signs "%" and "_" are looked for literally, so they find the
    // one goods that has them in its name instead of all nine rows.
    const Case cases[] = {
        {" * ", {"1|3441", "2|3441", "1|3443", "1|3444", "1|3446", "1|3447", "1|3442", "1|3445", "2|3445"}},
        {"асп кард", {"1|3441", "2|3441"}},
        {"КАРД асп", {"1|3442"}},
        {"кард", {"1|3441", "2|3441", "1|3447", "1|3442"}},
        {"o'К", {"1|3445", "2|3445"}},
        {"'", {"1|3445", "2|3445"}},
        {"50%", {"1|3443"}},
        {"%_", {"1|3443"}},
        {"_", {"1|3443"}},
        {"\\", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TypeAndEnter(w, QString::fromUtf8(c.typed));
        // The parameter keeps the cashier's own text, with its case and blanks; the lower-cased,
        // escaped pattern must not find its way back into the box.
        EXPECT_EQ(w->Params->FBN(u"MED_NAME")->AsString(), QString::fromUtf8(c.typed)) << "posted as typed";
        // By name; the rows of one goods in any order of their pharmacies.
        EXPECT_EQ(NodeGoods(w), c.rows);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    }
    TypeAndEnter(w, QStringLiteral("асп"));
    EXPECT_EQ(QApplication::focusWidget(), w->Grid()->View()) << "after an opening the list has the focus";
}

TEST_F(NetStockTest, AtTheOfficeTheLiveStockOfTheDepartmentsWithStockIsListed)
{
    // Set ahead of NewWindow, so that the window is built, shown and refreshed with the office
    // setting in force.
    glIsOffice = true;
    TfrmNetStock* w = NewWindow();
    w->SetSearchText(QStringLiteral("Асп кард"));
    w->show();
    QApplication::processEvents();
    EXPECT_TRUE(w->IsOffice());
    EXPECT_TRUE(w->qrMain->SQL().contains(QStringLiteral("from STOCK st")));
    w->RefreshRep();
    QStringList first = Rows(w->qrMain, {"NODE_ID", "IID", "QTTY", "SUPPLIER_ID"});
    first.sort();
    // The same IID occurs at nodes 1 and 2, so a row is identified by NODE_ID and IID together.
    // The two parties at node 1 stay separate rows of 4 and 2; they are not added up.
    EXPECT_EQ(first, (QStringList{"1|200000344101|4|3441", "1|200000344102|2|3441", "2|200000344101|7|3441"}));

    struct Case {
        const char* typed;
        QStringList rows;   // NODE_ID|IID
    };
    const Case cases[] = {
        {"", {}},
        {"кард асп", {"1|200000344201"}},   // department 13 has nothing of it left
        {"кард", {"1|200000344101", "1|200000344102", "2|200000344101", "1|200000344201", "1|200000344702"}},
        {"50%", {}},
        {"o'", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TypeAndEnter(w, QString::fromUtf8(c.typed));
        QStringList rows = Rows(w->qrMain, {"NODE_ID", "IID"});
        // Both sides are sorted, so this test fixes which rows are listed and leaves their order
        // open.
        std::sort(rows.begin(), rows.end());
        QStringList expected = c.rows;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rows, expected);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    }
    // Everything: only rows with stock, every one of some department's node.
    TypeAndEnter(w, QStringLiteral("*"));
    // Without this check the loop below would pass on an empty list without having compared
    // anything.
    ASSERT_GT(w->qrMain->RecordCount(), 5);
    for (const QVariant& q : Column(w->qrMain, "QTTY"))
        EXPECT_GT(q.toInt(), 0);
    // This is the party that department 13 has run out of; "*" must not bring it back.
    EXPECT_FALSE(Rows(w->qrMain, {"NODE_ID", "IID"}).contains(QStringLiteral("2|200000344201")));
    // The office row's figures: the supply in packs of the item, stock date and markup.
    TypeAndEnter(w, QStringLiteral("кардиоасп"));
    // With exactly one row the current record is the wanted one, so the fields below can be read
    // without a Locate.
    ASSERT_EQ(w->qrMain->RecordCount(), 1);
    EXPECT_EQ(w->qrMain->FBN(u"FLOATQTTY")->DisplayText(), QStringLiteral("1,5"));
    // The same stock in two notations: one pack and 15 parts of a pack of 30 is 1 + 15/30 = 1.5
    // packs, the figure in FLOATQTTY.
    EXPECT_EQ(w->qrMain->FBN(u"QTTY")->DisplayText(), QStringLiteral("1,15/30"));
    EXPECT_EQ(w->qrMain->FBN(u"STOCKDATE")->DisplayText(), QStringLiteral("01.11.2026 12:00"));
    EXPECT_EQ(w->qrMain->FBN(u"SUPPLYQTTY")->DisplayText(), QStringLiteral("2"));
    EXPECT_EQ(w->qrMain->FBN(u"SUPPLYDATE")->DisplayText(), QStringLiteral("01.02.2026"));
    EXPECT_EQ(w->qrMain->FBN(u"FACT_RATE")->DisplayText(), QStringLiteral("63,64"));
}

TEST_F(NetStockTest, APharmacyListNarrowsTheNodesAtAPharmacyAndAtTheOffice)
{
    struct Case {
        bool office;
        const char* list;
        QStringList nodes;   // the node of each row, sorted
    };
    // The first row repeats the nine rows of the "*" search, seven at node 1 and two at node 2,
    // and the next two split them. At the office "асп кард" has three rows, and one of them is at
    // node 2.
    const Case cases[] = {
        {false, "", {"1", "1", "1", "1", "1", "1", "1", "2", "2"}},
        {false, "N2", {"2", "2"}},
        {false, "N1", {"1", "1", "1", "1", "1", "1", "1"}},
        {true, "N2", {"2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + (c.office ? " office" : " pharmacy"));
        glIsOffice = c.office;
        TfrmNetStock* w = NewWindow();
        w->SetSearchText(c.office ? QStringLiteral("асп кард") : QStringLiteral("*"));
        // The list is set for the empty case too, since a new window starts with the choice of the
        // one before it.
        w->frDepList->SetListID(QString::fromLatin1(c.list));
        w->show();
        QApplication::processEvents();
        w->RefreshRep();
        QStringList nodes;
        for (const QVariant& v : Column(w->qrMain, "NODE_ID"))
            nodes << v.toString();
        std::sort(nodes.begin(), nodes.end());
        EXPECT_EQ(nodes, c.nodes);
        // The macro names only numbers.
        const QString macro = w->qrMain->MacroByName(u"NODES")->Value();
        // Skipping the leading "N" of the list leaves the bare number: "N2" gives "and ns.node_id
        // in (2)" at a pharmacy and "and dp.node_id in (2)" at the office. The alias has to match
        // the query in use. Without a list the macro is empty and adds no condition.
        if (*c.list)
            EXPECT_EQ(macro, QStringLiteral("and %1.node_id in (%2)")
                                 .arg(c.office ? QStringLiteral("dp") : QStringLiteral("ns"), QString::fromLatin1(c.list + 1)));
        else
            EXPECT_TRUE(macro.isEmpty());
        w->close();
    }
    // The choice is the window's setting: the next window starts with it.
    glIsOffice = false;
    TfrmNetStock* w = NewWindow();
    // The window closed last was the office one with "N2". This one opens at a pharmacy and still
    // has it, so the setting is shared by both modes.
    EXPECT_EQ(w->frDepList->ListID(), QStringLiteral("N2"));
    EXPECT_EQ(w->frDepList->Kinds(), QStringLiteral("N"));
}

TEST_F(NetStockTest, AFreePurchaseHasNoMarkupPercentAndTheStatusBarNamesTheSupplier)
{
    TfrmNetStock* w = NewWindow();
    w->SetSearchText(QStringLiteral("*"));
    w->show();
    QApplication::processEvents();
    w->RefreshRep();
    ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("MED_ID"), kWaterFree));
    // A markup percent relates to the purchase price, and with a price of nothing there is no such
    // ratio. The field is therefore null and shows as blank, not as zero, while the markup in
    // money is still given.
    EXPECT_TRUE(w->qrMain->FBN(u"FACT_RATE")->IsNull());
    EXPECT_EQ(w->qrMain->FBN(u"FACT_RATE")->DisplayText(), QString());
    EXPECT_EQ(w->qrMain->FBN(u"RATESUM")->DisplayText(), QStringLiteral("40,00"));
    ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("MED_ID"), kAspirinCardio));
    EXPECT_EQ(w->qrMain->FBN(u"FACT_RATE")->DisplayText(), QStringLiteral("36,36"));
    EXPECT_EQ(w->qrMain->FBN(u"NodeName")->DisplayText(), QStringLiteral("Аптека на Садовой"));
    EXPECT_EQ(w->qrMain->FBN(u"FirmName")->DisplayText(), QStringLiteral("ООО \"Здоровье\""));
    EXPECT_EQ(w->qrMain->FBN(u"FADDR")->DisplayText(), QStringLiteral("ул. Садовая, 1"));
    EXPECT_EQ(w->qrMain->FBN(u"DistribName")->DisplayText(), QStringLiteral("Протек"));
    EXPECT_EQ(w->qrMain->FBN(u"BrandName")->DisplayText(), QStringLiteral("Нурофен"));
    w->UpdateStatusBar();
    EXPECT_EQ(w->sbSupplier->text(), QStringLiteral("Протек-Самара 01.03.2026"));
    // The row timer keeps it.
    w->frGrid->OnGridTimer();
    EXPECT_EQ(w->sbSupplier->text(), QStringLiteral("Протек-Самара 01.03.2026"));
    // An empty name leaves no row, and the supplier of the former row must not stay in the status
    // bar.
    TypeAndEnter(w, QString());
    w->UpdateStatusBar();
    EXPECT_EQ(w->sbSupplier->text(), QString());
    // The columns shown by default.
    QStringList shown;
    for (TGridColumn* c : w->Grid()->Columns().VisibleInOrder())
        shown << c->Title();
    EXPECT_EQ(shown, (QStringList{"Аптека", "Товар", "Производитель", "Кол-во", "Цена|розничная", "Срок годности"}));
}

// Аспирин Кардио keeps 30 days of its own; the organisation's 10 days hold for the others.
class NetStockShortTest : public NetStockTest {
protected:
    void BeforeConnect() override
    {
        // The matching clause updates the row if the goods already has this property and inserts
        // it otherwise, so the setup does not depend on what the test data holds.
        db->execute(QStringLiteral("update or insert into MEDPROPS (MED_ID, PROP_ID, VAL_NUM) values (3441, 59, 30) "
                                   "matching (MED_ID, PROP_ID)"));
        db->execute(QStringLiteral("update ORGANIZATION set SHORT_VALID_DATE = 10"));
    }
};

TEST_F(NetStockShortTest, ExpiredAndShortValidityFollowTheClockAndTheGoodsOwnDays)
{
    TfrmNetStock* w = NewWindow();
    w->SetSearchText(QStringLiteral("Аспирин кардио"));
    w->show();
    QApplication::processEvents();
    w->RefreshRep();
    // The goods is listed at two nodes, so the row is chosen by its node.
    ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("NODE_ID"), 1));   // valid to 31.01.2030
    struct Case {
        QDate today;
        bool expired, shortValid;
    };
    // On 31.12.2029 adding 30 days gives 30.01.2030, still within the date. The last day itself is
    // short but not yet expired; expiry begins the day after, and then both marks hold.
    const Case cases[] = {
        {QDate(2029, 12, 31), false, false},
        {QDate(2030, 1, 2), false, true},     // 2 + 30 days passes the 31st
        {QDate(2030, 1, 31), false, true},
        {QDate(2030, 2, 1), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.today.toString().toStdString());
        (*clock)->setNow(QDateTime(c.today, QTime(9, 0)));
        // The list is not reopened between the cases, so the marks must be worked out from the
        // clock at the moment of asking.
        EXPECT_EQ(w->EventItemTrue(QStringLiteral("EXPIRED")), c.expired);
        EXPECT_EQ(w->EventItemTrue(QStringLiteral("SHORT")), c.shortValid);
    }
    // Expired: the light red background; short only: the tooltip background.
    TColor font = clWindowText, back = clWindow;
    // The clock still stands at 01.02.2030 from the last case, where both marks hold, so this also
    // shows that the expired colour wins over the short one.
    w->frGrid->PaintGrid->CalcColors(font, back);
    EXPECT_EQ(back, TColor(0xDFDFFF));
    (*clock)->setNow(QDateTime(QDate(2030, 1, 2), QTime(9, 0)));
    // CalcColors changes its arguments in place; without this reset the red of the former call
    // would be the starting colour.
    back = clWindow;
    w->frGrid->PaintGrid->CalcColors(font, back);
    EXPECT_EQ(back, TColor(0xFF000018));
    // Кардиоаспирин by the organisation's 10 days; a row without expiry is never marked.
    TypeAndEnter(w, QStringLiteral("*"));
    ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("MED_ID"), kCardioAspirin));   // valid to 31.05.2030
    (*clock)->setNow(QDateTime(QDate(2030, 5, 20), QTime(9, 0)));
    // 20.05 plus 10 days is 30.05, before the end date; 22.05 plus 10 days is 01.06, past it. With
    // the 30 days of the other goods the first date would already be marked.
    EXPECT_FALSE(w->EventItemTrue(QStringLiteral("SHORT")));
    (*clock)->setNow(QDateTime(QDate(2030, 5, 22), QTime(9, 0)));
    EXPECT_TRUE(w->EventItemTrue(QStringLiteral("SHORT")));
    ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("MED_ID"), kBandagePercent));
    (*clock)->setNow(QDateTime(QDate(2040, 1, 1), QTime(9, 0)));
    EXPECT_FALSE(w->EventItemTrue(QStringLiteral("EXPIRED")));
    EXPECT_FALSE(w->EventItemTrue(QStringLiteral("SHORT")));
}

TEST_F(NetStockTest, TheStockListsF3OpensItModallyWithItsSearchTextAndEscapeClosesWithOk)
{
    SetNetStockProcs();
    ASSERT_TRUE(bool(NetStockProc));
    // Also a main-menu task of its own.
    const TMMItem* task = GetMMItems().FindByTaskID(tskNetStockRep);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->Caption, QStringLiteral("Запасы аптек сети"));
    EXPECT_EQ(task->Category, QStringLiteral("Запасы"));
    EXPECT_EQ(task->ImageIndex, 8);
    EXPECT_EQ(tskNetStockRep, 118);
    int result = -1;
    QStringList rows;
    bool quitWhileModal = false;
    // The handler is registered ahead of ShowModal because that call blocks until the window
    // closes. What the handler sees is kept in outer variables and checked after the return.
    OnDialog<TfrmNetStock>([&](TfrmNetStock* w) {
        quitWhileModal = w->actQuit->isEnabled();
        EXPECT_EQ(w->edMedName->text(), QStringLiteral("кардиоасп"));
        QTest::keyClick(w->edMedName, Qt::Key_Return);
        rows = NodeGoods(w);
        w->actQuit->trigger();
    });
    auto* w = NewWindow();
    w->SetSearchText(QStringLiteral("кардиоасп"));
    EXPECT_FALSE(w->actQuit->isEnabled()) << "not modal yet";
    EXPECT_EQ(w->actQuit->shortcut(), QKeySequence(Qt::Key_Escape));
    result = w->ShowModal();
    EXPECT_TRUE(quitWhileModal);
    EXPECT_EQ(result, int(mrOk));
    EXPECT_EQ(rows, QStringList{"1|3442"});
    // The procedure the stock list calls does the same on a window of its own.
    bool shown = false;
    OnDialog<TfrmNetStock>([&](TfrmNetStock* d) {
        shown = d->edMedName->text() == QStringLiteral("бинт");
        d->actQuit->trigger();
    });
    NetStockProc(nullptr, QStringLiteral("бинт"));
    EXPECT_TRUE(shown);
    // The procedure is a global variable; clearing it keeps it from reaching the tests that run
    // later.
    NetStockProc = nullptr;
}

TEST_F(NetStockTest, APrintFormShowsTheLegalEntityAndTheEnterpriseAttributes)
{
    // Field names in the form's expressions stand in quotes, which have to be written as &#34;
    // inside an XML attribute.
    const QString title =
        QStringLiteral("<TfrxMemoView Name=\"mFirm\" Left=\"0\" Top=\"0\" Width=\"600\" Height=\"18\" "
                       "Text=\"ЮЛ: [Юр лицо.&#34;Название компании&#34;]\"/>\n"
                       "<TfrxMemoView Name=\"mPred\" Left=\"0\" Top=\"20\" Width=\"600\" Height=\"18\" "
                       "Text=\"АП: [Атрибуты предприятия.&#34;Аптека&#34;]\"/>\n");
    const QString line = QStringLiteral("<TfrxMemoView Name=\"mLine\" Left=\"0\" Top=\"0\" Width=\"600\" Height=\"18\" "
                                        "Text=\"[Отчет.&#34;Товар&#34;] [Отчет.&#34;Аптека&#34;]\"/>\n");
    const QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.0\">\n"
                       "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" "
                       "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n"
                       "<TfrxReportTitle Name=\"Title\" Height=\"40\" Left=\"0\" Top=\"0\" Width=\"718\">\n")
        + title
        + QStringLiteral("</TfrxReportTitle>\n<TfrxMasterData Name=\"Data\" Height=\"20\" Left=\"0\" Top=\"60\" "
                         "Width=\"718\" DataSet=\"psMain\" DataSetName=\"Отчет\">\n")
        + line + QStringLiteral("</TfrxMasterData>\n</TfrxReportPage>\n</TfrxReport>\n");
    // The form is stored before the window is created, so the window can find it. Only the last
    // part of the path, "Остатки по аптекам", is the name looked up in the report list below.
    db->execute(QStringLiteral("insert into PRINT_FORMS (REP_NAME, REP_XML, DELETED, CHANGE_TIME) "
                               "values (?, ?, 0, current_timestamp(0))"),
                {QStringLiteral("POS\\Отчеты\\Запасы аптек сети\\Остатки по аптекам"), xml.toUtf8()});
    TfrmNetStock* w = NewWindow();
    w->SetSearchText(QStringLiteral("асп кард"));
    w->show();
    QApplication::processEvents();
    w->RefreshRep();
    int index = -1;
    for (int i = 0; i < w->PrintMan->ReportList().Count(); ++i)
        if (w->PrintMan->ReportList().Items(i)->RepName == QStringLiteral("Остатки по аптекам"))
            index = i;
    // The index stays -1 when the form is not in the list, and the test stops here instead of
    // printing with it.
    ASSERT_GE(index, 0);
    w->PrintMan->PrintReport(index, true);
    const QString pdf = kel::test::TestEnv::tempDir() + QStringLiteral("/netstock-forms.pdf");
    w->Report->ExportToPdf(pdf);
    QStringList lines;
    // The -layout option pads the text with blanks and empty lines to imitate the page; dropping
    // and collapsing them leaves the bare wording to compare.
    for (const QString& l : PdfText(pdf).split(u'\n'))
        if (!l.trimmed().isEmpty())
            lines << l.simplified();
    // The register's department 12 belongs to ИП Смирнова; the organisation is the pharmacy.
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.mid(0, 2), (QStringList{"ЮЛ: ИП Смирнова", "АП: Аптека на Садовой"}));
    // The two title lines have a fixed place, but the two pharmacies of one goods may print in
    // either order, so the data lines are sorted before the comparison.
    QStringList data = lines.mid(2);
    data.sort();
    EXPECT_EQ(data, (QStringList{"Аспирин Кардио таб. 100мг №28 Аптека на Ленина",
                                 "Аспирин Кардио таб. 100мг №28 Аптека на Садовой"}));
}

} // namespace
} // namespace kel::pos::test
