// The grid widget under the frame: selection list, check boxes, title clicks and markers,
// footer sums, search-panel matching, incremental search and the frozen column.
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/GridViewParts.h"

#include "clock/Clock.h"
#include "foundation/db/MemTable.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPaintEngine>
#include <QTextItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::pos;

namespace {

// Typed text as key presses (QTest sends Latin-1 only).
void Type(QWidget* w, const QString& text)
{
    // Sends one press per character straight to the widget, with key code 0, so the receiver has
    // to go by the event's text. No focus is needed, and each press is handled before the next is
    // sent.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// A paint device that keeps every text drawn on it with the point it starts at.
class TextRecorder : public QPaintDevice {
public:
    // One piece of text as the engine got it. A single string may arrive in several pieces, so a
    // reader has to join them.
    struct Drawn {
        QString text;
        QPointF at;
    };
    std::vector<Drawn> drawn;
    QSize size{800, 100};

    QPaintEngine* paintEngine() const override { return &FEngine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        // 96 dots per inch and a pixel ratio of 1 keep one device unit equal to one widget pixel,
        // so recorded points can be compared with header positions.
        switch (m) {
        case PdmWidth: return size.width();
        case PdmHeight: return size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return QPaintDevice::metric(m);
        }
    }

private:
    // Claims AllFeatures, so the painter hands its drawing over without emulating features through
    // other calls. State changes and pixmaps are dropped; text is what gets kept.
    class Engine : public QPaintEngine {
    public:
        explicit Engine(TextRecorder* r) : QPaintEngine(AllFeatures), FRecorder(r) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            // The point comes in the painter's logical coordinates. As updateState ignores the
            // transform, it is applied here, giving a point on the device that can be compared
            // with a cell's left edge.
            FRecorder->drawn.push_back({item.text(), painter()->transform().map(p)});
        }
        // Type here is QPaintEngine's enum, which hides the Type function above inside this class;
        // User is the value Qt leaves for custom engines.
        Type type() const override { return User; }

    private:
        TextRecorder* FRecorder;
    };
    // QPainter gets the engine through the const paintEngine() but needs a pointer it can change,
    // which is why this member is mutable.
    mutable Engine FEngine{this};
};

struct Grid : ::testing::Test {
    TMemTable t;
    // Declared after the table so that it is destroyed first, while the dataset it is bound to
    // still exists.
    std::unique_ptr<TDBGridEh> grid;

