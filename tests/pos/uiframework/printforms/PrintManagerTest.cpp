/*
 * Checks the print manager from its parts up to whole windows. Field aliases, variable categories
 * and hidden names are tested without a database; printing, refusals, error texts and menus run on
 * fixture windows. A printing test stores a template, opens a window, calls PrintReport, exports
 * the prepared report to PDF and compares the text found there. Tests that would open a preview
 * install a runner through a static call and set it back to empty at the end, since it would
 * otherwise outlive the local variables it captures.
 */
#include "PrintFormsFixture.h"

#include "uiframework/printforms/PrintFormSet.h"
#include "uiframework/printforms/PrintManAction.h"

#include "foundation/forms/ProfileDlg.h"
#include "foundation/db/MemTable.h"

#include "ModalDriver.h"

#include <QPushButton>
#include <QRegularExpression>

namespace kel::pos::test {
namespace {

// The printed rows ("Строка ...") of a PDF, blanks squeezed.
QStringList PrintedRows(const QString& pdf)
{
    QStringList rows;
    for (QString line : PdfText(pdf).split(u'\n')) {
        // Simplifying before the prefix test also removes the indentation a row has on the page.
        // Titles and variable lines don't start with "Строка" and drop out here.
        line = line.simplified();
        if (line.startsWith(QStringLiteral("Строка")))
            rows << line;
    }
    return rows;
}

TEST(PrintManagerUnits, FieldAliasesVisibleFirstLabelsWithBarsAndRepeatedLabels)
{
    // ID is declared first but invisible, so it ends up last. The bar in "Кол-во|штук" becomes a
    // blank, the second "Цена" falls back to its field name, and CODE, which has no label, stands
    // for itself.
    TMemTable t;
    t.AddField(QStringLiteral("ID"), ftInteger)->SetVisible(false);
    t.AddField(QStringLiteral("NAME"), ftString, 20)->SetDisplayLabel(QStringLiteral("Товар"));
    t.AddField(QStringLiteral("QTTY"), ftInteger)->SetDisplayLabel(QStringLiteral("Кол-во|штук"));
    t.AddField(QStringLiteral("PRICE"), ftBCD)->SetDisplayLabel(QStringLiteral("Цена"));
    t.AddField(QStringLiteral("PRICE_OLD"), ftBCD)->SetDisplayLabel(QStringLiteral("Цена"));
    t.AddField(QStringLiteral("CODE"), ftString, 10);
    t.Open();
    EXPECT_EQ(TPrintManager::FieldAliasesOf(t),
              (QStringList{"NAME=Товар", "QTTY=Кол-во штук", "PRICE=Цена", "PRICE_OLD=PRICE_OLD", "CODE=CODE", "ID=ID"}));
}

TEST(PrintManagerUnits, CatVarsGroupByTheLeadingBlankAndClearForgetsTheCategory)
{
    // A name with a leading blank opens a category and is not listed as a variable; the names set
    // after it belong to it until the next such name. "Период" comes before the first category and
    // is therefore found under the empty one.
    TCatVars vars;
    vars.SetVariable(QStringLiteral("Период"), QStringLiteral("декабрь"));
    vars.SetVariable(QStringLiteral(" Аптека"), {});
    vars.SetVariable(QStringLiteral("Адрес"), QStringLiteral("Ленина, 1"));
    vars.SetVariable(QStringLiteral(" Касса"), {});
    vars.SetVariable(QStringLiteral("Кассир"), QStringLiteral("Иванова"));
    EXPECT_EQ(vars.LastCat(), QStringLiteral("Касса"));
    EXPECT_EQ(vars.VariablesOf({}), QStringList{QStringLiteral("Период")});
    EXPECT_EQ(vars.VariablesOf(QStringLiteral("Аптека")), QStringList{QStringLiteral("Адрес")});
    EXPECT_EQ(vars.VariablesOf(QStringLiteral("Касса")), QStringList{QStringLiteral("Кассир")});
    vars.Clear();
    EXPECT_EQ(vars.Count(), 0);
    EXPECT_EQ(vars.LastCat(), QString());
    // If Clear kept the last category, this variable would land in "Касса" instead of having none.
    vars.SetVariable(QStringLiteral("Итог"), 5);
    EXPECT_EQ(vars.CategoryOf(0), QString());
}

TEST(PrintManagerUnits, ReportListHiddenNamesBothWays)
{
    TReportList list;
    for (const char* name : {"Чек", "Авансы\\Опись", "Реестр"})
        list.Add()->RepName = QString::fromUtf8(name);
    // Both ";" and "," separate names on input, and an unknown name is ignored. Reading back gives
    // commas and the order of the list, so "Реестр;Нет такой,Чек" returns as "Чек,Реестр".
    list.SetInvisibles(QStringLiteral("Реестр;Нет такой,Чек"));
    EXPECT_EQ(list.Invisibles(), QStringLiteral("Чек,Реестр"));
    EXPECT_TRUE(list.Find(QStringLiteral("Авансы\\Опись"))->Visible);
    // Find is case-sensitive.
    EXPECT_EQ(list.Find(QStringLiteral("чек")), nullptr);
    // An empty text makes the hidden forms visible again.
    list.SetInvisibles({});
    EXPECT_EQ(list.Invisibles(), QString());
}

class PrintManagerTest : public PrintFormsFixture {};

TEST_F(PrintManagerTest, SelectedRowsPrintInTheGridsOrderWithReadableNamesAndAMultiLineVariable)
{
    StoreForm(QStringLiteral("POS\\Товары\\Ценник"), GoodsTemplate());
    Window& w = NewWindow(QStringLiteral("frmGoodsA"), QStringLiteral("Товары"));
    ASSERT_EQ(w.pm->ReportList().Count(), 1);
    int calls = 0;
    // Called once per print, before the report is built, which is why variables set here still
    // reach the page.
    w.pm->OnBeforePrint = [&](TPrintManager& m, int index, bool inDesigner) {
        ++calls;
        EXPECT_EQ(index, 0);
        EXPECT_FALSE(inDesigner);
        // The leading blank opens the category "Отчет", and "Период" then falls into it; the last
        // check of this test relies on that.
        m.Variables().SetVariable(QStringLiteral(" Отчет"), {});
        m.Variables().SetVariable(QStringLiteral("Период"), QStringLiteral("с 01.12.2026\r\nпо 31.12.2026"));
    };
    // Selecting works through bookmarks, so the cursor has to stand on the row first.
    for (int id : {2, 4, 5}) {
        ASSERT_TRUE(w.qrGoods->Locate(QStringLiteral("ID"), id));
        w.grid->SelectedRows().Select(w.qrGoods->GetBookmark(), true);
    }
    w.pm->PrintReport(0, true);
    EXPECT_EQ(calls, 1);
    // Printing must hand the query back with its controls enabled, or the window's grid would no
    // longer follow it.
    EXPECT_FALSE(w.qrGoods->ControlsDisabled());
    const QString pdf = TempFile(QStringLiteral("selected.pdf"));
    w.report->ExportToPdf(pdf);
    const QStringList rows = PrintedRows(pdf);
    ASSERT_EQ(rows.size(), 3) << rows.join(u'\n').toStdString();
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("Строка Бинт 12"))) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("Строка Йод 31"))) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].startsWith(QStringLiteral("Строка Зеленка 19"))) << rows[2].toStdString();
    EXPECT_TRUE(rows[2].contains(QStringLiteral("18"))) << "PRICE_OLD under its field name";
    // The variable prints line by line.
    const QStringList lines = PdfText(pdf).split(u'\n');
    // The pattern allows for indentation but demands that the line hold nothing else, which proves
    // the break after the first date. The assertion below stops on -1, and value() yields an empty
    // string if there is no next line.
    const qsizetype from = lines.indexOf(QRegularExpression(QStringLiteral("^\\s*с 01\\.12\\.2026\\s*$")));
    ASSERT_GE(from, 0) << PdfText(pdf).toStdString();
    EXPECT_TRUE(lines.value(from + 1).trimmed() == QStringLiteral("по 31.12.2026")) << PdfText(pdf).toStdString();
    EXPECT_EQ(w.report->Variables().CategoryOf(w.report->Variables().IndexOf(QStringLiteral("Период"))),
              QStringLiteral("Отчет"));
}

