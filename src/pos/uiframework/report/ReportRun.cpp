/*
 * Turns a report template and its datasets into pages of positioned items ready to paint.
 * RunReport hands the work to Run, which initialises the enabled datasets, checks the memos and
 * refuses what it cannot print, and then lays out the bands, one master band per dataset row. Memo
 * text is cut into segments by ParseRepText, and the segments are evaluated and formatted when
 * their band is made. Checking must come before layout, because layout uses datasets and fields
 * without testing them again and needs the list of sums that the check collects. The number of
 * pages is known only at the end, so a mark holds its place until then.
 */
#include "ReportRun.h"

#include "KelReport.h"
#include "ReportPrepared.h"
#include "ReportStyle.h"

#include "clock/Clock.h"
#include "foundation/db/DataFormat.h"
#include "foundation/db/DataSet.h"
#include "foundation/db/Variants.h"

#include <QFontMetricsF>
#include <QRegularExpression>

#include <map>

namespace kel::pos {

namespace {

// The control characters around the word keep the mark apart from ordinary memo text when Execute
// replaces it.
const QString kTotalPagesMark = QStringLiteral("\u0001TotalPages\u0001");

// Dataset."alias", with or without the angle brackets of the stored form.
bool SplitFieldRef(QString s, QString& ds, QString& alias)
{
    s = s.trimmed();
    if (s.startsWith(u'<') && s.endsWith(u'>'))
        s = s.mid(1, s.size() - 2).trimmed();
    // The dataset name may hold no quotes or brackets, and the quoted alias must end the string:
    // Goods."Name" splits into Goods and Name, while Goods."Name"+1 does not match.
    static const QRegularExpression re(QStringLiteral(R"re(^([^"<>\[\]]+?)\s*\.\s*"([^"]*)"$)re"));
    const auto m = re.match(s);
    if (!m.hasMatch())
        return false;
    ds = m.captured(1).trimmed();
    alias = m.captured(2);
    return true;
}

// Sorts the text between [ and ] into a kind, trying the fixed words first, then SUM, then a
// field; what is left counts as a variable. Nothing fails here: an unknown name is refused later
// by CheckPage. seg.Text keeps the reference as written, which the refusal message quotes.
TRepSegment ParseRef(const QString& written)
{
    TRepSegment seg;
    seg.Text = written;
    QString s = written.trimmed();
    const QString plain = (s.startsWith(u'<') && s.endsWith(u'>')) ? s.mid(1, s.size() - 2).trimmed() : s;
    struct Word { const char16_t* word; TRepSegment::TKind kind; };
    static constexpr Word kWords[] = {{u"Date", TRepSegment::Date}, {u"Time", TRepSegment::Time},
                                      {u"Page#", TRepSegment::Page}, {u"TotalPages#", TRepSegment::TotalPages},
                                      {u"Line#", TRepSegment::Line}};
    for (const Word& w : kWords)
        if (plain.compare(QString::fromUtf16(w.word), Qt::CaseInsensitive) == 0) {
            seg.Kind = w.kind;
            return seg;
        }
    static const QRegularExpression sum(QStringLiteral(R"(^SUM\s*\((.*)\)$)"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (const auto m = sum.match(s); m.hasMatch()) {
        QString arg = m.captured(1).trimmed();
        // SUM(<ds."a">, MasterData1): the band argument names the one data band there is.
        const int comma = arg.lastIndexOf(u',');
        // Cuts the band argument only if the comma stands after the last quote. In SUM(<D."a,b">)
        // the comma belongs to the alias and stays; with neither comma nor quote both positions
        // are -1 and nothing is cut.
        if (comma > arg.lastIndexOf(u'"'))
            arg = arg.left(comma).trimmed();
        if (SplitFieldRef(arg, seg.DataSet, seg.Alias)) {
            seg.Kind = TRepSegment::Sum;
            return seg;
        }
    }
    if (SplitFieldRef(s, seg.DataSet, seg.Alias)) {
        seg.Kind = TRepSegment::Field;
        return seg;
    }
    seg.Kind = TRepSegment::Variable;
    // Without the angle brackets, <Name> and Name look up the same variable.
    seg.Text = plain;
    return seg;
}

} // namespace

// Cuts memo text into literals and references in their order: Sum: [SUM(<D."a">)] rub gives a
// literal, a sum and a literal. With expressions off, the whole text is one literal, brackets
// included; empty text gives no segments.
std::vector<TRepSegment> ParseRepText(const QString& text, bool allowExpressions)
{
    std::vector<TRepSegment> out;
    if (!allowExpressions) {
        if (!text.isEmpty())
            out.push_back({TRepSegment::Literal, text, {}, {}});
        return out;
    }
    QString lit;
    int i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c != u'[') {
            lit += c;
            ++i;
            continue;
        }
        // The closing bracket at the same depth, quotes skipped.
        int depth = 0, j = i;
        // Brackets inside quotes do not count, so an alias such as "a]b" does not end the
        // reference early.
        bool quoted = false;
        for (; j < text.size(); ++j) {
            const QChar d = text[j];
            if (d == u'"')
                quoted = !quoted;
            else if (!quoted && d == u'[')
                ++depth;
            else if (!quoted && d == u']' && --depth == 0)
                break;
        }
        if (j >= text.size()) {   // no closing bracket: the rest is text
            // The unclosed part joins the literal already gathered, so ab[Date comes out as one
            // literal.
            lit += text.mid(i);
            break;
        }
        if (!lit.isEmpty())
            out.push_back({TRepSegment::Literal, lit, {}, {}}), lit.clear();
        // Passes on what lies between the brackets: in A[Date] i is 1 and j is 6, so four
        // characters from position 2 are taken and the scan goes on at 7.
        out.push_back(ParseRef(text.mid(i + 1, j - i - 1)));
        i = j + 1;
    }
    if (!lit.isEmpty())
        out.push_back({TRepSegment::Literal, lit, {}, {}});
    return out;
}

