/*
 * Follows a print form between the report designer, the print manager and the print_forms table.
 * RunDesigner calls the window's OnBeforePrint, then shows the designer modally; inside it
 * OpenReport and SaveReport show the save/load dialog in turn. Each modal step is driven by a
 * lambda given to WhenShown before the call that opens it, which is why these lambdas nest. The
 * outcome is read back from the table, the manager's report list, the saved XML or the text of an
 * exported PDF. Two tests need no designer window and call the manager directly.
 */
#include "PrintFormsFixture.h"

#include "uiframework/printforms/PrintSaveLoad.h"
#include "uiframework/report/ReportDesigner.h"

#include "foundation/db/IBCQuery.h"

#include "ModalDriver.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace kel::pos::test {
namespace {

TEST(PrintDesignerUnits, TheVariableListIsOursThenTheTemplatesOtherCategories)
{
    TPrintManager pm(nullptr);
    // A name with a leading blank is a category, and the names after it belong to it. This one is
    // set before any category, so it stands at the top level.
    pm.Variables().SetVariable(QStringLiteral("Итог"), 1);
    pm.Variables().SetVariable(QStringLiteral(" Отчет"), {});
    pm.Variables().SetVariable(QStringLiteral("Период"), QStringLiteral("декабрь"));
    TKelReport report;
    TKelReportVariables& stored = report.Variables();
    stored.SetVariable(QStringLiteral("Вне категорий"), 1);
    stored.AddVariable(QStringLiteral("Отчет"), QStringLiteral("Старый период"), 2);
    stored.AddVariable(QStringLiteral("Подписи"), QStringLiteral("Директор"), QStringLiteral("Петров"));
    // The manager's three entries come first, as they are. Of the template's own, the variable
    // outside any category goes, and so does the category Отчет with its old variable, because the
    // manager has that category too. Only Подписи and its variable are carried over, with the
    // value kept.
    pm.UpdateVarList(report);
    QStringList names;
    for (const auto& item : report.Variables().ItemList())
        names << item.Name;
    EXPECT_EQ(names, (QStringList{"Итог", " Отчет", "Период", " Подписи", "Директор"}));
    EXPECT_EQ(report.Variables().Variable(QStringLiteral("Директор")).toString(), QStringLiteral("Петров"));
}

class PrintDesignerTest : public PrintFormsFixture {
protected:
    // Reads the live row of a form by its full path name and returns its XML. The row's sort goes
    // into sortOf as a side effect, so sortOf has a meaning only after this call and belongs to
    // the form asked for last.
    QByteArray StoredXml(const QString& name)
    {
        TIBCQuery q;
        q.SetConnection(con->Connect);
        q.SetTransaction(con->trRead);
        q.SetSQL(QStringLiteral("select rep_xml, sort_fields from print_forms where rep_name = :n and deleted = 0"));
        q.ParamByName(u"n")->SetAsString(name);
        q.Open();
        sortOf = q.FBN(u"SORT_FIELDS")->AsString();
        return q.FBN(u"REP_XML")->AsBytes();
    }
    QString sortOf;
};

TEST_F(PrintDesignerTest, TheDesignerLoadsAndSavesThroughTheDatabaseWithTheAliasesMemo)
{
    StoreForm(QStringLiteral("POS\\Товары\\Ценник"), GoodsTemplate(QStringLiteral("Ценник"), QStringLiteral(""), 
                                                                     QStringLiteral("[Отчет.\"Товар\"]")),
              QStringLiteral("NAME"));
    Window& w = NewWindow(QStringLiteral("frmGoodsE"), QStringLiteral("Товары"));
    // Differs from the sort stored with the form, so that the switch to NAME after loading can be
    // seen.
    w.sort->SetSort(QStringLiteral("PRICE"), true);
    QList<std::pair<int, bool>> before;
    w.pm->OnBeforePrint = [&](TPrintManager& m, int index, bool inDesigner) {
        before << std::make_pair(index, inDesigner);
        m.Variables().SetVariable(QStringLiteral("Период"), QStringLiteral("декабрь"));
    };
    // Set by the lambda and asserted after the run: if the designer never opened, none of the
    // checks inside would be made and the test would pass empty.
    bool ran = false;
    WhenShown<TKelReportDesigner>([&](TKelReportDesigner* d) {
        ran = true;
        EXPECT_TRUE(w.qrGoods->ControlsDisabled());   // the main dataset is held while designing
        EXPECT_TRUE(d->Report()->Variables().Contains(QStringLiteral("Период")));
        WhenShown<TfrmPrintSaveLoad>([](TfrmPrintSaveLoad* s) {
            ASSERT_TRUE(s->qrReps->Locate(QStringLiteral("RNAME"), QStringLiteral("Ценник")));
            s->btnOk->click();
        });
        EXPECT_TRUE(d->OpenReport());
        EXPECT_EQ(d->Report()->FindObject(u"mTitle")->Prop(u"Text"), QStringLiteral("Ценник"));
        // The report carries the short name; the root and the window's folder appear only in the
        // table, as in POS\Товары\Ценник.
        EXPECT_EQ(d->Report()->FileName(), QStringLiteral("Ценник"));
        EXPECT_EQ(w.sort->CurrSort().AsString(), QStringLiteral("NAME"));   // the form's sort applied
        // Changed after loading, so the saved copy must take the window's sort of the moment and
        // not the NAME of the form it was made from.
        w.sort->SetSort(QStringLiteral("QTTY"), true);
        WhenShown<TfrmPrintSaveLoad>([](TfrmPrintSaveLoad* s) {
            EXPECT_TRUE(s->edName->text().isEmpty());   // "save as" forgets the name
            EXPECT_TRUE(s->cbSaveSort->isChecked());
            s->edName->setText(QStringLiteral("Копия"));
            s->btnOk->click();
        });
        EXPECT_TRUE(d->SaveReport(true));
        EXPECT_EQ(d->Report()->FileName(), QStringLiteral("Копия"));
        // Ends the designer's modal loop; RunDesigner does not return before this.
        d->done(QDialog::Rejected);
    });
    w.pm->RunDesigner();
    ASSERT_TRUE(ran);
    // One call for the whole designer run, with index -1 as no form of the list is being printed.
    EXPECT_EQ(before, (QList<std::pair<int, bool>>{{-1, true}}));
    EXPECT_EQ(w.pm->LastLoadRep(), QStringLiteral("Копия"));
    EXPECT_FALSE(w.qrGoods->ControlsDisabled());
    ASSERT_TRUE(glDesigner);
    // The global designer object stays after the run. Its handlers are empty again, so a later use
    // does not call back into this window's manager.
    EXPECT_FALSE(glDesigner->OnSaveReport);
    EXPECT_FALSE(glDesigner->OnLoadReport);
    // The list was built again: the new form is in it.
    ASSERT_EQ(w.pm->ReportList().Count(), 2);
    EXPECT_EQ(w.pm->ReportList().Items(0)->RepName, QStringLiteral("Копия"));

    TKelReport copy;
    copy.LoadFromBytes(StoredXml(QStringLiteral("POS\\Товары\\Копия")));
    // Filled by the StoredXml call just above. SetSort with QTTY and true is stored as QTTY DESC.
    EXPECT_EQ(sortOf, QStringLiteral("QTTY DESC"));
    const TRepNode* memo = copy.FindObject(u"Memo_DataSetsAliases");
    ASSERT_TRUE(memo);
    // The memo has one heading line for the dataset, with the leading blank of a category, then a
    // line of field and alias for each field. A field with no alias of its own gets its name on
    // both sides, as PRICE_OLD and ID do.
    EXPECT_EQ(memo->Prop(u"Text").split(QStringLiteral("\r\n")),
              (QStringList{" Отчет", "NAME=Товар", "QTTY=Кол-во штук", "PRICE=Цена", "PRICE_OLD=PRICE_OLD", "ID=ID"}));
}

TEST_F(PrintDesignerTest, TheDesignersNullSwitchOffStaysWithTheFormsItSaves)
{
    // PRICE_OLD is null here, and the template's row prints it between angle brackets: a null
    // turned into a number shows as <0>, one left alone as <>.
    db->execute(QStringLiteral("insert into PF_GOODS (ID, NAME, QTTY, PRICE, PRICE_OLD) "
                               "values (6, 'Пластырь', null, 5.00, null)"));
    const QString row = QStringLiteral("Строка [Отчет.\"Товар\"] <[Отчет.\"PRICE_OLD\"]>");
    StoreForm(QStringLiteral("POS\\Товары\\Остаток"), GoodsTemplate(QStringLiteral("Остаток"), {}, row));
    Window& w = NewWindow(QStringLiteral("frmGoodsN"), QStringLiteral("Товары"));
    ASSERT_TRUE(w.qrGoods->Locate(QStringLiteral("ID"), 6));
    // Printing has to start from this record, because the helper below returns just the first line
    // that begins with Строка.
    w.grid->SelectedRows().Select(w.qrGoods->GetBookmark(), true);
    int n = 0;
    // Prints a form by name and returns its data row as PDF text. The index is looked up on each
    // call, since the designer run rebuilds the list and positions may shift. A missing form or
    // row gives a marker text, so the failed comparison tells which it was. The counter n gives
    // each export its own file.
    auto printed = [&](const QString& form) {
        int index = -1;
        for (int i = 0; i < w.pm->ReportList().Count(); ++i)
            if (w.pm->ReportList().Items(i)->RepName == form)
                index = i;
        if (index < 0)
            return QStringLiteral("<no form %1>").arg(form);
        w.pm->PrintReport(index, true);
        const QString pdf = TempFile(QStringLiteral("nulls%1.pdf").arg(++n));
        w.report->ExportToPdf(pdf);
        for (const QString& line : PdfText(pdf).split(u'\n'))
            if (line.simplified().startsWith(QStringLiteral("Строка")))
                return line.simplified();
        return QStringLiteral("<no row>");
    };
    EXPECT_EQ(printed(QStringLiteral("Остаток")), QStringLiteral("Строка Пластырь <0>"));

    WhenShown<TKelReportDesigner>([&](TKelReportDesigner* d) {
        EXPECT_FALSE(d->Report()->ConvertNulls());
        // The user builds a form (here: the stored one's layout) and saves it under a new name.
        d->Report()->LoadFromBytes(GoodsTemplate(QStringLiteral("Пустые"), {}, row));
        WhenShown<TfrmPrintSaveLoad>([](TfrmPrintSaveLoad* s) {
            s->edName->setText(QStringLiteral("Пустые"));
            s->btnOk->click();
        });
        EXPECT_TRUE(d->SaveReport(true));
        d->done(QDialog::Rejected);
    });
    w.pm->RunDesigner();
    // The switch is saved inside the form's XML, so it travels with that form and not with the
    // window. Loading another layout into the designer's report did not turn it back on.
    EXPECT_TRUE(StoredXml(QStringLiteral("POS\\Товары\\Пустые")).contains("EngineOptions.ConvertNulls=\"False\""));
    // The form stored before prints as it did; the designer's form prints an empty number empty.
    EXPECT_EQ(printed(QStringLiteral("Остаток")), QStringLiteral("Строка Пластырь <0>"));
    EXPECT_EQ(printed(QStringLiteral("Пустые")), QStringLiteral("Строка Пластырь <>"));
}

TEST_F(PrintDesignerTest, SavingANewReportBringsTheWindowsVariablesBackAndForgetsTheLoadedName)
{
    StoreForm(QStringLiteral("POS\\Товары\\Ценник"), GoodsTemplate(QStringLiteral("Ценник")));
    Window& w = NewWindow(QStringLiteral("frmGoodsV"), QStringLiteral("Товары"));
    w.pm->OnBeforePrint = [](TPrintManager& m, int, bool) {
        m.Variables().SetVariable(QStringLiteral(" Отчет"), {});
        m.Variables().SetVariable(QStringLiteral("Период"), QStringLiteral("декабрь"));
    };
    // Looks through all levels of the data tree for an item with exactly this text.
    auto treeHas = [](const TKelReportDesigner* d, const QString& text) {
        return !d->DataTree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).isEmpty();
    };
    bool ran = false;
    WhenShown<TKelReportDesigner>([&](TKelReportDesigner* d) {
        ran = true;
        WhenShown<TfrmPrintSaveLoad>([](TfrmPrintSaveLoad* s) {
            ASSERT_TRUE(s->qrReps->Locate(QStringLiteral("RNAME"), QStringLiteral("Ценник")));
            s->btnOk->click();
        });
        ASSERT_TRUE(d->OpenReport());
        // The manager now remembers a loaded name. NewReport has to clear it, or the plain save
        // below would go to Ценник without asking.
        EXPECT_EQ(w.pm->LastLoadRep(), QStringLiteral("Ценник"));
        d->NewReport();
        // A new report starts without the window's variables, in the report and in the tree alike;
        // both are filled again by the save, as checked after it.
        EXPECT_FALSE(d->Report()->Variables().Contains(QStringLiteral("Период")));
        EXPECT_FALSE(treeHas(d, QStringLiteral("Период")));
        WhenShown<TfrmPrintSaveLoad>([](TfrmPrintSaveLoad* s) {
            EXPECT_TRUE(s->edName->text().isEmpty());   // a plain save of a new report asks for a name
            s->edName->setText(QStringLiteral("Новая"));
            s->btnOk->click();
        });
        // False asks for a plain save, but with no name to save under the dialog opens all the
        // same.
        EXPECT_TRUE(d->SaveReport(false));
        EXPECT_EQ(d->Report()->FileName(), QStringLiteral("Новая"));
        EXPECT_TRUE(d->Report()->Variables().Contains(QStringLiteral("Период")));
        EXPECT_TRUE(treeHas(d, QStringLiteral("Период")));
        EXPECT_TRUE(treeHas(d, QStringLiteral("Товар")));   // the window's dataset by its aliases
        d->done(QDialog::Rejected);
    });
    w.pm->RunDesigner();
    ASSERT_TRUE(ran);
    // The loaded form and the new one, as isql sees the table.
    EXPECT_EQ(IsqlRows(QStringLiteral("select count(*) from print_forms where rep_name starting with 'POS\\' "
                                      "and deleted = 0")),
              QStringList{QStringLiteral("2")});
    EXPECT_FALSE(StoredXml(QStringLiteral("POS\\Товары\\Новая")).isEmpty());
}

