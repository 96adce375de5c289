// The preview and the designer, offscreen: pages, zoom, page set-up, print and PDF through a
// prompter of the test; the designer's objects, data tree, hooks and preview.
#include "ReportFixture.h"

#include "uiframework/report/ReportDesigner.h"
#include "uiframework/report/ReportPreview.h"

#include "foundation/forms/MixFuncWin.h"

#include <QFile>
#include <QPageLayout>
#include <QPrinter>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

using namespace kel::pos;
using namespace kel::pos::test;

namespace {

// Stands in for the print, page set-up and PDF dialogs. The test sets the answer in a public field
// before the call that would open a dialog, and an empty file name plays the cancelled one.
class TestPrompter : public TReportPrompter {
public:
    QString pdf;
    QString printTo;          // the "printer": a PDF file
    bool landscape = false;
    int printSetups = 0;
    bool PrintSetup(QPrinter& printer, QWidget*) override
    {
        ++printSetups;
        if (printTo.isEmpty())
            return false;
        // Printing into a PDF gives a file whose pages and text the test can read back.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printTo);
        return true;
    }
    bool PageSetup(QPageLayout& layout, QWidget*) override
    {
        // The margins go left, top, right, bottom. The left one of 20 comes back later as the
        // page's LeftMargin property.
        layout.setOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        layout.setMargins(QMarginsF(20, 15, 20, 15));
        return true;
    }
    QString PdfFileName(const QString& suggested, QWidget*) override
    {
        // The suggestion is recorded even when the answer is empty, so a cancelled export can be
        // examined as well.
        lastSuggested = suggested;
        return pdf;
    }
    QString lastSuggested;
};

// Holds a report over a goods table and routes dialogs and message boxes to the test. The
// prompter, the message hook and the preview runner are set through static or free functions and
// outlive a test, so TearDown takes them back.
class ReportWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        QList<QVariantList> rows;
        // Enough rows to run over at least three pages, which the preview test asserts before it
        // turns them.
        for (int i = 1; i <= 120; ++i)
            rows << QVariantList{QStringLiteral("Товар %1").arg(i), i, QStringLiteral("2.00"), QVariant()};
        goods = GoodsTable(rows);
        ds.SetUserName(QStringLiteral("Отчет"));
        ds.SetDataSet(goods.get());
        // Two fields get aliases, and the designer test expects exactly these two as children of
        // the dataset in the data tree.
        ds.FieldAliases() = QStringList{QStringLiteral("NAME=Товар"), QStringLiteral("QTTY=Кол-во")};
        report.AddDataSet(&ds);
        report.SetFileName(QStringLiteral("Список"));
        SetVariables();
        auto p = std::make_unique<TestPrompter>();
        // The raw pointer is taken before the move, since TReportPrompter owns the object
        // afterwards.
        prompter = p.get();
        TReportPrompter::Set(std::move(p));
        // The hook captures the fixture and reads answer at the moment of the question, so a test
        // can change the reply between two calls.
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                                 QMessageBox::StandardButton) {
            messages << text;
            return answer;
        });
    }
    void TearDown() override
    {
        TReportPrompter::Set(nullptr);
        SetMessageBoxHook({});
        TKelReport::SetPreviewRunner({});
    }

    void LoadList()
    {
        report.LoadFromBytes(Template(
            Band(QStringLiteral("TfrxMasterData"), QStringLiteral("MasterData1"), 20,
                 Memo(QStringLiteral("Memo1"), QStringLiteral("[Отчет.\"Товар\"] за [Период]")),
                 QStringLiteral("DataSetName=\"Отчет\"")) +
            Band(QStringLiteral("TfrxPageFooter"), QStringLiteral("PageFooter1"), 20,
                 Memo(QStringLiteral("Memo2"), QStringLiteral("Стр. [Page#]")))));
        // Set again after the load, so that [Период] has its value whatever the template brought
        // with it.
        SetVariables();
    }

    void SetVariables()
    {
        // The leading space makes this entry a category, not a variable; the data tree shows it as
        // "Отчет" without the space.
        report.Variables().SetVariable(QStringLiteral(" Отчет"), {});
        report.Variables().SetVariable(QStringLiteral("Период"), QStringLiteral("декабрь"));
    }

    // The order of declaration matters: members are destroyed in reverse, so the report goes
    // before the dataset it refers to, and the dataset before its table.
    std::unique_ptr<TMemTable> goods;
    TKelReportDataSet ds;
    TKelReport report;
    TestPrompter* prompter = nullptr;
    QStringList messages;
    // No by default: a question about unsaved changes is answered by dropping them.
    QMessageBox::StandardButton answer = QMessageBox::No;
};