    void SetUp() override
    {
        t.AddField(QStringLiteral("ID"), ftInteger);
        t.AddField(QStringLiteral("NAME"), ftString, 30)->SetDisplayLabel(QStringLiteral("Название"));
        t.AddField(QStringLiteral("PRICE"), ftBCD);
        t.Open();
        const char* names[] = {"Анальгин", "Но-шпа", "Нурофен", "Аспирин", "Цитрамон"};
        // Prices are 10, 20, 30, 40 and 50 for IDs 1 to 5; the footer test counts on their sum of
        // 150.
        for (int i = 0; i < 5; ++i)
            t.AppendRecord({i + 1, QString::fromUtf8(names[i]), VarFromMoney(Money::fromUnits((i + 1) * 10))});
        t.First();
        grid = std::make_unique<TDBGridEh>();
        grid->SetDataSet(&t);
        grid->resize(500, 300);
    }
};

TEST_F(Grid, TheSelectedRowListRefreshesAndTellsEachChange)
{
    grid->SetMultiSelect(true);
    QList<std::pair<TBookmark, bool>> changes;
    bool bulkSeen = false;
    grid->OnSelectedRowsItemChanged = [&](TBookmark b, bool v) {
        changes.push_back({b, v});
        bulkSeen = bulkSeen || grid->SelectedRows().Updating();
    };
    TSelectedRows& sel = grid->SelectedRows();
    // Row 4 is selected before row 2 so that Refresh has something to reorder. RecNo counts from
    // one and RowOfBookmark from zero, so record 2 comes out first, as row 1.
    t.SetRecNo(4);
    sel.SetCurrentRowSelected(true);
    t.SetRecNo(2);
    sel.SetCurrentRowSelected(true);
    EXPECT_TRUE(sel.CurrentRowSelected());
    sel.Refresh();
    ASSERT_EQ(sel.Count(), 2);
    EXPECT_EQ(t.RowOfBookmark(sel.Items(0)), 1);   // dataset order after a refresh
    EXPECT_EQ(changes.size(), 2);
    EXPECT_FALSE(bulkSeen);
    sel.Clear();
    EXPECT_EQ(sel.Count(), 0);
    // Clear reports each of the two rows it drops, which takes the count from 2 to 4.
    EXPECT_EQ(changes.size(), 4);
    EXPECT_TRUE(bulkSeen);   // a clear is a bulk change
    sel.SelectAll();
    EXPECT_EQ(sel.Count(), 5);
}

TEST_F(Grid, AClickOnTheIndicatorCheckBoxTogglesTheRow)
{
    grid->SetMultiSelect(true);
    grid->SetRowCheckBoxes(true);
    grid->show();
    QApplication::processEvents();
    QHeaderView* indicator = grid->View()->verticalHeader();
    EXPECT_GT(indicator->width(), 20);   // room for the check boxes
    // The middle of section 2, the third row. The click lands 8 pixels in from the header's right
    // edge, on the check box. The grid is shown first so that the sections have real positions.
    const int y = indicator->sectionViewportPosition(2) + indicator->sectionSize(2) / 2;
    QTest::mouseClick(indicator->viewport(), Qt::LeftButton, {}, QPoint(indicator->width() - 8, y));
    ASSERT_EQ(grid->SelectedRows().Count(), 1);
    EXPECT_EQ(t.RowOfBookmark(grid->SelectedRows().Items(0)), 2);
    QTest::mouseClick(indicator->viewport(), Qt::LeftButton, {}, QPoint(indicator->width() - 8, y));
    EXPECT_EQ(grid->SelectedRows().Count(), 0);
    // The list is already empty here, so the 0 below shows that the same click no longer selects
    // once multiple selection is off.
    grid->SetMultiSelect(false);
    QTest::mouseClick(indicator->viewport(), Qt::LeftButton, {}, QPoint(indicator->width() - 8, y));
    EXPECT_EQ(grid->SelectedRows().Count(), 0);
}

TEST_F(Grid, TitleClicksMarkOneColumnAndTurnItsDirection)
{
    int changes = 0;
    grid->OnSortMarkingChanged = [&] { ++changes; };
    TGridColumns& cols = grid->Columns();
    QHeaderView* titles = grid->View()->horizontalHeader();
    TGridColumn* name = cols.ColumnByField(QStringLiteral("NAME"));
    TGridColumn* price = cols.ColumnByField(QStringLiteral("PRICE"));
    // Raises the header's signal directly, with the column's ID as the logical section number, so
    // no mouse position is needed. The first click marks the column up, the second turns it down,
    // and a click on another column clears the old marker.
    emit titles->sectionClicked(name->ID());
    EXPECT_EQ(name->SortMarker(), smUpEh);
    emit titles->sectionClicked(name->ID());
    EXPECT_EQ(name->SortMarker(), smDownEh);
    emit titles->sectionClicked(price->ID());
    EXPECT_EQ(name->SortMarker(), smNoneEh);
    EXPECT_EQ(price->SortMarker(), smUpEh);
    EXPECT_EQ(grid->FirstSortMarkedColumn(), price);
    // Moving the mark from one column to the other counts as one change, not two.
    EXPECT_EQ(changes, 3);
    price->SetTitleButton(false);
    emit titles->sectionClicked(price->ID());
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(name->TitleLines(), QStringLiteral("Название"));
}

TEST_F(Grid, TheFooterSumsTheRowsShown)
{
    grid->SetFooterRowCount(1);
    grid->SetSumListActive(true);
    TGridColumn* price = grid->Columns().ColumnByField(QStringLiteral("PRICE"));
    price->SetFooterType(fvtSum);
    grid->RecalcFooter();
    EXPECT_EQ(price->FooterValue(), t.FBN(u"PRICE")->FormatValue(VarFromMoney(Money::fromUnits(150)), true));
    // The filter leaves IDs 4 and 5, so the sum becomes 40 + 50 = 90.
    t.SetFilter(QStringLiteral("ID > 3"));
    t.SetFiltered(true);   // a reset of the rows recalculates
    EXPECT_EQ(price->FooterValue(), t.FBN(u"PRICE")->FormatValue(VarFromMoney(Money::fromUnits(90)), true));
    EXPECT_TRUE(grid->Footer()->isVisibleTo(grid.get()));
}

TEST_F(Grid, SearchPanelMatchingByMode)
{
    TGridSearchPanel* p = grid->SearchPanel();
    // Letter case is ignored. With whole words a hyphen ends a word, so AB is found in AB-1. In
    // ABAB AB the first match is inside a longer word, and the search must go on to the one at
    // index 5. With begins, the AB at index 2 of X AB is no hit.
    struct Case {
        const char* text;
        const char* word;
        bool whole, begins, hit;
    } cases[] = {
        {"ABC", "AB", false, false, true}, {"ABC", "AB", true, false, false}, {"X AB", "AB", true, false, true},
        {"AB-1", "AB", true, false, true}, {"X AB", "AB", false, true, false}, {"ab c", "AB", true, true, true},
        {"ABAB AB", "AB", true, false, true}, {"Но-шпа", "шпа", true, false, true},
    };
    for (const Case& c : cases) {
        p->SetWholeWords(c.whole);
        p->SetBeginsWith(c.begins);
        EXPECT_EQ(p->TextHit(QString::fromUtf8(c.text), {QString::fromUtf8(c.word)}), c.hit)
            << c.text << " / " << c.word << " whole " << c.whole << " begins " << c.begins;
    }
}

TEST_F(Grid, SearchPanelAppliesAndCancelsThroughItsHost)
{
    TGridSearchPanel* p = grid->SearchPanel();
    QStringList typed;
    QList<bool> applied;
    p->OnTextChanged = [&](const QString& s) { typed << s; };
    p->OnApplyFilter = [&](bool on) { applied << on; };
    p->SetText(QStringLiteral("нур"));
    EXPECT_EQ(typed, QStringList{QStringLiteral("нур")});
    p->ApplySearchFilter();
    EXPECT_TRUE(p->FilterApplied());
    EXPECT_EQ(p->SearchingText(), QStringLiteral("нур"));
    // Turning the filter off goes through the grid, clears the text and tells the host with false,
    // after the true from ApplySearchFilter.
    SearchFilterOff(grid.get());
    EXPECT_FALSE(p->FilterApplied());
    EXPECT_TRUE(p->Text().isEmpty());
    EXPECT_EQ(applied, (QList<bool>{true, false}));
    p->SetScope(ssEntireGridEh);
    EXPECT_EQ(p->Scope(), ssEntireGridEh);
}

TEST_F(Grid, TypingFindsTheFirstRowBeginningWithTheTextInTheCurrentColumn)
{
    // The manual clock stands in for real time, so the pause below passes without waiting.
    kel::ScopedManualClock clock;
    grid->show();
    QApplication::processEvents();
    grid->SetCurrentColumn(grid->Columns().ColumnByField(QStringLiteral("NAME"))->ID());
    // Н alone already fits Но-шпа; the next letters narrow it to Нурофен, record 3, which is row 2
    // in the view's zero-based count.
    Type(grid->View(), QStringLiteral("Нур"));
    EXPECT_EQ(t.FBN(u"ID")->AsInteger(), 3);
    EXPECT_EQ(grid->View()->currentIndex().row(), 2);
    clock->advance(2000);   // a pause starts a new search
    // Had the old search gone on, the text would be НурЦ, which begins no name here.
    Type(grid->View(), QStringLiteral("Ц"));
    EXPECT_EQ(t.FBN(u"ID")->AsInteger(), 5);
    EXPECT_EQ(grid->IncSearchText(), QStringLiteral("Ц"));
}

TEST_F(Grid, OneFrozenColumnShowsTheFirstPlaceOnly)
{
    grid->show();
    QApplication::processEvents();
    grid->SetFrozenCols(1);
    QApplication::processEvents();
    // The frozen column is a second table, a child of the main view. value(0) gives null instead
    // of failing when there is none.
    auto* frozen = grid->View()->findChildren<QTableView*>().value(0);
    ASSERT_NE(frozen, nullptr);
    EXPECT_TRUE(frozen->isVisible());
    const int first = grid->View()->horizontalHeader()->logicalIndex(0);
    for (int id = 0; id < grid->Columns().Count(); ++id)
        EXPECT_EQ(frozen->isColumnHidden(id), id != first) << id;
    EXPECT_EQ(frozen->width(), grid->View()->columnWidth(first));
    grid->SetFrozenCols(0);
    EXPECT_FALSE(frozen->isVisible());
}

TEST_F(Grid, LoadingPanelAndEmptyDataText)
{
    grid->show();
    grid->ShowLoadingPanel(QStringLiteral("Загрузка данных ..."));
    EXPECT_TRUE(grid->LoadingPanelVisible());
    EXPECT_EQ(grid->LoadingPanelText(), QStringLiteral("Загрузка данных ..."));
    grid->HideLoadingPanel();
    EXPECT_FALSE(grid->LoadingPanelVisible());
    EXPECT_EQ(TDBGridEh::EmptyDataText(), QStringLiteral("<Нет данных>"));
}

TEST_F(Grid, CopiedRowsUseEachColumnsCellText)
{
    grid->SetMultiSelect(true);
    t.SetRecNo(2);
    grid->SelectedRows().SetCurrentRowSelected(true);
    // The hook changes the text in place; the # in the copied line shows that copying takes the
    // cell's text and not the raw field value.
    grid->Columns().ColumnByField(QStringLiteral("ID"))->OnGetCellText = [](TGridColumn&, int, QString& s) { s = u'#' + s; };
    const QString text = grid->SelectedRowsText();
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("ID\tНазвание\tPRICE"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("#2\tНо-шпа\t")));
}