TEST_F(PrintManagerTest, TheStoredSortIsAppliedBeforePrintingAndStays)
{
    StoreForm(QStringLiteral("POS\\Товары\\По цене"), GoodsTemplate(QStringLiteral("Цены")),
              QStringLiteral("PRICE DESC"));
    // With nothing selected all five goods print. For rows 2, 4 and 5 the query's own order would
    // be Бинт, Йод, Зеленка; by falling price (31, 19, 12) it becomes Йод, Зеленка, Бинт.
    struct Case {
        const char* window;
        QList<int> selected;
        QStringList names;
    } cases[] = {
        {"frmGoodsB", {}, {"Валидол", "Йод", "Анальгин", "Зеленка", "Бинт"}},
        // Selected rows print in the order the form's sort gives the grid.
        {"frmGoodsG", {2, 4, 5}, {"Йод", "Зеленка", "Бинт"}},
    };
    for (const Case& c : cases) {
        Window& w = NewWindow(QString::fromLatin1(c.window), QStringLiteral("Товары"));
        for (int id : c.selected) {
            ASSERT_TRUE(w.qrGoods->Locate(QStringLiteral("ID"), id));
            w.grid->SelectedRows().Select(w.qrGoods->GetBookmark(), true);
        }
        w.pm->PrintReport(0, true);
        const QString pdf = TempFile(QStringLiteral("sorted-%1.pdf").arg(QString::fromLatin1(c.window)));
        w.report->ExportToPdf(pdf);
        QStringList names;
        // The name is the second word: section 1 of "Строка Йод 31 ..." is "Йод".
        for (const QString& row : PrintedRows(pdf))
            names << row.section(u' ', 1, 1);
        EXPECT_EQ(names, c.names) << c.window;
        // Sorting for the print must not lose the user's selection.
        EXPECT_EQ(w.grid->SelectedRows().Count(), c.selected.size()) << c.window;
        EXPECT_EQ(w.sort->CurrSort().AsString(), QStringLiteral("PRICE DESC")) << c.window;
        // The grid keeps the form's sort after printing, so the dearest item is now the first row
        // of the query itself.
        w.qrGoods->First();
        EXPECT_EQ(w.qrGoods->FBN(u"NAME")->AsString(), QStringLiteral("Валидол")) << c.window;
    }
}