TEST_F(ReportWindows, PreviewTurnsPagesZoomsPrintsAndExports)
{
    LoadList();
    ASSERT_TRUE(report.PrepareReport());
    const int pages = report.PreparedPageCount();
    // With three pages or more, the step from page 0 to page 1 does not yet reach the last page,
    // so NextPage and LastPage are told apart.
    ASSERT_GE(pages, 3);
    TKelReportPreview pv(report);
    pv.show();
    EXPECT_EQ(pv.PageIndex(), 0);
    pv.NextPage();
    EXPECT_EQ(pv.PageIndex(), 1);
    pv.LastPage();
    EXPECT_EQ(pv.PageIndex(), pages - 1);
    pv.NextPage();
    EXPECT_EQ(pv.PageIndex(), pages - 1) << "stays on the last page";
    pv.FirstPage();
    // Going back from the first page must leave the index at 0 and not make it negative.
    pv.PriorPage();
    EXPECT_EQ(pv.PageIndex(), 0);

    pv.SetZoom(1.0);
    const QSize one = pv.RenderedPage().size();
    pv.SetZoom(2.0);
    const QSize two = pv.RenderedPage().size();
    // Two pixels of tolerance absorb the rounding of the page size at each zoom.
    EXPECT_NEAR(two.width(), 2 * one.width(), 2);
    // A4 is 210 mm wide: 210 / 25.4 * 96 = 793.7, rounded to 794 pixels.
    EXPECT_NEAR(one.width(), 794, 2) << "A4 at 96 per inch";
    // Something is painted on the page.
    const QImage img = pv.RenderedPage();
    int dark = 0;
    // Looks at every second pixel both ways, a quarter of the image, and counts those darker than
    // middle grey; a blank page would give 0.
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            dark += qGray(img.pixel(x, y)) < 128;
    EXPECT_GT(dark, 50);
    pv.ZoomWholePage();
    EXPECT_LT(pv.Zoom(), 2.0);

    // PDF: the prompter's file, every page.
    prompter->pdf = TempFile(QStringLiteral("preview.pdf"));
    ASSERT_TRUE(pv.ExportPdf());
    // The suggested name is the report's own file name with .pdf added.
    EXPECT_EQ(prompter->lastSuggested, QStringLiteral("Список.pdf"));
    EXPECT_EQ(PdfPages(prompter->pdf), pages);
    // The footer of page 2 shows that [Page#] was worked out per page and that the text can be
    // read in the file.
    EXPECT_TRUE(PdfText(prompter->pdf, 2).contains(QStringLiteral("Стр. 2")));
    prompter->pdf.clear();
    EXPECT_FALSE(pv.ExportPdf()) << "cancelled";

    // Printing: a cancelled dialog prints nothing; the chosen printer gets every page.
    EXPECT_FALSE(pv.PrintReport());
    // Until here printTo was empty, which is what made the print call above a cancelled one.
    prompter->printTo = TempFile(QStringLiteral("printed.pdf"));
    ASSERT_TRUE(pv.PrintReport());
    EXPECT_EQ(PdfPages(prompter->printTo), pages);
    // One memo joins a dataset field and a variable, so this text proves that both were filled in.
    EXPECT_TRUE(PdfText(prompter->printTo, 1).contains(QStringLiteral("Товар 1 за декабрь")));
    // Printing without the preview asks the same dialog.
    prompter->printTo = TempFile(QStringLiteral("direct.pdf"));
    // A new file name is set first, so the page count cannot come from the file printed by the
    // preview.
    ASSERT_TRUE(report.Print());
    EXPECT_EQ(PdfPages(prompter->printTo), pages);

    // Page set-up: landscape with wider margins, the report laid out again.
    prompter->landscape = true;
    ASSERT_TRUE(pv.PageSetup());
    EXPECT_EQ(report.PageLayout(0).orientation(), QPageLayout::Landscape);
    // Landscape A4 is 210 mm high instead of 297, so the same 120 rows need more pages.
    EXPECT_GT(report.PreparedPageCount(), pages) << "fewer rows fit across";
    EXPECT_EQ(report.Root().ChildOfClass(u"TfrxReportPage")->Prop(u"LeftMargin"), QStringLiteral("20"));
    // The preview has to follow the new page count, not the one it was opened with.
    pv.LastPage();
    EXPECT_EQ(pv.PageIndex(), report.PreparedPageCount() - 1);
}

