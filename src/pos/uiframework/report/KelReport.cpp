/*
 * Holds one print form from loading to output. LoadFromBytes parses the XML into the node tree
 * FRoot and moves its stored variables to FVariables; SaveToBytes puts them back into a copy.
 * PrepareReport runs the template into the pages of FPrepared, which the preview, Print and
 * ExportToPdf then draw. Loading and Clear empty those pages, so a run must come before the next
 * painting.
 */
#include "KelReport.h"

#include "ReportDesigner.h"
#include "ReportPrepared.h"
#include "ReportPreview.h"
#include "ReportRun.h"
#include "ReportStyle.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QSaveFile>

namespace kel::pos {

// The three-argument arg replaces all places at once, so a "%1" inside form or element is not
// taken for a place marker.
EReportUnsupported::EReportUnsupported(const QString& form, const QString& element, const QString& object)
    : EUserError(QStringLiteral("Печатная форма %1: не поддерживается %2 (%3)").arg(form, element, object)),
      FElement(element), FObject(object)
{
}

namespace {

// A function-local static serves every report of the program and exists before its first use,
// whatever the order of static initialisation.
TKelReport::TPreviewRunner& PreviewRunner()
{
    static TKelReport::TPreviewRunner runner;
    return runner;
}

// One blank page, so that a new or cleared report already has a page with paper size and margins
// to design or run.
std::unique_ptr<TRepNode> EmptyTemplate()
{
    auto root = std::make_unique<TRepNode>(QStringLiteral("TfrxReport"));
    TRepNode* page = root->AddChild(QStringLiteral("TfrxReportPage"));
    page->SetProp(QStringLiteral("Name"), QStringLiteral("Page1"));
    for (const char16_t* p : {u"PaperWidth", u"PaperHeight", u"PaperSize", u"LeftMargin", u"RightMargin",
                              u"TopMargin", u"BottomMargin"})
        page->SetProp(QString::fromUtf16(p), RepDefaultProp(u"TfrxReportPage", p));
    return root;
}

// A variable's value as the stored expression: a quoted text with #13#10 for line breaks, a
// number as it is.
QString VarToStored(const QVariant& v)
{
    // Null is stored as nothing, while an empty text becomes '' below, so the two stay apart.
    if (v.isNull() || !v.isValid())
        return {};
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::Double:
        return v.toString();
    default:
        break;
    }
    const QString text = v.toString();
    QString out;
    // open tells whether a quote is pending. Line breaks stand outside the quotes, so A, CR, LF,
    // it's is written 'A'#13#10'it''s'.
    bool open = false;
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n') {
            if (open)
                out += u'\'', open = false;
            out += c == u'\r' ? QStringLiteral("#13") : QStringLiteral("#10");
            continue;
        }
        if (!open)
            out += u'\'', open = true;
        out += c == u'\'' ? QStringLiteral("''") : QString(c);
    }
    if (open)
        out += u'\'';
    return out.isEmpty() ? QStringLiteral("''") : out;
}

// The stored value back: quoted pieces and #nn characters, or a number; false when it is any
// other expression.
bool StoredToVar(const QString& s, QVariant& v)
{
    const QString t = s.trimmed();
    if (t.isEmpty()) {
        v = QVariant();
        return true;
    }
    bool ok = false;
    // Whole numbers are tried before doubles, so a stored 5 returns as an integer, and a double
    // 5.0, which is written as 5, does too. A quoted '5' fails both and stays text.
    if (const qlonglong n = t.toLongLong(&ok); ok) {
        v = n;
        return true;
    }
    if (const double d = t.toDouble(&ok); ok) {
        v = d;
        return true;
    }
    QString out;
    int i = 0;
    while (i < t.size()) {
        if (t[i] == u'\'') {
            ++i;
            for (;;) {
                if (i >= t.size())
                    return false;
                if (t[i] == u'\'') {
                    // A doubled quote is one quote of the text; a single one ends the piece.
                    if (i + 1 < t.size() && t[i + 1] == u'\'') {
                        out += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += t[i++];
            }
        } else if (t[i] == u'#') {
            int j = i + 1;
            while (j < t.size() && t[j].isDigit())
                ++j;
            if (j == i + 1)
                return false;
            out += QChar(t.mid(i + 1, j - i - 1).toInt());
            i = j;
        } else if (t[i].isSpace() || t[i] == u'+') {
            // Blanks and "+" between pieces are skipped, so 'A' + #13 reads like 'A'#13.
            ++i;
        } else {
            return false;
        }
    }
    v = out;
    return true;
}

} // namespace

TKelReport::TKelReport(QObject* owner)
    : QObject(owner), FRoot(EmptyTemplate()), FVariables(std::make_unique<TKelReportVariables>()),
      FPrepared(std::make_unique<TPreparedReport>())
{
}

TKelReport::~TKelReport() = default;

// Parsing and the reading of variables work on the locals root and vars: a form that fails to
// parse or holds a variable with another expression leaves the loaded one as it was.
void TKelReport::LoadFromBytes(const QByteArray& xml, const QString& formName)
{
    // Without a name the last loaded file's name serves in errors and as FFormName.
    const QString name = formName.isEmpty() ? FFileName : formName;
    auto root = TRepNode::FromXml(xml, name);
    // The stored variables become the report's; the node itself is written from them again.
    TKelReportVariables vars;
    if (TRepNode* node = root->ChildOfClass(u"Variables")) {
        for (const auto& item : node->Children()) {
            QVariant v;
            if (!StoredToVar(item->Prop(u"Value"), v))
                throw EReportUnsupported(name, item->Prop(u"Value"), item->Prop(u"Name"));
            vars.SetVariable(item->Prop(u"Name"), v);
        }
        // The node goes, since SaveToBytes adds a new one from FVariables and would otherwise
        // write two.
        root->RemoveChild(node);
    }
    FRoot = std::move(root);
    FFormName = name;
    *FVariables = vars;
    FPrepared->Clear();
}

namespace {
const QString kConvertNulls = QStringLiteral("EngineOptions.ConvertNulls");
}

bool TKelReport::ConvertNulls() const
{
    // Absent means true, and so does any text but "False" in whatever case.
    return FRoot->Prop(kConvertNulls, QStringLiteral("True")).trimmed().compare(u"False", Qt::CaseInsensitive) != 0;
}

void TKelReport::SetConvertNulls(bool v)
{
    // The default is stored by leaving the property out.
    if (v)
        FRoot->RemoveProp(kConvertNulls);
    else
        FRoot->SetProp(kConvertNulls, QStringLiteral("False"));
}

void TKelReport::LoadFromStream(QIODevice& stream, const QString& formName)
{
    LoadFromBytes(stream.readAll(), formName);
}

void TKelReport::LoadFromFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EUserError(QStringLiteral("Файл %1 не найден").arg(fileName));
    // Only the last suffix goes: "a.b.xml" gives the form name "a.b". FFileName is set after the
    // load, so a failed one keeps the old name.
    LoadFromBytes(f.readAll(), QFileInfo(fileName).completeBaseName());
    FFileName = fileName;
}