namespace {

// A running total: exact for money and integers, double for floating fields.
struct Accumulator {
    bool Exact = true;
    Money M;
    double D = 0;
    bool Any = false;
    // Nulls are skipped. The first value that is neither money nor one of the listed integer types
    // switches the total to double for good: 10 as an integer and then 2.5 as a double give M =
    // 10, D = 10 and finally D = 12.5.
    void Add(const QVariant& v)
    {
        if (v.isNull() || !v.isValid())
            return;
        Any = true;
        if (Exact && (VarIsMoney(v) || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong
                      || v.typeId() == QMetaType::Short)) {
            M += VarToMoney(v);
            D += VarToMoney(v).toDouble();
            return;
        }
        if (Exact) {
            Exact = false;
            // Starts from the exact total, not from the D summed alongside it, so the rounding of
            // the earlier double additions is dropped.
            D = M.toDouble();
        }
        D += v.toDouble();
    }
    QVariant Value() const
    {
        // With no value added the total is an integer 0, not null, so a sum over no rows still
        // prints as a number.
        if (!Any)
            return QVariant(0);
        return Exact ? VarFromMoney(M) : QVariant(D);
    }
};

bool IsMemo(const TRepNode& n)
{
    return n.ClassName() == u"TfrxMemoView" || n.ClassName() == u"TfrxSysMemoView";
}

// A missing property counts as visible; "False" in any letter case hides the object.
bool Visible(const TRepNode& n)
{
    return n.Prop(u"Visible", QStringLiteral("True")).compare(u"False", Qt::CaseInsensitive) != 0;
}

// A missing or unreadable number gives def. The text is read with a decimal point whatever the
// system locale.
double Num(const TRepNode& n, QStringView prop, double def = 0)
{
    bool ok = false;
    const double v = n.Prop(prop).toDouble(&ok);
    return ok ? v : def;
}

QString NormalizeLines(QString s)
{
    // The pair goes first; replacing single \r first would turn \r\n into two line breaks.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(u'\r', u'\n');
    return s;
}

// Money is recognised by VarIsMoney, as it has no case of its own here. Booleans and numbers held
// as strings are not numeric.
bool IsNumeric(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::Double: case QMetaType::Float:
        return true;
    default:
        return VarIsMoney(v);
    }
}

// Money is compared exactly, other numbers as double. Text, dates and nulls are not zero, so
// HideZeros leaves them alone.
bool IsZero(const QVariant& v)
{
    if (VarIsMoney(v))
        return VarToMoney(v) == Money();
    return IsNumeric(v) && v.toDouble() == 0;
}