// Columns open at a width from their fields: texts by their size up to a cap, numbers, dates
// and flags by their display form; a width set on the field wins.
TEST(GridColumnWidths, ColumnsOpenAtAWidthFromTheirFields)
{
    TMemTable m;
    m.AddField(QStringLiteral("ID"), ftInteger);
    m.AddField(QStringLiteral("NAME"), ftString, 30);
    m.AddField(QStringLiteral("NOTE"), ftString, 255);
    m.AddField(QStringLiteral("CODE"), ftString, 3);
    m.AddField(QStringLiteral("PRICE"), ftBCD)->SetDisplayFormat(QStringLiteral(",0.00"));
    m.AddField(QStringLiteral("QTTY"), ftSmallint);
    m.AddField(QStringLiteral("DAY"), ftDate);
    m.AddField(QStringLiteral("STAMP"), ftDateTime);
    m.AddField(QStringLiteral("FLAG"), ftBoolean)->SetDisplayValues(QStringLiteral("Да;Нет"));
    m.AddField(QStringLiteral("SET"), ftString, 100)->SetDisplayWidth(5);
    m.Open();
    // chars is the expected display width. 11 is the length of -2147483648, 6 that of -32768, 10
    // and 19 fit a date and a date with time, and 3 is the longer of Да and Нет. NOTE stops at the
    // cap, and SET keeps 5 in spite of its size of 100.
    const struct {
        const char* field;
        int chars;
    } cases[] = {
        {"ID", 11},   {"NAME", 30}, {"NOTE", TField::MaxDefaultTextWidth}, {"CODE", 3}, {"PRICE", 13},   // -9 999 999,99
        {"QTTY", 6},  {"DAY", 10},  {"STAMP", 19},                        {"FLAG", 3}, {"SET", 5},
    };
    TDBGridEh grid;
    grid.resize(1600, 300);
    grid.SetDataSet(&m);
    grid.show();
    QApplication::processEvents();
    QHeaderView* h = grid.View()->horizontalHeader();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const TField* f = m.FBN(QString::fromLatin1(c.field));
        EXPECT_EQ(f->DisplayWidth(), c.chars);
        const TGridColumn* col = grid.Columns().ColumnByField(QString::fromLatin1(c.field));
        // Eight pixels a character plus 8, but not under 40: CODE gives 3 * 8 + 8 = 32 and opens
        // at 40, while ID gives 96.
        EXPECT_EQ(col->Width(), std::max(40, c.chars * 8 + 8));
        EXPECT_EQ(h->sectionSize(col->ID()), col->Width());
    }
}