QByteArray TKelReport::SaveToBytes() const
{
    auto root = FRoot->Clone();
    if (FVariables->Count() > 0) {
        TRepNode* node = root->AddChild(QStringLiteral("Variables"));
        for (const auto& it : FVariables->ItemList()) {
            TRepNode* item = node->AddChild(QStringLiteral("item"));
            item->SetProp(QStringLiteral("Name"), it.Name);
            if (!it.IsCategory())
                item->SetProp(QStringLiteral("Value"), VarToStored(it.Value));
        }
    }
    return root->ToXml();
}

void TKelReport::SaveToStream(QIODevice& stream) const
{
    const QByteArray bytes = SaveToBytes();
    if (stream.write(bytes) != bytes.size())
        throw EUserError(QStringLiteral("Ошибка записи печатной формы: %1").arg(stream.errorString()));
}

void TKelReport::SaveToFile(const QString& fileName) const
{
    // QSaveFile writes aside and replaces the target in commit: if SaveToStream raises, the old
    // file remains.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        throw EUserError(QStringLiteral("Ошибка записи файла %1: %2").arg(fileName, f.errorString()));
    SaveToStream(f);
    if (!f.commit())
        throw EUserError(QStringLiteral("Ошибка записи файла %1: %2").arg(fileName, f.errorString()));
}

// Variables and attached data sets stay; only the template, its names and the prepared pages go.
void TKelReport::Clear()
{
    FRoot = EmptyTemplate();
    FFileName.clear();
    FFormName.clear();
    FPrepared->Clear();
}

TRepNode* TKelReport::FindPage(QStringView name) const
{
    for (const auto& c : FRoot->Children())
        if ((c->ClassName() == u"TfrxReportPage" || c->ClassName() == u"TfrxDataPage") && c->Name() == name)
            return c.get();
    return nullptr;
}

void TKelReport::Check() const
{
    ReportCheck(*FRoot, FFormName);
}

// Null and repeats are ignored. Order matters where two share a user name: FindDataSet returns the
// first added.
void TKelReport::AddDataSet(TKelReportDataSet* ds)
{
    if (ds && !FDataSets.contains(ds))
        FDataSets.append(ds);
}

void TKelReport::RemoveDataSet(TKelReportDataSet* ds)
{
    FDataSets.removeAll(ds);
}

void TKelReport::ClearDataSets()
{
    FDataSets.clear();
}

TKelReportDataSet* TKelReport::FindDataSet(const QString& userName) const
{
    for (TKelReportDataSet* d : FDataSets)
        if (d->UserName() == userName)
            return d;
    return nullptr;
}

bool TKelReport::PrepareReport(bool clearLastReport)
{
    if (!clearLastReport && !FPrepared->Pages.empty()) {
        // Extra pages are built apart and appended after the run, so an exception in it leaves the
        // earlier pages alone.
        TPreparedReport more;
        RunReport(*this, more);
        for (auto& p : more.Pages)
            FPrepared->Pages.push_back(std::move(p));
    } else {
        RunReport(*this, *FPrepared);
    }
    return !FPrepared->Pages.empty();
}

int TKelReport::PreparedPageCount() const
{
    return int(FPrepared->Pages.size());
}