// "%2.2f" and friends of the stored number formats, as our FormatFloat pattern; empty when the
// format is none we print.
QString PercentFormatPattern(const QString& fmt)
{
    static const QRegularExpression re(QStringLiteral(R"(^%-?\d*(?:\.(\d+))?([dfng])$)"));
    const auto m = re.match(fmt.trimmed());
    if (!m.hasMatch())
        return {};
    // Without a precision, d and g take 0 decimals and f and n take 2. The width is ignored: %2.2f
    // becomes 0.00, %2.2n becomes #,##0.00 and %d becomes 0.
    const int prec = m.captured(1).isEmpty() ? (m.captured(2) == u"d" || m.captured(2) == u"g" ? 0 : 2)
                                             : m.captured(1).toInt();
    const QString frac = prec > 0 ? u'.' + QString(prec, u'0') : QString();
    const QChar kind = m.captured(2)[0];
    if (kind == u'g')
        return QStringLiteral("0.##########");
    return (kind == u'n' ? QStringLiteral("#,##0") : QStringLiteral("0")) + frac;
}

} // namespace

// Text of a value as the plain report shows it, with no display format.
QString RepPlainText(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return {};
    if (VarIsMoney(v)) {
        QString s = VarToMoney(v).toString(Money::kDecimals, u',');
        // Zeros are cut only behind a comma, otherwise 100 would shrink to 1. So 12,50 becomes
        // 12,5 and 12,00 loses the comma as well.
        if (s.contains(u',')) {
            while (s.endsWith(u'0'))
                s.chop(1);
            if (s.endsWith(u','))
                s.chop(1);
        }
        return s;
    }
    switch (v.typeId()) {
    case QMetaType::Double: case QMetaType::Float:
        // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as 0,3.
        return QString::number(v.toDouble(), 'g', 15).replace(u'.', u',');
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // A time of exactly midnight is taken as a plain date and not printed.
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd.MM.yyyy"))
                                        : dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return NormalizeLines(v.toString());
    }
}

// Whether a memo's display format is one we print; the property to name when not.
QString RepFormatProblem(const TRepNode& memo)
{
    const QString kind = memo.Prop(u"DisplayFormat.Kind", QStringLiteral("fkText"));
    const QString fmt = memo.Prop(u"DisplayFormat.FormatStr");
    // A format with # or 0 is accepted here as a pattern, and an empty one means no format. The
    // text returned goes into the refusal raised by CheckPage.
    if (kind == u"fkNumeric" && !fmt.isEmpty() && !fmt.contains(u'#') && !fmt.contains(u'0')
        && PercentFormatPattern(fmt).isEmpty())
        return QStringLiteral("DisplayFormat.FormatStr=") + fmt;
    return {};
}

// A value under the memo's display format; field supplies the grid's text when there is none.
QString RepFormatValue(const TRepNode& memo, const QVariant& v, const TField* field)
{
    if (v.isNull() || !v.isValid())
        return {};
    // Tested before the display kinds, so a zero is hidden whichever format the memo has.
    if (memo.Prop(u"HideZeros").compare(u"True", Qt::CaseInsensitive) == 0 && IsZero(v))
        return {};
    const QString kind = memo.Prop(u"DisplayFormat.Kind", QStringLiteral("fkText"));
    const QString fmt = memo.Prop(u"DisplayFormat.FormatStr");
    if (kind == u"fkNumeric" && !fmt.isEmpty() && IsNumeric(v)) {
        // The leading % is tested as well because %2.0f contains a 0 and would otherwise be taken
        // for a finished pattern.
        const QString pattern = (fmt.contains(u'#') || fmt.contains(u'0')) && !fmt.startsWith(u'%')
                                    ? fmt : PercentFormatPattern(fmt);
        QString s = VarIsMoney(v) ? FormatFloat(pattern, VarToMoney(v)) : FormatFloat(pattern, v.toDouble());
        const QString sep = memo.Prop(u"DisplayFormat.DecimalSeparator");
        if (!sep.isEmpty() && sep != u",") {
            // The last comma is taken as the decimal one: with a separator of "." the text 12,50
            // becomes 12.50.
            const int at = s.lastIndexOf(u',');
            if (at >= 0)
                s.replace(at, 1, sep);
        }
        return s;
    }
    if (kind == u"fkDateTime" && !fmt.isEmpty()
        && (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime)) {
        // A plain date becomes the start of that day, so one formatting call serves both types.
        const QDateTime dt = v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
        return FormatDateTime(fmt, dt);
    }
    if (kind == u"fkBoolean" && !fmt.isEmpty() && v.typeId() == QMetaType::Bool) {
        // The format holds the texts for true and false, as in Yes,No. If the second is missing,
        // false prints as empty.
        const QStringList parts = fmt.split(u',');
        return v.toBool() ? parts.value(0) : parts.value(1);
    }
    // Reached when no format is set or the value's type does not suit the kind, for instance a
    // numeric format on a string.
    if (field)
        return NormalizeLines(field->DisplayText());
    return RepPlainText(v);
}