// A sum wider than its column is cut at its end, never at its leading digits.
TEST(GridFooterText, ASumWiderThanItsColumnKeepsItsLeadingDigits)
{
    TMemTable m;
    m.AddField(QStringLiteral("ID"), ftInteger);
    m.AddField(QStringLiteral("SUMMA"), ftBCD)->SetDisplayFormat(QStringLiteral(",0.00"));
    m.Open();
    m.AppendRecord({1, VarFromMoney(Money::fromScaled(5000000, -2))});
    m.AppendRecord({2, VarFromMoney(Money::fromScaled(313150, -2))});
    TDBGridEh grid;
    grid.resize(600, 300);
    grid.SetDataSet(&m);
    grid.SetFooterRowCount(1);
    grid.SetSumListActive(true);
    TGridColumn* sum = grid.Columns().ColumnByField(QStringLiteral("SUMMA"));
    sum->SetFooterType(fvtSum);
    grid.RecalcFooter();
    const QString full = QStringLiteral("53\u00a0131,50");
    // The sum of 50 000,00 and 3 131,50. The group separator may be an ordinary or a no-break
    // space, so it is brought to the no-break one before comparing.
    ASSERT_EQ(QString(sum->FooterValue()).replace(u' ', u'\u00a0'), full);
    grid.show();
    QApplication::processEvents();
    auto* footer = static_cast<TGridFooter*>(grid.Footer());
    QHeaderView* h = grid.View()->horizontalHeader();

    // The text drawn in the sum's cell, and where the cell begins.
    const auto drawnSum = [&](QString& text, qreal& x, qreal& cellLeft) {
        TextRecorder rec;
        rec.size = footer->size();
        footer->render(&rec);
        const QTableView* v = grid.View();
        // Section positions count from the header's viewport, while the recorded points count from
        // the footer's left edge, so the row header and the frame are added.
        cellLeft = (v->verticalHeader()->isVisible() ? v->verticalHeader()->width() : 0) + v->frameWidth()
                   + h->sectionViewportPosition(sum->ID());
        text.clear();
        // Looks up to 200 pixels left of the cell too, so that a sum running out over its left
        // edge is caught and fails the check on x. The digit 1 or the ellipsis picks out the sum
        // from other text.
        for (const TextRecorder::Drawn& d : rec.drawn)
            if (d.at.x() >= cellLeft - 200 && d.at.x() < cellLeft + h->sectionSize(sum->ID())
                && (d.text.contains(u'1') || d.text.contains(QChar(0x2026)))) {
                text += d.text;
                x = d.at.x();
            }
    };

    // The widths come from the footer's own font, so any font set on the machine gives the same
    // cases. The footer elides by Qt's rule, which places the ellipsis by the laid-out text and not
    // by the rounded width of "53…" alone: a few pixels more than that width keep both digits
    // whatever the font.
    const QFontMetrics fm = footer->fontMetrics();
    const std::string family = QFontInfo(footer->font()).family().toStdString();
    SCOPED_TRACE("font " + family);
    ::testing::Test::RecordProperty("footer_font", family);
    constexpr int Slack = 4;
    const int fullNeed = fm.horizontalAdvance(full) + 2 * TGridFooter::TextMargin;
    const int leadNeed = fm.horizontalAdvance(QStringLiteral("53") + QChar(0x2026)) + 2 * TGridFooter::TextMargin + Slack;
    // Makes sure the loop below has at least two widths to try.
    ASSERT_LT(leadNeed, fullNeed - 1);

    // Wide enough: the whole sum, right-aligned in its cell.
    sum->SetWidth(fullNeed + 60);
    QApplication::processEvents();
    QString text;
    qreal x = 0, cellLeft = 0;
    drawnSum(text, x, cellLeft);
    EXPECT_EQ(text.replace(u' ', u'\u00a0'), full);
    EXPECT_GT(x, cellLeft + 50);

    // Narrower than the sum, at every width that holds "53…": the leading digits stay, the end
    // gives way to an ellipsis, all inside the cell.
    for (int width = fullNeed - 1; width >= leadNeed; --width) {
        SCOPED_TRACE(width);
        sum->SetWidth(width);
        QApplication::processEvents();
        drawnSum(text, x, cellLeft);
        EXPECT_TRUE(text.startsWith(QStringLiteral("53"))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QChar(0x2026))) << text.toStdString();
        // Without the ellipsis, what is left must be a plain prefix of the sum. Working on a copy
        // keeps text unchanged for the comparison with CellText.
        EXPECT_TRUE(full.startsWith(QString(text).replace(u' ', u'\u00a0').chopped(1))) << text.toStdString();
        EXPECT_GE(x, cellLeft);
        EXPECT_EQ(footer->CellText(sum->ID()), text);
        EXPECT_LE(footer->fontMetrics().horizontalAdvance(text), width - 2 * TGridFooter::TextMargin);
    }
}

} // namespace
