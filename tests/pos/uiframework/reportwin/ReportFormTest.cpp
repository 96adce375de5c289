/*
 * Runs a report window over an embedded database and checks its parameters, menus, tool bar, print
 * forms and refresh. Forms are stored in PRINT_FORMS before the window shows, because showing it
 * is what reads the list; the print manager then fills both menus from that list. Printing ends in
 * the report's prepared pages, read back through a PDF or a preview runner set by the test.
 * Dialogs block their caller, so the steps for one are registered before the action that opens it.
 * Message boxes are gathered in asked, and several tests fail on whatever lands there.
 */
#include "ListWindowFixture.h"

#include "uiframework/reportwin/ReportForm.h"

#include "uiframework/printforms/PrintManAction.h"
#include "uiframework/printforms/PrintManager.h"
#include "uiframework/report/KelReport.h"
#include "uiframework/printforms/PrintFormSet.h"
#include "uiframework/report/ReportDesigner.h"

#include "foundation/forms/ProfileDlg.h"

#include "ModalDriver.h"
#include "ReportFixture.h"

#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

namespace kel::pos::test {
namespace {

// A report over the department stock; with withDep its parameters carry the department.
class TfrmStockReport : public TfrmReport {
public:
    // The fields are added in the constructor, so a window has its parameter table laid out before
    // it is shown. withDep has no effect when withParams is false: the table then has no fields at
    // all.
    explicit TfrmStockReport(QWidget* owner = nullptr, bool withDep = true, bool withParams = true)
        : TfrmReport(owner)
    {
        if (withParams) {
            if (withDep)
                Params->AddField(QStringLiteral("DEP_ID"), ftInteger);
            Params->AddField(QStringLiteral("NOTE"), ftString, 40);
        }
        qrMain->SetSQL(QStringLiteral("select ID, MED_ID, DEP_ID, NAME, QTTY from RC_STOCK order by ID"));
    }
    QString FormKey() const override { return QStringLiteral("frmStockReport"); }
};

class ReportFormTest : public ListWindowFixture {
protected:
    // These scripts run after the common ones and before the last one of the base fixture.
    QStringList ExtraScripts() const override { return {QStringLiteral("22-print-forms")}; }