namespace {

// Holds the state of a single run. LayoutPage resets the positions, line number and totals for
// each report page of the template, whereas FPageNo runs on through the whole report.
class Run {
public:
    Run(TKelReport& report, TPreparedReport& out) : R(report), P(out)
    {
        FForm = R.FormName();
    }

    void Execute()
    {
        // The destructor finalises the datasets on a refusal too, since Refuse throws. A dataset
        // enters the list after its Initialize returns, so one that threw there is not finalised.
        struct Finalizer {
            std::vector<TKelReportDataSet*> list;
            ~Finalizer() { for (auto* d : list) d->Finalize(); }
        } fin;
        for (TKelReportDataSet* d : R.DataSets())
            if (d->Enabled()) {
                d->Initialize();
                fin.list.push_back(d);
            }
        R.Check();
        // All report pages are checked before the first is laid out, so a refusal comes before any
        // band is made.
        for (const auto& page : R.Root().Children())
            if (page->ClassName() == u"TfrxReportPage")
                CheckPage(*page);
        for (const auto& page : R.Root().Children())
            if (page->ClassName() == u"TfrxReportPage")
                LayoutPage(*page);
        // Counts the printed pages of the whole report, not those of one template page, and
        // matches the numbering of Page#.
        const QString total = QString::number(P.Pages.size());
        for (TPreparedPage& pg : P.Pages)
            for (TPreparedItem& it : pg.Items)
                it.Text.replace(kTotalPagesMark, total);
    }

private:
    [[noreturn]] void Refuse(const QString& element, const TRepNode& n) const
    {
        throw EReportUnsupported(FForm, element, n.Name().isEmpty() ? n.ClassName() : n.Name());
    }

    // Null unless the dataset is found, enabled and attached to data; a disabled one was not
    // initialised by Execute.
    TKelReportDataSet* DataSetOf(const QString& name) const
    {
        TKelReportDataSet* d = R.FindDataSet(name);
        return d && d->Enabled() && d->DataSet() ? d : nullptr;
    }

    // A memo's pieces, taken apart once per run (rows print the same memo many times).
    const std::vector<TRepSegment>& Segments(const TRepNode& memo) const
    {
        // The key is the node's address, so the template must not change during a run. References
        // into a std::map stay valid while other memos are added.
        auto it = FSegments.find(&memo);
        if (it == FSegments.end())
            it = FSegments.emplace(&memo, ParseMemo(memo)).first;
        return it->second;
    }

    static std::vector<TRepSegment> ParseMemo(const TRepNode& memo)
    {
        // A memo bound to a field ignores its Text. The reference is rebuilt in written form so
        // that a refusal can name it.
        if (!memo.Prop(u"DataField").isEmpty() && !memo.Prop(u"DataSetName").isEmpty()) {
            TRepSegment s;
            s.Kind = TRepSegment::Field;
            s.DataSet = memo.Prop(u"DataSetName");
            s.Alias = memo.Prop(u"DataField");
            s.Text = s.DataSet + QStringLiteral(".\"") + s.Alias + u'"';
            return {s};
        }
        const bool allow = memo.Prop(u"AllowExpressions", QStringLiteral("True")).compare(u"False", Qt::CaseInsensitive) != 0;
        return ParseRepText(memo.Prop(u"Text"), allow);
    }