TEST_F(PrintManagerTest, TheAliasesMemoNamesTheFieldsAndDropsUnknownOnes)
{
    // A line with a leading blank names the dataset whose aliases follow. "NAME=Не то" belongs to
    // another dataset, GONE is no field of the query, and the QTTY line comes after the empty line
    // that ends the section. What remains is NAME and PRICE.
    const QString aliases = QStringLiteral(" Чужой\r\nNAME=Не то\r\n Отчет\r\nNAME=Наименование\r\nGONE=Пропало\r\n"
                                           "PRICE=Розница\r\n\r\nQTTY=После пустой строки");
    StoreForm(QStringLiteral("POS\\Товары\\Розница"),
              GoodsTemplate(QStringLiteral("Розница"), aliases,
                            QStringLiteral("Строка [Отчет.\"Наименование\"] [Отчет.\"Розница\"]")));
    Window& w = NewWindow(QStringLiteral("frmGoodsC"), QStringLiteral("Товары"));
    ASSERT_TRUE(w.qrGoods->Locate(QStringLiteral("ID"), 3));
    w.grid->SelectedRows().Select(w.qrGoods->GetBookmark(), true);
    w.pm->PrintReport(0, true);
    // The memo replaces the aliases made from display labels; fields it doesn't mention are not
    // added.
    EXPECT_EQ(w.psMain->FieldAliases(), (QStringList{"NAME=Наименование", "PRICE=Розница"}));
    const QString pdf = TempFile(QStringLiteral("aliases.pdf"));
    w.report->ExportToPdf(pdf);
    const QStringList rows = PrintedRows(pdf);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("Строка Валидол 48"))) << rows[0].toStdString();
}