TEST_F(ReportWindows, DesignerBuildsAFormWithTheDataTreeAndRunsTheHooks)
{
    // Execute holds the test until the designer closes, so the work on the open window is queued
    // on a zero timer before it and ends with close(). The counters are checked after Execute
    // returns.
    TKelReportDesigner designer;
    int saves = 0, shows = 0;
    QByteArray savedXml;
    designer.OnShow = [&] { ++shows; };
    designer.OnSaveReport = [&](TKelReport& r, bool saveAs) {
        ++saves;
        EXPECT_FALSE(saveAs);
        savedXml = r.SaveToBytes();
        // Returning true reports the save as done, after which the designer no longer counts as
        // modified.
        return true;
    };
    int previews = 0;
    // Takes the place of the preview window, which would wait for a user; the report arrives with
    // its pages already prepared.
    TKelReport::SetPreviewRunner([&](TKelReport& r) {
        ++previews;
        EXPECT_GE(r.PreparedPageCount(), 1);
    });
    QTimer::singleShot(0, &designer, [&] {
        // The data tree: the dataset with its aliases, the variables by category, system values.
        QStringList top;
        for (int i = 0; i < designer.DataTree()->topLevelItemCount(); ++i)
            top << designer.DataTree()->topLevelItem(i)->text(0);
        EXPECT_EQ(top, (QStringList{QStringLiteral("Отчет"), QStringLiteral("Переменные"), QStringLiteral("Системные")}));
        EXPECT_EQ(designer.DataTree()->topLevelItem(0)->childCount(), 2);
        EXPECT_EQ(designer.DataTree()->topLevelItem(1)->child(0)->text(0), QStringLiteral("Отчет"));

        // The page is selected first, to be the place for the new band; the memo added next lands
        // in that band.
        ASSERT_TRUE(designer.Select(QStringLiteral("Page1")));
        TRepNode* band = designer.AddBand(QStringLiteral("TfrxMasterData"));
        ASSERT_NE(band, nullptr);
        // A new data band takes the report's dataset by itself.
        EXPECT_EQ(band->Prop(u"DataSetName"), QStringLiteral("Отчет"));
        TRepNode* memo = designer.AddMemo();
        ASSERT_NE(memo, nullptr);
        // A double click on an alias puts its reference into the text.
        QTreeWidgetItem* alias = designer.DataTree()->topLevelItem(0)->child(0);
        emit designer.DataTree()->itemDoubleClicked(alias, 0);
        EXPECT_EQ(memo->Prop(u"Text"), QStringLiteral("[Отчет.\"Товар\"]"));
        // The reference is appended to the selected memo, giving [Отчет."Товар"][Период] with no
        // space between. That is why the printed text is expected as "Товар 1январь".
        designer.InsertReference(QStringLiteral("Период"));
        ASSERT_TRUE(designer.SetSelectedProp(QStringLiteral("Width"), QStringLiteral("300")));
        // A refused value is taken back with its message.
        EXPECT_FALSE(designer.SetSelectedProp(QStringLiteral("Rotation"), QStringLiteral("90")));
        EXPECT_FALSE(memo->HasProp(u"Rotation"));
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_TRUE(messages.last().contains(QStringLiteral("не поддерживается Rotation=90")));
        // The property table shows the chosen memo.
        bool widthShown = false;
        for (int r = 0; r < designer.PropertyTable()->rowCount(); ++r)
            if (designer.PropertyTable()->item(r, 0)->text() == u"Width")
                widthShown = designer.PropertyTable()->item(r, 1)->text() == u"300";
        EXPECT_TRUE(widthShown);
        // Added after the data band on purpose: the saved form must still have the title first.
        designer.AddBand(QStringLiteral("TfrxReportTitle"));
        designer.AddLine();
        designer.PreviewReport();
        EXPECT_TRUE(designer.Modified());
        EXPECT_TRUE(designer.SaveReport(false));
        EXPECT_FALSE(designer.Modified());
        designer.close();
    });
    // Clearing drops the form but not the datasets and variables, which the queued steps still
    // find in the data tree.
    report.Clear();
    designer.Execute(report);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(previews, 1);
    // The saved form prints what was designed; the title band stands before the data band.
    TKelReport again;
    again.AddDataSet(&ds);
    again.LoadFromBytes(savedXml, QStringLiteral("Новая"));
    // The form kept the variables the designer offered; the window sets their values.
    EXPECT_EQ(again.Variables().Variable(QStringLiteral("Период")).toString(), QStringLiteral("декабрь"));
    // A value other than the saved one shows that the print reads the variable at run time.
    again.Variables().SetVariable(QStringLiteral("Период"), QStringLiteral("январь"));
    const TRepNode* page = again.Root().ChildOfClass(u"TfrxReportPage");
    // The memo and the line sit inside bands, so the page itself has just two children.
    ASSERT_EQ(page->Children().size(), 2u);
    EXPECT_EQ(page->Children()[0]->ClassName(), QStringLiteral("TfrxReportTitle"));
    ASSERT_TRUE(again.PrepareReport());
    const QString pdf = TempFile(QStringLiteral("designed.pdf"));
    again.ExportToPdf(pdf);
    EXPECT_TRUE(PdfText(pdf, 1).contains(QStringLiteral("Товар 1январь")));
}