    // Hidden bands and memos are checked as well, so a form may be refused for something it would
    // not print.
    void CheckPage(const TRepNode& page)
    {
        for (const auto& band : page.Children()) {
            // Sums are accepted in the summary and the page footer, the two bands made after the
            // rows they add up.
            const bool sumsHere = band->ClassName() == u"TfrxReportSummary" || band->ClassName() == u"TfrxPageFooter";
            if (band->ClassName() == u"TfrxMasterData") {
                const QString dsName = band->Prop(u"DataSetName");
                if (!DataSetOf(dsName))
                    Refuse(dsName.isEmpty() ? QStringLiteral("DataSetName") : dsName, *band);
            }
            for (const auto& v : band->Children()) {
                if (!IsMemo(*v))
                    continue;
                if (const QString p = RepFormatProblem(*v); !p.isEmpty())
                    Refuse(p, *v);
                for (const TRepSegment& s : Segments(*v)) {
                    switch (s.Kind) {
                    case TRepSegment::Sum:
                        if (!sumsHere)
                            Refuse(s.Text, *v);
                        [[fallthrough]];
                    case TRepSegment::Field: {
                        TKelReportDataSet* d = DataSetOf(s.DataSet);
                        if (!d || !d->FieldOfAlias(s.Alias))
                            Refuse(s.Text, *v);
                        if (s.Kind == TRepSegment::Sum)
                            FSumKeys[Key(s)] = {d, d->FieldOfAlias(s.Alias)};
                        break;
                    }
                    case TRepSegment::Variable: {
                        QVariant dummy;
                        // The hook is already asked during the check, with its value thrown away,
                        // so it can be called more often than the variable is printed.
                        if (!R.Variables().Contains(s.Text) && !(R.OnGetValue && R.OnGetValue(s.Text, dummy)))
                            Refuse(s.Text, *v);
                        // A category is an entry in the same list but not a value to print.
                        if (const int i = R.Variables().IndexOf(s.Text); i >= 0 && R.Variables().Items(i).IsCategory())
                            Refuse(s.Text, *v);
                        break;
                    }
                    default:
                        break;
                    }
                }
            }
        }
    }

    // The separator keeps pairs apart: without it, dataset a with alias bc and dataset ab with
    // alias c would share the key abc.
    static QString Key(const TRepSegment& s) { return s.DataSet + u'\x1f' + s.Alias; }

    // A value in the report's own list wins. The hook is asked when that value is null or an empty
    // string, and if it answers false the empty value stays.
    QVariant VariableValue(const QString& name) const
    {
        QVariant v = R.Variables().Variable(name);
        const bool empty = v.isNull() || !v.isValid() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
        if (empty && R.OnGetValue) {
            QVariant g;
            if (R.OnGetValue(name, g))
                v = g;
        }
        return v;
    }

    QString Evaluate(const TRepNode& memo, const TRepNode& band) const
    {
        QString out;
        for (const TRepSegment& s : Segments(memo)) {
            switch (s.Kind) {
            case TRepSegment::Literal:
                out += s.Text;
                break;
            case TRepSegment::Field: {
                // Used without a null test: CheckPage has refused the memo unless both the dataset
                // and the field exist.
                TField* f = DataSetOf(s.DataSet)->FieldOfAlias(s.Alias);
                QVariant v = f->IsNull() ? QVariant() : f->Value();
                // With null conversion on, an empty number takes part as 0.
                if (v.isNull() && R.ConvertNulls() && IsNumericType(f->DataType()))
                    out += RepFormatValue(memo, QVariant(0), nullptr);
                else
                    out += RepFormatValue(memo, v, f);
                break;
            }
            case TRepSegment::Variable:
                out += RepFormatValue(memo, VariableValue(s.Text), nullptr);
                break;
            case TRepSegment::Date:
                // The date follows the memo's display format, while the time below has a fixed
                // form.
                out += RepFormatValue(memo, Now().date(), nullptr);
                break;
            case TRepSegment::Time:
                out += Now().time().toString(QStringLiteral("hh:mm:ss"));
                break;
            case TRepSegment::Page:
                out += QString::number(FPageNo);
                break;
            case TRepSegment::TotalPages:
                out += kTotalPagesMark;
                break;
            case TRepSegment::Line:
                out += QString::number(FLine);
                break;
            case TRepSegment::Sum: {
                // The footer prints the totals of its own page, other bands those of the whole
                // report page. A key is missing until a row has been added, and then prints as 0.
                const auto& sums = band.ClassName() == u"TfrxPageFooter" ? FPageSums : FTotalSums;
                const auto it = sums.find(Key(s));
                out += RepFormatValue(memo, it == sums.end() ? QVariant(0) : it->second.Value(), nullptr);
                break;
            }
            }
        }
        return NormalizeLines(out);
    }