TEST_F(PrintManagerTest, AFormOutsideTheRenderersReachIsRefusedByNameAndNothingPrints)
{
    // A valid goods band by default. Each case below spoils one thing: a script on the report, an
    // event on a memo, a picture, or a field the dataset doesn't have.
    auto master = [](const QString& memoAttrs, const QString& text = QStringLiteral("Строка [Отчет.\"Товар\"]")) {
        return Band(QStringLiteral("TfrxMasterData"), QStringLiteral("Master"), 20,
                    Memo(QStringLiteral("mRow"), text, memoAttrs), QStringLiteral("DataSetName=\"Отчет\""));
    };
    struct Case {
        const char* name;
        QByteArray xml;
        // Names the offending property, object type or field, with its holder in brackets, so the
        // user can find the place in the form.
        QString refusal;   // after "Печатная форма POS\Товары\<name>: не поддерживается "
    } cases[] = {
        {"Скрипт", Template(master({}), QStringLiteral("ScriptText.Text=\"begin ShowMessage('x'); end.\"")),
         QStringLiteral("ScriptText (TfrxReport)")},
        {"Событие", Template(master(QStringLiteral("OnBeforePrint=\"mRowOnBeforePrint\""))),
         QStringLiteral("OnBeforePrint (mRow)")},
        {"Картинка",
         Template(master({}) + Band(QStringLiteral("TfrxReportSummary"), QStringLiteral("Summary"), 40,
                                    QStringLiteral("<TfrxPictureView Name=\"Logo\" Left=\"0\" Top=\"0\" Width=\"40\" "
                                                   "Height=\"40\"/>\n"))),
         QStringLiteral("TfrxPictureView (Logo)")},
        {"Чужое поле", Template(master({}, QStringLiteral("Строка [Отчет.\"Нет такого\"]"))),
         QStringLiteral("Отчет.\"Нет такого\" (mRow)")},
    };
    for (const Case& c : cases)
        StoreForm(QStringLiteral("POS\\Товары\\") + QString::fromUtf8(c.name), c.xml);
    Window& w = NewWindow(QStringLiteral("frmGoodsR"), QStringLiteral("Товары"));
    ASSERT_TRUE(w.qrGoods->Locate(QStringLiteral("ID"), 2));
    w.grid->SelectedRows().Select(w.qrGoods->GetBookmark(), true);
    int shown = 0;
    TKelReport::SetPreviewRunner([&](TKelReport&) { ++shown; });
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const TReportDesc* d = w.pm->ReportList().Find(name);
        ASSERT_TRUE(d) << c.name;
        // PrintReport takes a position, and the list need not follow the order in which the forms
        // were stored. The loop ends because d was found in this same list.
        int index = 0;
        while (w.pm->ReportList().Items(index) != d)
            ++index;
        // Stays in place if nothing is thrown, so a form that prints by mistake shows up as a text
        // mismatch. Other exception types are not caught and fail the test.
        QString message = QStringLiteral("<printed>");
        try {
            w.pm->PrintReport(index, false);
        } catch (const EReportUnsupported& e) {
            message = e.message();
        }
        EXPECT_EQ(message, QStringLiteral("Печатная форма POS\\Товары\\%1: не поддерживается %2").arg(name, c.refusal));
        // The refusal has to come before the first page is prepared and must leave the query's
        // controls enabled.
        EXPECT_EQ(w.report->PreparedPageCount(), 0) << c.name;
        EXPECT_FALSE(w.qrGoods->ControlsDisabled()) << c.name;
    }
    // The runner captures the local counter and must not outlive it.
    TKelReport::SetPreviewRunner({});
    EXPECT_EQ(shown, 0);
}