void TKelReport::PaintPage(QPainter& painter, int pageIndex) const
{
    const TPreparedPage& page = FPrepared->Pages.at(std::size_t(pageIndex));
    QPaintDevice* dev = painter.device();
    PaintPreparedPage(painter, page, dev->logicalDpiX(), dev->logicalDpiY());
}

QPageLayout TKelReport::PageLayout(int pageIndex) const
{
    return FPrepared->Pages.at(std::size_t(pageIndex)).Layout;
}

void TKelReport::ShowPreparedReport()
{
    if (PreviewRunner()) {
        PreviewRunner()(*this);
        return;
    }
    TKelReportPreview preview(*this);
    preview.exec();
}

void TKelReport::ShowReport(bool clearLastReport)
{
    PrepareReport(clearLastReport);
    ShowPreparedReport();
}

void TKelReport::Print(QPrinter& printer) const
{
    if (FPrepared->Pages.empty())
        return;
    // Our coordinates run from the paper's corner: the margins are part of the page's drawing.
    printer.setPageLayout(PageLayout(0));
    printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&printer))
        throw EUserError(QStringLiteral("Ошибка печати: принтер недоступен"));
    // Page numbers of the printer start at 1, and 0 means no limit: from 2 to 5 with 3 prepared
    // pages gives indexes 1 and 2.
    const int from = printer.fromPage() > 0 ? printer.fromPage() - 1 : 0;
    const int to = printer.toPage() > 0 ? std::min(printer.toPage(), PreparedPageCount()) - 1 : PreparedPageCount() - 1;
    for (int i = from; i <= to; ++i) {
        if (i > from) {
            // The layout must change before newPage to apply to the page it starts; full-page mode
            // is set again because a layout carries its own mode.
            printer.setPageLayout(PageLayout(i));
            printer.setFullPage(true);
            printer.newPage();
        }
        PaintPreparedPage(painter, FPrepared->Pages[std::size_t(i)], printer.resolution(), printer.resolution());
    }
    if (!painter.end())
        throw EUserError(QStringLiteral("Ошибка печати"));
}

bool TKelReport::Print()
{
    if (FPrepared->Pages.empty())
        PrepareReport();
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(PageLayout(0));
    // The whole report is the range offered at first; Print then follows what the printer holds
    // after PrintSetup.
    printer.setFromTo(1, PreparedPageCount());
    if (!TReportPrompter::Current().PrintSetup(printer, nullptr))
        return false;
    Print(printer);
    return true;
}

void TKelReport::ExportToPdf(const QString& fileName) const
{
    // Print returns silently without pages, so the lack of them has to be reported here.
    if (FPrepared->Pages.empty())
        throw EUserError(QStringLiteral("Печатная форма %1: нет страниц для вывода").arg(FFormName));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    printer.setCreator(QStringLiteral("KelPos"));
    Print(printer);
    if (!QFileInfo::exists(fileName))
        throw EUserError(QStringLiteral("Ошибка записи файла %1").arg(fileName));
}

// Writes the layout into the template's report pages only: prepared pages keep theirs until the
// next PrepareReport, and data pages are passed over.
void TKelReport::SetPageLayout(const QPageLayout& layout)
{
    const QSizeF mm = layout.pageSize().size(QPageSize::Millimeter);
    const bool landscape = layout.orientation() == QPageLayout::Landscape;
    const QMarginsF m = layout.margins(QPageLayout::Millimeter);
    // QString::number writes a dot whatever the system locale.
    auto text = [](double v) { return QString::number(v, 'g', 10); };
    for (const auto& c : FRoot->Children()) {
        if (c->ClassName() != u"TfrxReportPage")
            continue;
        // The page size is given upright, so landscape swaps the sides: A4 of 210 by 297 mm gets
        // PaperWidth 297 and PaperHeight 210.
        c->SetProp(QStringLiteral("PaperWidth"), text(landscape ? mm.height() : mm.width()));
        c->SetProp(QStringLiteral("PaperHeight"), text(landscape ? mm.width() : mm.height()));
        c->SetProp(QStringLiteral("PaperSize"), layout.pageSize().id() == QPageSize::A4 ? QStringLiteral("9")
                                                                                          : QStringLiteral("256"));
        c->SetProp(QStringLiteral("Orientation"), landscape ? QStringLiteral("poLandscape") : QStringLiteral("poPortrait"));
        c->SetProp(QStringLiteral("LeftMargin"), text(m.left()));
        c->SetProp(QStringLiteral("RightMargin"), text(m.right()));
        c->SetProp(QStringLiteral("TopMargin"), text(m.top()));
        c->SetProp(QStringLiteral("BottomMargin"), text(m.bottom()));
    }
}

void TKelReport::DesignReport(TKelReportDesigner* designer)
{
    if (designer) {
        designer->Execute(*this);
        return;
    }
    TKelReportDesigner own;
    own.Execute(*this);
}

void TKelReport::SetPreviewRunner(TPreviewRunner runner)
{
    // An empty runner brings the built-in preview back.
    PreviewRunner() = std::move(runner);
}

} // namespace kel::pos