    TfrmStockReport* NewReport(bool withDep = true, bool withParams = true)
    {
        // The window is kept as a guarded pointer to the base class, hence the cast back to the
        // concrete type on return.
        windows.push_back(CreateForm<TfrmStockReport>(nullptr, withDep, withParams));
        return static_cast<TfrmStockReport*>(windows.back().data());
    }
    void TearDown() override
    {
        // The runners capture locals of the test body, which are gone by now, so the runner is
        // dropped before anything else.
        TKelReport::SetPreviewRunner({});
        // Windows go before the base fixture closes the connection and the database they work on.
        // One that freed itself on close has left a null pointer here, and deleting null does
        // nothing.
        for (const QPointer<TfrmReport>& w : windows)
            delete w.data();
        ListWindowFixture::TearDown();
    }
    void StoreForm(const QString& name, const QByteArray& xml)
    {
        // The name is a path with backslashes: print root, folder, optional sub-folders, form.
        // "POS\Отчеты\Итоги\Сводка" is the form "Сводка" in the sub-menu "Итоги" of the folder
        // "Отчеты" under the root POS.
        db->execute(QStringLiteral("insert into PRINT_FORMS (REP_NAME, REP_XML, DELETED, CHANGE_TIME) "
                                   "values (?, ?, 0, current_timestamp(0))"),
                    {name, xml});
    }
    static QStringList Texts(const QMenu* menu)
    {
        // Separators become "-", so a comparison covers their places too. A sub-menu counts as one
        // entry by its title and is not entered.
        QStringList texts;
        for (const QAction* a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return texts;
    }
    static int FormIndex(TPrintManager* pm, const QString& name)
    {
        // Compares the bare form name without its path and gives the first match, or -1 if the
        // list has none. The index is what PrintReport takes.
        for (int i = 0; i < pm->ReportList().Count(); ++i)
            if (pm->ReportList().Items(i)->RepName == name)
                return i;
        return -1;
    }

    // Guarded pointers turn null when a window deletes itself, which the test of closing relies
    // on.
    std::vector<QPointer<TfrmReport>> windows;
};

TEST_F(ReportFormTest, PositionVariablesGiveThePersonsOfTheReportsDepartmentOnePerLine)
{
    struct Case {
        bool withDep;
        int dep;
        const char* name;
        bool supplied;
        const char* value;
    };
    // Names are joined by a line break with none at the end. A person who holds the post in both
    // departments appears once in the list for all departments. A known post without persons is
    // still supplied, with an empty value, while a name without the prefix and its space is
    // refused.
    const Case cases[] = {
        {true, 12, "ДЛЖ Заведующая", true, "Кузнецова И.П.\r\nСмирнова Е.В."},
        {true, 11, "длж Заведующая", true, "Петрова О.Н.\r\nСмирнова Е.В."},   // the prefix in any case
        {true, 11, "ДЛЖ Кассир", true, "Иванова А.А."},                       // a post without a name left out
        {true, 12, "ДЛЖ Кассир", true, ""},
        {false, 0, "ДЛЖ Заведующая", true, "Кузнецова И.П.\r\nПетрова О.Н.\r\nСмирнова Е.В."},   // every department
        {true, 12, "ДЛЖЗаведующая", false, ""},
        {true, 12, "Период", false, ""},
    };
    for (const Case& c : cases) {
        TfrmStockReport* w = NewReport(c.withDep);
        if (c.withDep)
            w->Params->FBN(u"DEP_ID")->SetAsInteger(c.dep);
        // Without a DEP_ID field the department is 0, which means no restriction by department.
        EXPECT_EQ(w->ReportDepID(), c.dep) << c.name;
        QVariant value;
        EXPECT_EQ(w->ReportGetValue(QString::fromUtf8(c.name), value), c.supplied) << c.name;
        // A refused name leaves the variant untouched, so its text is empty as well.
        EXPECT_EQ(value.toString(), QString::fromUtf8(c.value)) << c.name << " " << c.dep;
    }
    // A closed parameter table names no department.
    TfrmStockReport* w = NewReport(true);
    w->Params->FBN(u"DEP_ID")->SetAsInteger(12);
    // The field was given 12 just before, so the 0 below can come only from the table being
    // closed.
    w->Params->Close();
    EXPECT_EQ(w->ReportDepID(), 0);
}

TEST_F(ReportFormTest, APrintFormNamingAPostPrintsItsPersonsOnePerLine)
{
    // The memo starts at 20, under the title memo, and is 80 high: it ends at 100, inside the band
    // of 120, with room for several lines.
    const QString memo = QStringLiteral("<TfrxMemoView Name=\"mHeads\" Left=\"0\" Top=\"20\" Width=\"400\" "
                                        "Height=\"80\" Text=\"[ДЛЖ Заведующая]\"/>\n");
    // Stored before show(), since the window reads its list of forms at that moment.
    StoreForm(QStringLiteral("POS\\Отчеты\\Подписи"),
              Template(Band(QStringLiteral("TfrxReportTitle"), QStringLiteral("Title"), 120,
                            Memo(QStringLiteral("mTitle"), QStringLiteral("Заведующие отдела")) + memo)));
    TfrmStockReport* w = NewReport(true);
    w->Params->FBN(u"DEP_ID")->SetAsInteger(12);
    w->show();
    const int index = FormIndex(w->PrintMan, QStringLiteral("Подписи"));
    ASSERT_GE(index, 0);
    w->PrintMan->PrintReport(index, true);
    const QString pdf = TempFile(QStringLiteral("heads.pdf"));
    // PrintReport leaves the prepared pages in the window's report, so they can be exported
    // directly.
    w->Report->ExportToPdf(pdf);
    QStringList lines;
    // Blank lines and repeated spaces depend on how text is taken out of a PDF, so they are
    // dropped before comparing.
    for (const QString& line : PdfText(pdf).split(u'\n'))
        if (!line.trimmed().isEmpty())
            lines << line.simplified();
    EXPECT_EQ(lines, (QStringList{"Заведующие отдела", "Кузнецова И.П.", "Смирнова Е.В."}));
    // A print run offers no position variables of its own: the value came through the event.
    EXPECT_FALSE(w->PrintMan->Variables().Contains(QStringLiteral("ДЛЖ Заведующая")));
}

TEST_F(ReportFormTest, AFormSavedWithThePositionVariablesPrintsThePersonsOfTheDepartmentOrOfAll)
{
    // As the designer saves it: the category and the post's variable with no value of its own.
    const QString vars = QStringLiteral("<Variables><item Name=\" Должности\"/>"
                                        "<item Name=\"ДЛЖ Заведующая\" Value=\"\"/></Variables>\n");
    const QString memo = QStringLiteral("<TfrxMemoView Name=\"mHeads\" Left=\"0\" Top=\"20\" Width=\"400\" "
                                        "Height=\"80\" Text=\"[ДЛЖ Заведующая]\"/>\n");
    StoreForm(QStringLiteral("POS\\Отчеты\\Подписи"),
              Template(Band(QStringLiteral("TfrxReportTitle"), QStringLiteral("Title"), 120,
                            Memo(QStringLiteral("mTitle"), QStringLiteral("Заведующие")) + memo),
                       {}, vars));
    struct Case {
        bool withDep;
        QStringList lines;
    };
    // With department 12 two persons follow the title; without a department field the persons of
    // all departments do, three in all.
    const Case cases[] = {
        {true, {"Заведующие", "Кузнецова И.П.", "Смирнова Е.В."}},
        {false, {"Заведующие", "Кузнецова И.П.", "Петрова О.Н.", "Смирнова Е.В."}},
    };
    for (const Case& c : cases) {
        TfrmStockReport* w = NewReport(c.withDep);
        if (c.withDep)
            w->Params->FBN(u"DEP_ID")->SetAsInteger(12);
        w->show();
        const int index = FormIndex(w->PrintMan, QStringLiteral("Подписи"));
        ASSERT_GE(index, 0);
        w->PrintMan->PrintReport(index, true);
        // The flag becomes 1 or 0 in the file name, so the two cases write to different files.
        const QString pdf = TempFile(QStringLiteral("heads-%1.pdf").arg(c.withDep));
        w->Report->ExportToPdf(pdf);
        QStringList lines;
        for (const QString& line : PdfText(pdf).split(u'\n'))
            if (!line.trimmed().isEmpty())
                lines << line.simplified();
        EXPECT_EQ(lines, c.lines) << c.withDep;
    }
    // No step here should raise a question; one that did was answered Yes by the hook, and its
    // text is reported as a failure.
    for (const Question& q : asked)
        ADD_FAILURE() << q.text.toStdString();
}

TEST_F(ReportFormTest, TheDesignerOffersOneVariablePerPositionUnderPositions)
{
    TfrmStockReport* w = NewReport(false);
    w->show();
    bool ran = false;
    // Registered before the trigger below, which does not return until the designer closes. The
    // flag ran catches a designer that did not open at all.
    WhenShown<TKelReportDesigner>([&](TKelReportDesigner* d) {
        ran = true;
        const TKelReportVariables& vars = d->Report()->Variables();
        EXPECT_TRUE(vars.Categories().contains(QStringLiteral("Должности")));
        EXPECT_EQ(vars.VariablesOf(QStringLiteral("Должности")),
                  (QStringList{"ДЛЖ Заведующая", "ДЛЖ Кассир"}));
        // The designer offers the names without values: the persons depend on the department and
        // are found at print time.
        EXPECT_EQ(vars.Variable(QStringLiteral("ДЛЖ Кассир")).toString(), QString());
        d->done(QDialog::Rejected);
    });
    w->actDesigner->trigger();   // "Настройки" / "Дизайнер форм"
    EXPECT_TRUE(ran);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(asked.empty()) << asked.front().text.toStdString();
}

TEST_F(ReportFormTest, ThePrintFormsAreListedUnderPrintAndInThePrintButtonsDropDown)
{
    StoreForm(QStringLiteral("POS\\Отчеты\\Остатки"),
              Template(Band(QStringLiteral("TfrxReportTitle"), QStringLiteral("Title"), 20,
                            Memo(QStringLiteral("mTitle"), QStringLiteral("Остатки")))));
    StoreForm(QStringLiteral("POS\\Отчеты\\Итоги\\Сводка"),
              Template(Band(QStringLiteral("TfrxReportTitle"), QStringLiteral("Title"), 20,
                            Memo(QStringLiteral("mTitle"), QStringLiteral("Сводка")))));
    // A form of another folder, which must appear in neither menu.
    StoreForm(QStringLiteral("POS\\Чужие\\Накладная"),
              Template(Band(QStringLiteral("TfrxReportTitle"), QStringLiteral("Title"), 20,
                            Memo(QStringLiteral("mTitle"), QStringLiteral("Накладная")))));
    TfrmStockReport* w = NewReport();
    EXPECT_EQ(w->PrintMan->ReportList().Count(), 0);   // nothing read before the window shows
    w->show();

    EXPECT_EQ(w->windowTitle(), QStringLiteral("Базовая форма отчетов"));
    EXPECT_EQ(w->minimumSize(), QSize(800, 600));
    EXPECT_EQ(w->plParams->height(), 49);
    QStringList bar;
    for (const QAction* a : w->menuBar()->actions())
        bar << a->text();
    EXPECT_EQ(bar, (QStringList{"Таблица", "Настройки", "Печать"}));
    EXPECT_EQ(Texts(w->miSettings), (QStringList{"Дизайнер форм", "Набор форм", "-", w->actSaveFormProfile->text()}));
    const TfrGridEx* fr = w->frGrid;
    // Ten entries with separators counted; the tool bar test finds nine actions in this menu, so
    // one of the ten is a separator.
    EXPECT_EQ(w->miTable->actions().size(), 10);
    EXPECT_EQ(Texts(w->miTable).mid(0, 6),
              (QStringList{fr->actRefresh->text(), fr->actColumnSet->text(), fr->actColumnAutoWidth->text(),
                           fr->actSort->text(), fr->actFilter->text(), fr->actPaintGrid->text()}));
    EXPECT_EQ(Texts(w->GridMenu),
              (QStringList{fr->actGridCopy->text(), fr->actSelectAll->text(), fr->actClearSelect->text(), "-",
                           fr->actMedFilterSave->text(), fr->actMedFilterSelect->text(),
                           fr->actMedFilterSelectA->text()}));
    EXPECT_EQ(w->Grid()->View()->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_FALSE(w->Grid()->ReadOnly());   // existing rows are edited in place
    // The button has two parts: the arrow drops down the print forms, while a click on the button
    // itself prints the grid.
    EXPECT_EQ(w->tbPrint->menu(), w->PrintMenu);
    EXPECT_EQ(w->tbPrint->defaultAction(), w->frGrid->actPrintGrid);

    const QStringList forms{"Итоги", "Остатки"};
    const QStringList print = Texts(w->miPrint);
    // The first three entries are fixed and the forms come after them; checking the size first
    // makes the split at 3 meaningful.
    ASSERT_GE(print.size(), 3);
    EXPECT_EQ(print.mid(0, 3), (QStringList{w->frGrid->actPrintGrid->text(), w->frGrid->actExportExcel->text(), "-"}));
    // Sorted because this test is about which forms are listed; their order is checked in the test
    // of rebuilds.
    QStringList listed = print.mid(3);
    listed.sort();
    EXPECT_EQ(listed, forms);
    QStringList dropped = Texts(w->PrintMenu);
    dropped.sort();
    EXPECT_EQ(dropped, forms);

    // A rebuilt list replaces the drop-down's items and leaves the "Печать" menu whole.
    w->PrintMan->BuildReportList();
    // Two forms in the drop-down, and three fixed entries plus two forms under "Печать": a rebuild
    // that added without removing would give more.
    EXPECT_EQ(Texts(w->PrintMenu).size(), 2);
    EXPECT_EQ(Texts(w->miPrint).size(), 5);

    // An item of the drop-down prints its form.
    QString shown;
    // Notes the full stored name and the page count, so the expected text ends in "|1" for a
    // one-page form.
    TKelReport::SetPreviewRunner([&](TKelReport& r) { shown = r.FormName() + u'|' + QString::number(r.PreparedPageCount()); });
    for (QAction* a : w->PrintMenu->actions())
        if (a->text() == QStringLiteral("Остатки"))
            a->trigger();
    EXPECT_EQ(shown, QStringLiteral("POS\\Отчеты\\Остатки|1"));
    for (const Question& q : asked)
        ADD_FAILURE() << q.text.toStdString();
}

// The form items of a menu in order, from item `from` on: "folder\\name#index", sub-menus walked.
void FormItems(const QMenu* menu, int from, const QString& prefix, QStringList& items, QList<QAction*>& leaves)
{
    // Adds to items and leaves without clearing them, so the recursion can share both lists. The
    // start position applies to the outer menu alone, as sub-menus have no fixed entries to skip.
    // A form "Сводка" with index 2 under "Итоги" becomes "Итоги\Сводка#2". Separators give an item
    // but no leaf, because there is nothing to trigger.
    const QList<QAction*> actions = menu->actions();
    for (int i = from; i < actions.size(); ++i) {
        QAction* a = actions[i];
        if (a->isSeparator())
            items << prefix + QStringLiteral("-");
        else if (a->menu())
            FormItems(a->menu(), 0, prefix + a->text() + u'\\', items, leaves);
        else {
            items << prefix + a->text() + u'#' + QString::number(a->data().toInt());
            leaves << a;
        }
    }
}

TEST_F(ReportFormTest, ThePrintButtonsDropDownFollowsEveryRebuildOfTheFormList)
{
    StoreForm(QStringLiteral("POS\\Отчеты\\Остатки"),
              Template(Band(QStringLiteral("TfrxReportTitle"), QStringLiteral("Title"), 20,
                            Memo(QStringLiteral("mTitle"), QStringLiteral("Остатки")))));
    // Two forms share a sub-folder, to show the order inside a sub-menu, and one lies in the
    // folder the window moves to at the end.
    for (const char* name : {"POS\\Отчеты\\Итоги\\Сводка", "POS\\Отчеты\\Итоги\\Движение", "POS\\Склад\\Накладная"})
        StoreForm(QString::fromUtf8(name), Template(Band(QStringLiteral("TfrxReportTitle"), QStringLiteral("Title"), 20,
                                                         Memo(QStringLiteral("mTitle"), QStringLiteral("Форма")))));
    TfrmStockReport* w = NewReport();
    // The forms hidden here stay hidden for this window class: none before, none after.
    w->Storage()->DeleteSubKey(QStringLiteral("PrintForms"));
    w->show();
    QStringList printed;
    // Appends instead of assigning, so an item that printed twice or not at all changes the number
    // of names collected.
    TKelReport::SetPreviewRunner([&](TKelReport& r) { printed << r.FormName(); });
    // Both menus: the same items in the same order, and each item prints the same form.
    auto check = [&](const QString& step, const QStringList& expected) {
        ASSERT_GE(w->miPrint->actions().size(), 3) << step.toStdString();
        QStringList underPrint, dropped;
        QList<QAction*> printLeaves, dropLeaves;
        FormItems(w->miPrint, 3, {}, underPrint, printLeaves);
        FormItems(w->PrintMenu, 0, {}, dropped, dropLeaves);
        QStringList names;
        for (const QString& item : underPrint)
            names << item.section(u'#', 0, 0);
        EXPECT_EQ(names, expected) << step.toStdString();
        // Compared with the indexes included, so the same name pointing at another form would be
        // noticed.
        EXPECT_EQ(dropped, underPrint) << step.toStdString();
        QStringList viaMenu, viaButton;
        for (QAction* a : printLeaves) {
            // Cleared before each trigger, so that what is added afterwards belongs to this one
            // item.
            printed.clear();
            a->trigger();
            viaMenu << printed;
        }
        for (QAction* a : dropLeaves) {
            printed.clear();
            a->trigger();
            viaButton << printed;
        }
        // One printed form per expected name. Without this check, two menus that print nothing
        // would still compare as equal.
        EXPECT_EQ(viaMenu.size(), expected.size()) << step.toStdString();
        EXPECT_EQ(viaButton, viaMenu) << step.toStdString();
    };
    check(QStringLiteral("shown"), {"Итоги\\Движение", "Итоги\\Сводка", "Остатки"});

    // The form set hides one form.
    WhenShown<TfrmPrintFormSet>([](TfrmPrintFormSet* d) {
        TMemTable* items = d->frGrid->Items;
        // Rows of the set are named by the path inside the window's folder, without the print root
        // and the folder itself.
        ASSERT_TRUE(items->Locate(QStringLiteral("Name"), QStringLiteral("Итоги\\Сводка")));
        items->Edit();
        items->FBN(u"Checked")->SetAsBoolean(false);
        // The edit is posted before OK is clicked, so the cleared mark is in the table when the
        // dialog is accepted.
        items->Post();
        d->btnOk->click();
    });
    w->actFormSet->trigger();   // "Настройки" / "Набор форм"
    check(QStringLiteral("form set"), {"Итоги\\Движение", "Остатки"});

    // A form stored while the designer is open shows once it closes.
    bool designed = false;
    WhenShown<TKelReportDesigner>([&](TKelReportDesigner* d) {
        designed = true;
        StoreForm(QStringLiteral("POS\\Отчеты\\Акт"),
                  Template(Band(QStringLiteral("TfrxReportTitle"), QStringLiteral("Title"), 20,
                                Memo(QStringLiteral("mTitle"), QStringLiteral("Акт")))));
        // Even a designer closed as rejected must be followed by a rebuild, as forms may have been
        // stored while it was open.
        d->done(QDialog::Rejected);
    });
    w->actDesigner->trigger();
    ASSERT_TRUE(designed);
    // The list is ordered by path: "Акт" comes before the forms of the sub-folder "Итоги", and a
    // form does not have to wait for the folders.
    check(QStringLiteral("designer"), {"Акт", "Итоги\\Движение", "Остатки"});

    // A descendant moving to another folder lists that folder's forms in both places.
    w->PrintMan->SetFolder(QStringLiteral("Склад"));
    check(QStringLiteral("folder"), {"Накладная"});
    // The choice of hidden forms is kept in the storage, so it is removed again for the tests that
    // follow.
    w->Storage()->DeleteSubKey(QStringLiteral("PrintForms"));
    for (const Question& q : asked)
        ADD_FAILURE() << q.text.toStdString();
}

TEST_F(ReportFormTest, TheToolBarOffersTheGridActionsThenThePrintButton)
{
    TfrmStockReport* w = NewReport();
    const TfrGridEx* fr = w->frGrid;
    // Offered puts a tool button's default action in place of its own, which is why the print
    // button shows up as actPrintGrid at the end.
    EXPECT_EQ(Offered(w->MainToolBar),
              (QList<QAction*>{fr->actRefresh, fr->actColumnSet, fr->actColumnAutoWidth, fr->actSort, fr->actFilter,
                               fr->actExportExcel, fr->actPrintGrid}));
    EXPECT_EQ(w->MainToolBar->iconSize(), QSize(32, 32));
    // The index counts the bar's entries from 0, so 4 is the fifth one, the filter.
    auto* filter = qobject_cast<QToolButton*>(w->MainToolBar->widgetForAction(w->MainToolBar->actions()[4]));
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->menu(), fr->FilterList) << "the saved filters drop down from the filter button";
    EXPECT_EQ(w->MainToolBar->widgetForAction(w->MainToolBar->actions().last()), w->tbPrint);
    EXPECT_EQ(w->tbPrint->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(Offered(w->miTable),
              (QList<QAction*>{fr->actRefresh, fr->actColumnSet, fr->actColumnAutoWidth, fr->actSort, fr->actFilter,
                               fr->actPaintGrid, fr->actSearchStart, fr->actSearchSetValue, fr->actSearchOff}));
    // The report over the grid's rows and the manager wired to the window's parts.
    EXPECT_EQ(w->psMain->UserName(), QStringLiteral("Отчет"));
    EXPECT_FALSE(w->psMain->CloseDataSource());
    EXPECT_EQ(w->psMain->DataSet(), w->qrMain);
    // The report works on this single dataset, the one a form refers to as "Отчет".
    EXPECT_EQ(w->Report->DataSets(), QList<TKelReportDataSet*>{w->psMain});
    EXPECT_FALSE(w->Report->ConvertNulls());
    EXPECT_EQ(w->PrintMan->Folder(), QStringLiteral("Отчеты"));
    EXPECT_EQ(w->PrintMan->Report(), w->Report);
    EXPECT_EQ(w->PrintMan->Menu(), w->miPrint);
    EXPECT_EQ(w->PrintMan->Grid(), w->Grid());
    EXPECT_EQ(w->PrintMan->Sort(), fr->Sort);
    EXPECT_EQ(w->PrintMan->MainDataSet(), w->psMain);
    EXPECT_FALSE(w->PrintMan->Loading()) << "created windows list their forms";
}

TEST_F(ReportFormTest, TheParameterRecordIsKeptPerUserAndNothingIsStoredWithoutFields)
{
    TfrmStockReport* w = NewReport();
    w->Params->FBN(u"DEP_ID")->SetAsInteger(12);
    // The record is left in edit without a Post, so closing the window has to save the pending
    // value too.
    w->Params->FBN(u"NOTE")->SetAsString(QStringLiteral("итоги"));   // still being typed at close
    w->show();
    w->close();
    // Closing only schedules the deletion, and no event loop runs here to carry it out, so the
    // pending deletions are sent by hand. From here on w must not be used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(windows.back()) << "the window frees itself on close";

    TfrmStockReport* again = NewReport();
    // Read before show(): the stored record is already loaded once the window has been created.
    EXPECT_EQ(again->Params->FBN(u"DEP_ID")->AsInteger(), 12);
    EXPECT_EQ(again->Params->FBN(u"NOTE")->AsString(), QStringLiteral("итоги"));
    EXPECT_EQ(again->ReportDepID(), 12);
    // Makes sure that parameters do get stored under this key; otherwise its absence further down
    // would prove nothing.
    ASSERT_TRUE(again->Storage()->SubKeyExists(QStringLiteral("Params")));

    TfrmStockReport* none = NewReport(false, false);
    // The first window left this key behind, so it is deleted to show that closing a window
    // without fields does not create it again.
    none->Storage()->DeleteSubKey(QStringLiteral("Params"));
    none->show();
    none->close();
    // A fresh window looks at the storage, since the one before has been closed.
    TfrmStockReport* probe = NewReport(false, false);
    EXPECT_FALSE(probe->Storage()->SubKeyExists(QStringLiteral("Params")));
    // A parameter table without fields is not opened.
    EXPECT_FALSE(probe->Params->Active());
}

TEST_F(ReportFormTest, RefreshRunsTheGridFramesRefreshAndTheClassIsOfferedAsAMenuTask)
{
    TfrmStockReport* w = NewReport();
    w->show();
    ASSERT_TRUE(w->qrMain->Active());
    EXPECT_EQ(w->qrMain->RecordCount(), 3);
    // The row goes in through the database directly, past the window, so the count can rise from 3
    // to 4 only if the query is read again.
    db->execute(QStringLiteral("insert into RC_STOCK (ID, MED_ID, DEP_ID, NAME, QTTY) values (4, 104, 12, 'Йод', 1)"));
    w->RefreshRep();
    EXPECT_EQ(w->qrMain->RecordCount(), 4);

    // The list of menu tasks is shared by the whole program. It is emptied before, so that the
    // item found is the one registered here, and again at the end, so that nothing remains for
    // other tests.
    GetMMItems().Clear();
    // The window class is given as the template argument; the two numbers are the task ID, used
    // for the search below, and the image index.
    TMMItemForm* item = TfrmReport::RegistryMMRep<TfrmStockReport>(QStringLiteral("Запасы аптек сети"),
                                                                    QStringLiteral("Запасы"), 118, 8);
    ASSERT_EQ(GetMMItems().FindByTaskID(118), item);
    EXPECT_EQ(item->Caption, QStringLiteral("Запасы аптек сети"));
    EXPECT_EQ(item->Category, QStringLiteral("Запасы"));
    EXPECT_EQ(item->ImageIndex, 8);
    EXPECT_EQ(item->ExistingForm(), w);   // the open window of the class is the task's
    GetMMItems().Clear();
}

} // namespace
} // namespace kel::pos::test