TEST_F(PrintDesignerTest, ASavedFormWithoutTheMemoGetsOneOnItsDataPage)
{
    Window& w = NewWindow(QStringLiteral("frmGoodsF"), QStringLiteral("Товары"));
    TKelReport& r = *w.report;
    r.LoadFromBytes(GoodsTemplate(QStringLiteral("Без памятки"), QStringLiteral("")));
    // Takes the memo out but leaves its Data page, so SaveAliases has a place to create a new one.
    r.Root().Find(u"Data")->RemoveChild(r.FindObject(u"Memo_DataSetsAliases"));
    // Goes before SaveAliases, which writes the aliases of the datasets prepared here.
    w.pm->PrepareDataSets(r);
    w.pm->SaveAliases(r);
    const TRepNode* memo = r.FindObject(u"Memo_DataSetsAliases");
    ASSERT_TRUE(memo);
    EXPECT_EQ(memo->Parent()->Name(), QStringLiteral("Data"));
    // The four properties are joined into one string, so a single comparison covers left, top,
    // width and height in that order.
    EXPECT_EQ(memo->Prop(u"Left") + u',' + memo->Prop(u"Top") + u',' + memo->Prop(u"Width") + u',' + memo->Prop(u"Height"),
              QStringLiteral("10,10,160,16"));
    EXPECT_TRUE(memo->Prop(u"Text").startsWith(QStringLiteral(" Отчет\r\nNAME=Товар")));
    // No memo and no data page: nothing is added.
    r.LoadFromBytes(GoodsTemplate());
    // The report now holds a template with no Data page. SaveAliases has to get through without
    // one, and the null check shows that it put the memo nowhere else.
    w.pm->SaveAliases(r);
    EXPECT_EQ(r.FindObject(u"Memo_DataSetsAliases"), nullptr);
}

} // namespace
} // namespace kel::pos::test
