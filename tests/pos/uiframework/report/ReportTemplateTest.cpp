// The stored form: what is refused (by name, before anything prints), the round trip of load and
// save without default values, the stored variables, and the variable list's categories.
#include "ReportFixture.h"

#include <QFile>

using namespace kel::pos;
using namespace kel::pos::test;

namespace {

// Checks how a report form is loaded, refused and saved, and how its variables are grouped.
// Refusal comes in two steps: loading rejects elements and properties outside the supported
// subset, while references to fields, variables and datasets are checked when the report is
// prepared, since loading knows nothing of the data. Both give a message with the form's name, the
// refused item and the object holding it, and the tests compare it in full. A loaded form is saved
// in a reduced form without default values, which must then load and save without further change.
// The helper here wraps memos in a data band bound to the dataset name that the tests use.
QString MasterWith(const QString& memo)
{
    return Band(QStringLiteral("TfrxMasterData"), QStringLiteral("MasterData1"), 20, memo,
                QStringLiteral("DataSetName=\"Отчет\""));
}

TEST(ReportTemplate, OutsideTheSubsetIsRefusedOnLoadByElementAndObject)
{
    struct Case {
        // Names the case in a failure message; it plays no part in the check itself.
        const char* what;
        QByteArray xml;
        QString message;
    };
    const QString memo = Memo(QStringLiteral("Memo1"), QStringLiteral("x"));
    // The item is named by its element or attribute, with the value added where only that value is
    // refused, as in Rotation=90. The object in brackets is the named element that holds it; for
    // attributes of the root it is TfrxReport, which has no name here. A variable with a computed
    // value is reported by its expression and its own name.
    const Case cases[] = {
        {"picture", Template(MasterWith(QStringLiteral("<TfrxPictureView Name=\"Picture1\" Left=\"0\"/>"))),
         QStringLiteral("Печатная форма Накладная: не поддерживается TfrxPictureView (Picture1)")},
        {"script", Template(MasterWith(memo), QStringLiteral("ScriptText.Text=\"begin&#13;&#10;  ShowMessage('x');&#13;&#10;end.\"")),
         QStringLiteral("Печатная форма Накладная: не поддерживается ScriptText (TfrxReport)")},
        {"event handler", Template(MasterWith(Memo(QStringLiteral("Memo7"), QStringLiteral("x"), QStringLiteral("OnBeforePrint=\"Memo7OnBeforePrint\"")))),
         QStringLiteral("Печатная форма Накладная: не поддерживается OnBeforePrint (Memo7)")},
        {"report event", Template(MasterWith(memo), QStringLiteral("OnStartReport=\"frxReport1OnStartReport\"")),
         QStringLiteral("Печатная форма Накладная: не поддерживается OnStartReport (TfrxReport)")},
        {"group band", Template(Band(QStringLiteral("TfrxGroupHeader"), QStringLiteral("GroupHeader1"), 20, memo)),
         QStringLiteral("Печатная форма Накладная: не поддерживается TfrxGroupHeader (GroupHeader1)")},
        {"rotation", Template(MasterWith(Memo(QStringLiteral("Memo2"), QStringLiteral("x"), QStringLiteral("Rotation=\"90\"")))),
         QStringLiteral("Печатная форма Накладная: не поддерживается Rotation=90 (Memo2)")},
        {"unknown property", Template(MasterWith(Memo(QStringLiteral("Memo3"), QStringLiteral("x"), QStringLiteral("Gradient=\"True\"")))),
         QStringLiteral("Печатная форма Накладная: не поддерживается Gradient (Memo3)")},
        {"second master", Template(MasterWith(memo) + Band(QStringLiteral("TfrxMasterData"), QStringLiteral("MasterData2"), 20, {})),
         QStringLiteral("Печатная форма Накладная: не поддерживается TfrxMasterData (MasterData2)")},
        {"data component", Template({}, {}, QStringLiteral("<TfrxDataPage Name=\"Data\"><TfrxADOQuery Name=\"ADOQuery1\"/></TfrxDataPage>")),
         QStringLiteral("Печатная форма Накладная: не поддерживается TfrxADOQuery (ADOQuery1)")},
        {"variable expression", Template({}, {}, QStringLiteral("<Variables><item Name=\"V\" Value=\"Now + 1\"/></Variables>")),
         QStringLiteral("Печатная форма Накладная: не поддерживается Now + 1 (V)")},
    };
    for (const Case& c : cases) {
        TKelReport report;
        report.SetFileName(QStringLiteral("Накладная"));
        // Taken after the file name is set and before loading, as the state that the report must
        // come back to.
        const QByteArray before = report.SaveToBytes();
        try {
            report.LoadFromBytes(c.xml);
            // Reached only when the load did not throw, so a form wrongly accepted fails the test
            // instead of passing unseen.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const EReportUnsupported& e) {
            EXPECT_EQ(e.message(), c.message) << c.what;
        }
        // Nothing of the refused template was taken.
        EXPECT_EQ(report.SaveToBytes(), before) << c.what;
    }
}

// The counterpart of the refusals above: the same attributes pass when they ask for nothing, such
// as an empty handler name, a rotation of 0 or a script without statements.
TEST(ReportTemplate, EmptyScriptsAndHarmlessPropertiesAreAccepted)
{
    const QString memo = Memo(QStringLiteral("Memo1"), QStringLiteral("x"),
                              QStringLiteral("ShowHint=\"False\" ParentFont=\"False\" Font.Charset=\"204\" Rotation=\"0\" "
                                             "OnBeforePrint=\"\""));
    // Three spellings of a script that does nothing: an empty begin and end block, no text at all,
    // and a pair of braces. The line breaks inside must not make it count as a real script.
    for (const QString& script : {QStringLiteral("begin&#13;&#10;&#13;&#10;end."), QStringLiteral(""),
                                  QStringLiteral("{&#13;&#10;&#13;&#10;}")}) {
        TKelReport report;
        EXPECT_NO_THROW(report.LoadFromBytes(Template(MasterWith(memo),
                                                      QStringLiteral("ScriptLanguage=\"PascalScript\" ScriptText.Text=\"")
                                                          + script + QStringLiteral("\" ReportOptions.Name=\"x\""))))
            << script.toStdString();
    }
}

TEST(ReportTemplate, ReferencesOutsideTheDataAreRefusedBeforeAnythingPrints)
{
    // One row is enough, since no case may get as far as printing it.
    auto goods = GoodsTable({{QStringLiteral("Бета"), 1, QStringLiteral("1"), QVariant()}});
    TKelReportDataSet ds;
    ds.SetUserName(QStringLiteral("Отчет"));
    ds.SetDataSet(goods.get());
    struct Case {
        QString bands;
        QString message;
    };
    // The cases are an unknown field, an unknown variable, arithmetic, a total placed in a data
    // row, an unknown dataset and an unsupported format. An expression is quoted whole in the
    // message, not just the part that failed; a dataset is reported on the band that names it.
    const Case cases[] = {
        {MasterWith(Memo(QStringLiteral("Memo1"), QStringLiteral("[Отчет.\"Нет такого\"]"))),
         QStringLiteral("Печатная форма Накладная: не поддерживается Отчет.\"Нет такого\" (Memo1)")},
        {MasterWith(Memo(QStringLiteral("Memo2"), QStringLiteral("[Неизвестная]"))),
         QStringLiteral("Печатная форма Накладная: не поддерживается Неизвестная (Memo2)")},
        {MasterWith(Memo(QStringLiteral("Memo3"), QStringLiteral("[<Отчет.\"NAME\"> + 1]"))),
         QStringLiteral("Печатная форма Накладная: не поддерживается <Отчет.\"NAME\"> + 1 (Memo3)")},
        {MasterWith(Memo(QStringLiteral("Memo4"), QStringLiteral("[SUM(<Отчет.\"PRICE\">)]"))),
         QStringLiteral("Печатная форма Накладная: не поддерживается SUM(<Отчет.\"PRICE\">) (Memo4)")},
        {Band(QStringLiteral("TfrxMasterData"), QStringLiteral("MasterData1"), 20, {}, QStringLiteral("DataSetName=\"Склад\"")),
         QStringLiteral("Печатная форма Накладная: не поддерживается Склад (MasterData1)")},
        {MasterWith(Memo(QStringLiteral("Memo5"), QStringLiteral("[V]"), QStringLiteral("DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2m\""))),
         QStringLiteral("Печатная форма Накладная: не поддерживается DisplayFormat.FormatStr=%2.2m (Memo5)")},
    };
    bool previewed = false;
    // The runner is shared by all reports and stands in for the preview window. It holds a
    // reference to the local flag, so it must be taken out again before this test returns.
    TKelReport::SetPreviewRunner([&](TKelReport&) { previewed = true; });
    for (const Case& c : cases) {
        TKelReport report;
        report.AddDataSet(&ds);
        report.Variables().SetVariable(QStringLiteral("V"), 1);
        // The name given at loading is the name the refusal gives.
        report.LoadFromBytes(Template(c.bands), QStringLiteral("Накладная"));
        try {
            // The load has accepted the template; the refusal must come from here, before pages
            // exist or the preview opens.
            report.ShowReport();
            ADD_FAILURE() << c.message.toStdString() << ": printed";
        } catch (const EReportUnsupported& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        // A refusal half way through would leave pages behind, which could then be shown or
        // exported.
        EXPECT_EQ(report.PreparedPageCount(), 0);
        EXPECT_FALSE(previewed);
        // No PDF either: the check comes first, and no pages make no file.
        const QString pdf = TempFile(QStringLiteral("refused.pdf"));
        EXPECT_THROW(report.PrepareReport(), EReportUnsupported);
        // With no prepared pages the export throws instead of writing an empty document.
        EXPECT_THROW(report.ExportToPdf(pdf), EUserError);
        EXPECT_FALSE(QFile::exists(pdf));
    }
    // Leaves no runner behind for the tests that follow, as previewed is about to go out of scope.
    TKelReport::SetPreviewRunner({});
}

TEST(ReportTemplate, LoadSaveLoadKeepsTheTemplateWithoutDefaults)
{
    // Mixes values equal to the defaults, such as WordWrap and Font.Height, with values that
    // differ, such as HAlign, to show which ones a save drops. The data page and the variables are
    // there because they have to come through as well.
    const QByteArray xml = Template(
        Band(QStringLiteral("TfrxReportTitle"), QStringLiteral("ReportTitle1"), 30,
             Memo(QStringLiteral("Memo1"), QStringLiteral("Заголовок\r\nвторая строка"),
                  QStringLiteral("WordWrap=\"True\" HAlign=\"haCenter\" Font.Style=\"1\" Font.Height=\"-13\" "
                                 "Frame.Typ=\"15\" Color=\"536870911\"")))
            + MasterWith(Memo(QStringLiteral("Memo2"), QStringLiteral("[Отчет.\"Товар\"]"))
                         + QStringLiteral("<TfrxLineView Name=\"Line1\" Left=\"0\" Top=\"19\" Width=\"600\" Height=\"0\" "
                                          "Frame.Width=\"2\"/>\n")),
        QStringLiteral("ScriptText.Text=\"begin&#13;&#10;&#13;&#10;end.\""),
        QStringLiteral("<TfrxDataPage Name=\"Data\" Height=\"1000\" Width=\"1000\">"
                       "<TfrxMemoView Name=\"Memo_DataSetsAliases\" Left=\"10\" Top=\"10\" Width=\"160\" Height=\"16\" "
                       "Text=\" Отчет&#13;&#10;NAME=Товар&#13;&#10;\"/></TfrxDataPage>"
                       "<Variables><item Name=\" Аптека\"/><item Name=\"Адрес\" Value=\"'Аптека N1'#13#10'ул. Ленина'\"/>"
                       "<item Name=\"Номер\" Value=\"42\"/></Variables>"));
    TKelReport a;
    a.LoadFromBytes(xml, QStringLiteral("Форма"));
    // Not compared with the input, which differs from it by the dropped defaults.
    const QByteArray saved = a.SaveToBytes();
    const QString savedText = QString::fromUtf8(saved);
    EXPECT_FALSE(savedText.contains(QStringLiteral("WordWrap"))) << "defaults are left out";
    EXPECT_FALSE(savedText.contains(QStringLiteral("Font.Height"))) << savedText.toStdString();
    EXPECT_FALSE(savedText.contains(QStringLiteral("Color=\"536870911\"")));
    EXPECT_TRUE(savedText.contains(QStringLiteral("HAlign=\"haCenter\"")));
    EXPECT_TRUE(savedText.contains(QStringLiteral("<TfrxLineView")));

    TKelReport b;
    b.LoadFromBytes(saved, QStringLiteral("Форма"));
    // The first save has brought the form to its reduced shape, so a second pass must give the
    // same bytes.
    EXPECT_EQ(b.SaveToBytes(), saved);
    // What the manager reads from it survives: the aliases memo, the texts, the variables.
    ASSERT_NE(b.FindPage(u"Data"), nullptr);
    // The leading space and the final line break are part of the stored text and must not be
    // trimmed.
    EXPECT_EQ(b.FindObject(u"Memo_DataSetsAliases")->Prop(u"Text"), QStringLiteral(" Отчет\r\nNAME=Товар\r\n"));
    EXPECT_EQ(b.FindObject(u"Memo1")->Prop(u"Text"), QStringLiteral("Заголовок\r\nвторая строка"));
    EXPECT_EQ(b.FindObject(u"Memo1")->Prop(u"Font.Style"), QStringLiteral("1"));
    // The category heading is an entry too, so it counts along with the two variables below it.
    ASSERT_EQ(b.Variables().Count(), 3);
    // The heading is stored with a leading space, which is cut off in the list of categories.
    EXPECT_EQ(b.Variables().Categories(), QStringList{QStringLiteral("Аптека")});
    // A stored string is written as quoted pieces joined by character codes: 'a'#13#10'b' reads
    // back as two lines.
    EXPECT_EQ(b.Variables().Variable(QStringLiteral("Адрес")).toString(), QStringLiteral("Аптека N1\r\nул. Ленина"));
    // An unquoted value is read as a number.
    EXPECT_EQ(b.Variables().Variable(QStringLiteral("Номер")).toInt(), 42);
    EXPECT_EQ(b.Variables().CategoryOf(b.Variables().IndexOf(QStringLiteral("Адрес"))), QStringLiteral("Аптека"));

    // Through a file as well, the file name becoming the form's name.
    const QString file = TempFile(QStringLiteral("Форма.fr3"));
    b.SaveToFile(file);
    TKelReport c;
    c.LoadFromFile(file);
    // The name is kept with its full path, just as it was passed in.
    EXPECT_EQ(c.FileName(), file);
    // The form was called "Форма" in one report and has a path in the other, yet the bytes are
    // equal: the name is not part of what is saved.
    EXPECT_EQ(c.SaveToBytes(), saved);
}

TEST(ReportTemplate, LegacyEncodingsAreRead)
{
    const QByteArray utf8 = Template(MasterWith(Memo(QStringLiteral("Memo1"), QStringLiteral("Привет"))));
    QByteArray utf16;
    // The byte order mark of little-endian UTF-16. The characters are copied in the machine's own
    // order below, so this holds on a little-endian machine.
    utf16.append("\xFF\xFE");
    // The declaration inside the text has to agree with the real encoding of the bytes.
    const QString text = QString::fromUtf8(utf8).replace(QStringLiteral("utf-8"), QStringLiteral("utf-16"));
    // Each UTF-16 unit takes two bytes, hence twice the size.
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    // The same form in plain UTF-8, in UTF-8 with a byte order mark, and in UTF-16; each must give
    // the same text.
    for (const QByteArray& bytes : {utf8, QByteArray("\xEF\xBB\xBF") + utf8, utf16}) {
        TKelReport r;
        r.LoadFromBytes(bytes, QStringLiteral("Форма"));
        ASSERT_NE(r.FindObject(u"Memo1"), nullptr);
        EXPECT_EQ(r.FindObject(u"Memo1")->Prop(u"Text"), QStringLiteral("Привет"));
    }
    TKelReport r;
    // Text that is not well-formed XML ends in an error meant for the user, not in an empty form.
    EXPECT_THROW(r.LoadFromBytes("<TfrxReport><unclosed", QStringLiteral("Форма")), EUserError);
}

// The variables form one ordered list in which a name with a leading space opens a category, and
// the entries after it belong to it up to the next heading.
TEST(ReportVariables, CategoriesHoldTheVariablesAfterThem)
{
    TKelReportVariables v;
    // Set before any heading, so it belongs to no category and is found under the empty name.
    v.SetVariable(QStringLiteral("Верх"), 1);
    v.SetVariable(QStringLiteral(" Должности"), {});
    v.SetVariable(QStringLiteral("ДЛЖ Провизор"), QString());
    // The category does not exist yet, so its heading is added along with the variable.
    v.AddVariable(QStringLiteral("Отчет"), QStringLiteral("Период"), QStringLiteral("декабрь"));
    // Goes in at the end of its own category, not at the end of the list, where it would fall
    // under the heading added last.
    v.AddVariable(QStringLiteral("Должности"), QStringLiteral("ДЛЖ Кассир"), QString());
    // An empty category name puts the variable with those that stand before the first heading.
    v.AddVariable(QString(), QStringLiteral("Еще"), 2);
    EXPECT_EQ(v.Categories(), (QStringList{QStringLiteral("Должности"), QStringLiteral("Отчет")}));
    EXPECT_EQ(v.VariablesOf(QStringLiteral("Должности")),
              (QStringList{QStringLiteral("ДЛЖ Провизор"), QStringLiteral("ДЛЖ Кассир")}));
    EXPECT_EQ(v.VariablesOf(QString()), (QStringList{QStringLiteral("Верх"), QStringLiteral("Еще")}));
    v.DeleteCategory(QStringLiteral("Должности"));
    // There were seven entries, five variables and two headings; the heading and its two variables
    // are gone, which leaves four.
    EXPECT_EQ(v.Count(), 4);
    EXPECT_FALSE(v.Contains(QStringLiteral("ДЛЖ Кассир")));
    // The category that followed the deleted one keeps its variable and its value.
    EXPECT_EQ(v.Variable(QStringLiteral("Период")).toString(), QStringLiteral("декабрь"));
}

} // namespace