TEST_F(PrintManagerTest, ErrorsNameTheMissingPieces)
{
    StoreForm(QStringLiteral("POS\\Товары\\Ценник"), GoodsTemplate());
    Window& w = NewWindow(QStringLiteral("frmGoodsD"), QStringLiteral("Товары"));
    // Returns the text of the exception, or a marker if there was none, so that a missing error
    // also fails the comparison.
    auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.message();
        }
        return QStringLiteral("<no error>");
    };
    // Deleted by another workstation after the list was read.
    db->execute(QStringLiteral("update PRINT_FORMS set DELETED = 1"));
    // The window's list still holds the form. The error shows that PrintReport goes back to the
    // table for the template and does not accept a row marked deleted.
    EXPECT_EQ(message([&] { w.pm->PrintReport(0, true); }),
              QStringLiteral("Печатная форма POS\\Товары\\Ценник не найдена"));
    // Without an owner there is no window in which to look for a report.
    TPrintManager bare(nullptr);
    EXPECT_EQ(message([&] { bare.FindReport(); }), QStringLiteral("Не инициализировано свойство TPrintMenu.Report"));
    // A window whose manager has no folder: its report is found, the folder is missing.
    auto* noFolder = new TPrintManager(w.form.get());
    // Added by hand, because a manager without a folder has no stored forms to list.
    noFolder->ReportList().Add()->RepName = QStringLiteral("Ценник");
    EXPECT_EQ(message([&] { noFolder->PrintReport(0, true); }),
              QStringLiteral("Не инициализировано свойство TPrintMenu.Folder"));
    glAppPrintRoot.clear();
    EXPECT_EQ(message([&] { w.pm->BuildReportList(); }),
              QStringLiteral("Не инициализирована глобальная переменная glAppPrintRoot"));
    // The name is a global, so it is put back before the test ends.
    glAppPrintRoot = QStringLiteral("POS");
}

// The menu as text: one line per item, sub-menu items indented, "-" for a separator.
QStringList MenuText(const QMenu* menu, const QString& indent = {})
{
    // Each level indents by two blanks, so a form "Опись" inside "Авансы" gives the lines
    // "Авансы>" and "  Опись". Separators are told apart first, since they have no text worth
    // comparing.
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            out << indent + u'-';
        else if (a->menu())
            out << indent + a->text() + u'>' << MenuText(a->menu(), indent + QStringLiteral("  "));
        else
            out << indent + a->text();
    }
    return out;
}