    // The band's objects at the band's place; height the band takes (stretched when asked).
    std::vector<TPreparedItem> MakeBand(const TRepNode& band, double& height) const
    {
        std::vector<TPreparedItem> items;
        height = Num(band, u"Height");
        const bool stretched = band.Prop(u"Stretched").compare(u"True", Qt::CaseInsensitive) == 0;
        std::vector<std::pair<std::size_t, QString>> maxHeight;
        for (const auto& vp : band.Children()) {
            const TRepNode& v = *vp;
            if (!Visible(v))
                continue;
            TPreparedItem it;
            it.Rect = QRectF(Num(v, u"Left"), Num(v, u"Top"), Num(v, u"Width"), Num(v, u"Height"));
            RepApplyFrame(v, it);
            if (IsMemo(v)) {
                it.Kind = TPreparedItem::TextBox;
                it.Text = Evaluate(v, band);
                RepApplyTextStyle(v, it);
                const QString mode = v.Prop(u"StretchMode", QStringLiteral("smDontStretch"));
                if (stretched && mode != u"smDontStretch") {
                    // Measured after the text style is applied, since the font decides the height.
                    // For a box of 18 and text of 30 the result is 30; for text of 12,
                    // smActualHeight shrinks the box to 12 and the other modes keep 18.
                    const double need = RepTextHeight(it);
                    if (mode == u"smActualHeight")
                        it.Rect.setHeight(need);
                    else
                        it.Rect.setHeight(std::max(need, it.Rect.height()));
                    // The band's final height is unknown until its last object is made, so the
                    // index is noted and the box stretched after the loop.
                    if (mode == u"smMaxHeight")
                        maxHeight.push_back({items.size(), {}});
                }
                if (stretched)
                    height = std::max(height, it.Rect.bottom());
            } else {
                it.Kind = TPreparedItem::LineShape;
            }
            items.push_back(std::move(it));
        }
        for (const auto& m : maxHeight)
            items[m.first].Rect.setBottom(height);
        const QString fillText = band.HasProp(u"Color") ? band.Prop(u"Color") : band.Prop(u"Fill.BackColor");
        if (QColor fill = RepColor(fillText); fill.isValid()) {
            TPreparedItem bg;
            bg.Rect = QRectF(0, 0, FPageW - FLeft - FRight, height);
            bg.Fill = fill;
            // First in the list, the fill is painted beneath the objects. It goes in after the
            // loop above, as it shifts the noted indexes by one.
            items.insert(items.begin(), bg);
        }
        return items;
    }

    // Objects are placed relative to their band; here they move to paper coordinates, by the left
    // margin and the band's y.
    void Place(std::vector<TPreparedItem>&& items, double y)
    {
        for (TPreparedItem& it : items) {
            it.Rect.translate(FLeft, y);
            FCur->Items.push_back(std::move(it));
        }
    }

    // Finds the first visible band of a class; further bands of that class are not printed.
    const TRepNode* BandOf(const TRepNode& page, QStringView cls) const
    {
        for (const auto& b : page.Children())
            if (b->ClassName() == cls && Visible(*b))
                return b.get();
        return nullptr;
    }

    // Opens a page with the title, on the first page of the part, and then the header. Page totals
    // are cleared here, so the footer of the page before must already be made.
    void StartPage(const TRepNode& page)
    {
        ++FPageNo;
        ++FPageInPart;
        FPageSums.clear();
        P.Pages.emplace_back();
        // Taken anew for each page, because a growing vector moves its elements and leaves old
        // pointers dangling.
        FCur = &P.Pages.back();
        FCur->Layout = RepPageLayout(page);
        FCur->SizePx = QSizeF(FPageW, FPageH);
        FY = FTop;
        FFresh = true;
        if (FPageInPart == 1 && FTitle)
            PlaceBand(*FTitle, false);
        if (FHeader && (FPageInPart > 1 || !IsFalse(*FHeader, u"PrintOnFirstPage")))
            PlaceBand(*FHeader, false);
        // PlaceBand has just cleared the flag for title or header. Setting it again lets the first
        // row stay on this page even if it is too tall; otherwise it would open new pages without
        // end.
        FFresh = true;
    }

    void EndPage(bool last)
    {
        if (!FFooter)
            return;
        // A part with a single page is both first and last, so either property set to False drops
        // its footer.
        if (FPageInPart == 1 && IsFalse(*FFooter, u"PrintOnFirstPage"))
            return;
        if (last && IsFalse(*FFooter, u"PrintOnLastPage"))
            return;
        double h = 0;
        auto items = MakeBand(*FFooter, h);
        // The footer is set up from the bottom margin and does not use or move FY.
        Place(std::move(items), FPageH - FBottom - h);
    }