TEST_F(ReportWindows, DesignerLoadsThroughTheHookAndAsksBeforeLosingChanges)
{
    TKelReportDesigner designer;
    designer.OnLoadReport = [&](TKelReport& r) {
        // LoadList fills the fixture's report, so the hook also checks that the designer passed
        // that same object.
        LoadList();
        EXPECT_EQ(&r, &report);
        return true;
    };
    int saves = 0;
    designer.OnSaveReport = [&](TKelReport&, bool) { return ++saves, true; };
    QTimer::singleShot(0, &designer, [&] {
        ASSERT_TRUE(designer.OpenReport());
        EXPECT_TRUE(designer.Select(QStringLiteral("Memo1")));
        EXPECT_TRUE(designer.Select(QStringLiteral("PageFooter1")));
        // Deleting the band takes its memo along, and the selection falls back to the page.
        designer.DeleteSelected();
        EXPECT_EQ(report.FindObject(u"Memo2"), nullptr);
        EXPECT_EQ(designer.Selected()->Name(), QStringLiteral("Page1"));
        // Cancel keeps the designer open; No closes without saving.
        answer = QMessageBox::Cancel;
        designer.close();
        EXPECT_TRUE(designer.isVisible());
        answer = QMessageBox::No;
        designer.close();
    });
    designer.Execute(report);
    EXPECT_EQ(saves, 0);
    // One question for each of the two close() calls; neither Cancel nor No may reach the save
    // hook.
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.value(0), QStringLiteral("Сохранить изменения в печатной форме?"));
    // A new form drops the loaded one and the variables.
    QTimer::singleShot(0, &designer, [&] {
        designer.NewReport();
        EXPECT_EQ(report.FindObject(u"Memo1"), nullptr);
        EXPECT_EQ(report.Variables().Count(), 0);
        designer.close();
    });
    // The same designer runs a second time, over the report that still holds the loaded form.
    designer.Execute(report);
}

} // namespace