TEST_F(PrintManagerTest, TheMenuHasSubMenusPerFolderLevelAndLeavesHiddenFormsOut)
{
    // Each template gets the last part of its name as title, which later tells which form a click
    // printed. "Кассы" is another folder that differs in one letter, and the form stored last is
    // marked deleted; neither may appear in the menu.
    for (const char* name : {"POS\\Касса\\Чек", "POS\\Касса\\Авансы\\Реестр", "POS\\Касса\\Авансы\\Опись",
                             "POS\\Касса\\Итоги\\Авансы\\Сводка", "POS\\Касса\\Архив\\Итоги\\Авансы\\Старая",
                             "POS\\Кассы\\Чужая"})
        StoreForm(QString::fromUtf8(name), GoodsTemplate(QString::fromUtf8(name).section(u'\\', -1)));
    StoreForm(QStringLiteral("POS\\Касса\\Удаленная"), GoodsTemplate(), {}, {}, 1);

    // Writes the setting under the same form key before the real window exists, because the hidden
    // names are needed when its list is built.
    TfrmGoodsList probe(QStringLiteral("frmCashA"));
    probe.Storage()->WriteStrKey(QStringLiteral("PrintForms"), QStringLiteral("Invisible"),
                                 QStringLiteral("Чек,Нет такой"));
    // Makes sure the value is written out before another window with this key reads it.
    FlushStorages();

    Window& w = NewWindow(QStringLiteral("frmCashA"), QString());
    // An item of the window itself. The manager must add its own items after it, behind a
    // separator, and leave it alone when it rebuilds.
    w.menu->addAction(QStringLiteral("Обновить"));
    int afterList = 0;
    w.pm->OnAfterReportList = [&](TPrintManager&) { ++afterList; };
    // Built when the window shows, with the folder set and the list empty.
    w.pm->SetLoading(true);
    // While loading, setting the folder does not read the list, so the count stays 0 until the
    // window is shown.
    w.pm->SetFolder(QStringLiteral("Касса"));
    w.pm->SetLoading(false);
    EXPECT_EQ(w.pm->ReportList().Count(), 0);
    w.form->show();
    EXPECT_EQ(afterList, 1);
    // Folders of one name under different parents stay apart.
    const QStringList expected{"Обновить", "-",         "Авансы>",  "  Опись",        "  Реестр",
                               "Архив>",   "  Итоги>",  "    Авансы>", "      Старая", "Итоги>",
                               "  Авансы>", "    Сводка"};
    EXPECT_EQ(MenuText(w.menu), expected);
    // A rebuild replaces the earlier items: the menu comes out the same instead of doubled, and
    // the event fires again.
    w.pm->BuildReportList();
    EXPECT_EQ(MenuText(w.menu), expected);
    EXPECT_EQ(afterList, 2);

    // A click prints its own form (the preview is the test's).
    QStringList shown;
    TKelReport::SetPreviewRunner([&](TKelReport& r) { shown << r.FindObject(u"mTitle")->Prop(u"Text"); });
    // Positions count from the window's own item: 0 is "Обновить", 1 the separator, 2 "Авансы", 3
    // "Архив", 4 "Итоги". This click reaches "Реестр", the next one "Сводка" two levels down.
    w.menu->actions()[2]->menu()->actions()[1]->trigger();
    w.menu->actions()[4]->menu()->actions()[0]->menu()->actions()[0]->trigger();
    TKelReport::SetPreviewRunner({});
    EXPECT_EQ(shown, (QStringList{"Реестр", "Сводка"}));

    // Hidden in one window only.
    Window& other = NewWindow(QStringLiteral("frmCashB"), QStringLiteral("Касса"));
    // This menu has no item of its own and hence no separator. The folders take the first ten
    // lines, so index 9 is "Сводка", followed by "Чек", which is hidden for the key frmCashA
    // alone.
    EXPECT_EQ(MenuText(other.menu).mid(9), (QStringList{"    Сводка", "Чек"}));
    w.form->close();
}

TEST_F(PrintManagerTest, TheFormSetDialogStoresTheHiddenNamesAndUpdatesTheMenu)
{
    for (const char* name : {"POS\\Касса\\Чек", "POS\\Касса\\Опись"})
        StoreForm(QString::fromUtf8(name), GoodsTemplate());
    Window& w = NewWindow(QStringLiteral("frmCashC"), QStringLiteral("Касса"));
    // The action is given just the window and finds the print manager through it.
    auto* action = new TPrintManFormSet(w.form.get());
    EXPECT_EQ(action->text(), QStringLiteral("Набор форм"));
    EXPECT_EQ(action->PrintMan(), w.pm);
    // Registered before the trigger, because the dialog is modal and trigger() returns only after
    // it has closed.
    WhenShown<TfrmPrintFormSet>([](TfrmPrintFormSet* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Печатные формы"));
        TMemTable* items = d->frGrid->Items;
        ASSERT_TRUE(items->Locate(QStringLiteral("Name"), QStringLiteral("Чек")));
        // The unticked box goes into the table with Post; the dialog works on these rows, not on
        // the cell widgets.
        items->Edit();
        items->FBN(u"Checked")->SetAsBoolean(false);
        items->Post();
        d->btnOk->click();
    });
    action->trigger();
    // The window's menu is already up to date when the dialog closes, with no rebuild call from
    // the test.
    EXPECT_EQ(MenuText(w.menu), QStringList{QStringLiteral("Опись")});
    EXPECT_EQ(w.form->Storage()->ReadStrKey(QStringLiteral("PrintForms"), QStringLiteral("Invisible")),
              QStringLiteral("Чек"));
    // No manager: the action is off.
    QObject lonely;
    TPrintManDesigner designer(&lonely);
    designer.Update();
    EXPECT_FALSE(designer.isEnabled());
}

} // namespace
} // namespace kel::pos::test