    static bool IsFalse(const TRepNode& n, QStringView prop)
    {
        return n.Prop(prop).compare(u"False", Qt::CaseInsensitive) == 0;
    }

    // Places a band at the current position, going to a new page when it does not fit.
    void PlaceBand(const TRepNode& band, bool mayBreak)
    {
        double h = 0;
        auto items = MakeBand(band, h);
        // The 0.01 absorbs rounding when a band ends exactly at the limit.
        if (mayBreak && !FFresh && FY + h > FLimit + 0.01) {
            // The footer comes first, while page number and page totals still belong to the old
            // page. The band is then made again because its memos may print Page#.
            EndPage(false);
            StartPage(*FPage);
            items = MakeBand(band, h);
        }
        Place(std::move(items), FY);
        FY += h;
        FFresh = false;
    }

    void LayoutPage(const TRepNode& page)
    {
        FPage = &page;
        FPageInPart = 0;
        // Millimetres become template pixels: 210 gives 793.7. Missing properties mean A4 with
        // margins of 10 mm.
        FPageW = Num(page, u"PaperWidth", 210) * kRepPxPerMM;
        FPageH = Num(page, u"PaperHeight", 297) * kRepPxPerMM;
        FLeft = Num(page, u"LeftMargin", 10) * kRepPxPerMM;
        FRight = Num(page, u"RightMargin", 10) * kRepPxPerMM;
        FTop = Num(page, u"TopMargin", 10) * kRepPxPerMM;
        FBottom = Num(page, u"BottomMargin", 10) * kRepPxPerMM;
        FTitle = BandOf(page, u"TfrxReportTitle");
        FHeader = BandOf(page, u"TfrxPageHeader");
        FFooter = BandOf(page, u"TfrxPageFooter");
        const TRepNode* master = BandOf(page, u"TfrxMasterData");
        const TRepNode* summary = BandOf(page, u"TfrxReportSummary");
        // The footer's template height is kept free on each page, even where the footer is not
        // printed. On A4 with 10 mm margins and a footer of 18.9, rows run from 37.8 to 1065.8,
        // which holds 54 rows of 18.9.
        FLimit = FPageH - FBottom - (FFooter ? Num(*FFooter, u"Height") : 0);
        FTotalSums.clear();
        FLine = 0;
        // Comes before the row loop, so a dataset without rows still yields a page with title,
        // header and footer.
        StartPage(page);
        if (master) {
            TKelReportDataSet* ds = DataSetOf(master->Prop(u"DataSetName"));
            for (ds->First(); !ds->Eof(); ds->Next()) {
                ++FLine;
                // A row moved to a new page counts in that page's totals.
                PlaceBand(*master, true);
                for (auto& [key, src] : FSumKeys) {
                    // A null field is passed as an invalid value, which Add skips.
                    const QVariant v = src.second->IsNull() ? QVariant() : src.second->Value();
                    FPageSums[key].Add(v);
                    FTotalSums[key].Add(v);
                }
            }
        }
        if (summary)
            PlaceBand(*summary, true);
        EndPage(true);
    }

    TKelReport& R;
    TPreparedReport& P;
    QString FForm;
    std::map<QString, std::pair<TKelReportDataSet*, TField*>> FSumKeys;
    std::map<QString, Accumulator> FPageSums, FTotalSums;
    mutable std::map<const TRepNode*, std::vector<TRepSegment>> FSegments;
    const TRepNode* FPage = nullptr;
    const TRepNode *FTitle = nullptr, *FHeader = nullptr, *FFooter = nullptr;
    TPreparedPage* FCur = nullptr;
    int FPageNo = 0, FPageInPart = 0, FLine = 0;
    double FPageW = 0, FPageH = 0, FLeft = 0, FRight = 0, FTop = 0, FBottom = 0, FY = 0, FLimit = 0;
    // True while nothing but title and header stands on the page; PlaceBand does not break a page
    // in that state.
    bool FFresh = true;
};

} // namespace

void RunReport(TKelReport& report, TPreparedReport& prepared)
{
    // The old pages go first and the new ones are built aside. If the run throws, prepared stays
    // empty and does not hold half a report.
    prepared.Clear();
    TPreparedReport fresh;
    Run(report, fresh).Execute();
    prepared = std::move(fresh);
}

} // namespace kel::pos
