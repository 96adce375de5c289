/*
 * Shows goods from categories chained to a given one, so that the cashier can add them to the
 * current bill. Opening tbItems drives everything: its BeforeOpen reruns the qrItems statement,
 * and its AfterOpen calls FillItems, which copies the rows and puts heading rows between them.
 * ROW_KIND tells headings from goods, and the cell text, the colours, the status line and the add
 * action depend on it. FGroupLevels holds the grouping; ApplyKeyPhraseOption changes it and
 * refills the table from the rows already read. A chosen goods row goes to the sale window by its
 * IID.
 */
#include "CrossSell.h"

#include "ListColumns.h"

#include "foundation/MoneyFunc.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/db/MemTable.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "foundation/forms/FrmStorage.h"
#include "receipt/SaleWindow.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"
#include "uiframework/highlight/UiGuard.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace kel::pos {

namespace {

// Price segment 1 in light green: the palette's clLightGreen ($EEFEDB), the palette colour
// nearest to $EEFFDB, which is not one of the palette's and could not be set on a rule.
constexpr TColor kCheapBack = 0xEEFEDB;
constexpr TColor kInfoBack = TColor(0xFF000018);   // clInfoBk
// FormCreate reads the option under this name and actKeyPhraseInGridExecute writes it; a changed
// name would lose the saved choice.
const QString kKeyPhraseInGrid = QStringLiteral("KeyPhraseInGrid");
const QString kGroupKey = QStringLiteral("GROUP_KEY");
const QString kKeyPhrase = QStringLiteral("KEY_PHRASE");

// The statement's columns, copied into the table.
const TPanelField kItemFields[] = {
    {"TK_NAME", ftString, 200, "Категория", false},
    {"RATING", ftInteger, 0, "Рейтинг", false},
    {"KEY_PHRASE", ftString, 250, "Ключевая фраза", false},
    {"IID", ftLargeint, 0, "Штрих-код", false},
    {"MED_ID", ftInteger, 0, "Код товара", false},
    {"MED_NAME", ftString, 250, "Товар", true},
    {"VENDOR_ID", ftInteger, 0, "Код производителя", false},
    {"COUNTRY_ID", ftInteger, 0, "Код страны", false},
    {"RPRICE", ftBCD, 0, "Цена розн", true, "#,##0.00"},
    {"QTTY", ftInteger, 0, "Кол-во", false},
    {"DIVISOR", ftInteger, 0, "Делитель", false},
    {"VALID_DATE", ftDate, 0, "Срок годн", false},
    {"PLACE_ID", ftInteger, 0, "МХ", false},
    {"PRICE_SEGMENT", ftInteger, 0, "Ценовой сегмент", false},
    {"SCORE", ftBCD, 0, "Баллы", true, "#0.00"},
    {"RATESUM", ftBCD, 0, "Наценка руб", false, "#,##0.00"},
};

} // namespace

// Relies on the base constructor for qrItems, frGrid, PopupMenu and a central widget with a
// vertical layout, all used here without a check.
TdfCrossSell::TdfCrossSell(QWidget* owner) : TfrmDockGridBase(owner)
{
    setObjectName(QStringLiteral("dfCrossSell"));
    setWindowTitle(QStringLiteral("Допродажи"));
    SetBorderStyle(bsNone);

    // Keeps one party per category and price segment, so at most three per category name: the
    // highest score wins, then the larger markup, then the name. With MIDDLE_BOUND 100 and
    // HIGH_BOUND 300, a price of 99.99 falls in segment 1, 100 in segment 2 and 300 in segment 3.
    // A category without a TK_PRICES row compares with Null, both conditions fail and its goods
    // land in segment 2.
    qrItems->SetSQL(QStringList{
        QStringLiteral("select x.* from ("),
        QStringLiteral("  select x.*, ROW_NUMBER() OVER (partition by x.tk_name, x.price_segment"),
        QStringLiteral("    order by x.score desc, x.ratesum desc, x.med_name) as num"),
        QStringLiteral("  from ("),
        QStringLiteral("    select t.TK_NAME, c.RATING, c.KEY_PHRASE, i.IID, md.MED_ID, md.MED_NAME, md.VENDOR_ID,"),
        QStringLiteral("      md.COUNTRY_ID, i.RPRICE, st.QTTY, i.DIVISOR, i.VALID_DATE, st.PLACE_ID,"),
        QStringLiteral("      iif(i.RPRICE>=tp.HIGH_BOUND, 3, iif(i.RPRICE<tp.MIDDLE_BOUND, 1, 2)) as price_segment,"),
        QStringLiteral("      sc.SCORE, i.RPRICE-i.SALLPRICE as ratesum"),
        QStringLiteral("    from TK_CHAIN c"),
        QStringLiteral("      inner join TRADEKIND t on t.TK_ID=c.CHAIN_ID+0"),
        QStringLiteral("      inner join medicine md on md.TK_ID=t.TK_ID"),
        QStringLiteral("      inner join STOCK st on st.MED_ID=md.MED_ID and st.DEP_ID=:DEP_ID"),
        QStringLiteral("      inner join ITEMS i on i.IID=st.IID"),
        QStringLiteral("      left outer join TK_PRICES tp on tp.TK_ID=t.TK_ID"),
        QStringLiteral("      left outer join PR_ITEM_SCORE_ALL(st.IID, st.DEP_ID) sc on 1=1"),
        QStringLiteral("    where c.MAIN_ID=:tk_id and st.QTTY>0"),
        QStringLiteral("  ) x"),
        QStringLiteral(") x"),
        QStringLiteral("where num<2"),
        QStringLiteral("order by rating, tk_name")});
    // Both datasets take their fields from kItemFields, since FillItems matches them by name. A
    // new column has to be added to the statement and to that table.
    for (const TPanelField& d : kItemFields)
        qrItems->AddField(QString::fromLatin1(d.Name), d.Type, d.Size);
    // The row number is selected by x.* and so needs a field here, but it is not in kItemFields
    // and is not copied to tbItems.
    qrItems->AddField(QStringLiteral("NUM"), ftLargeint);

    // ---- the grid's table: a heading row per group above the group's parties
    tbItems = new TMemTable(this);
    tbItems->setObjectName(QStringLiteral("tbItems"));
    tbItems->AddField(QStringLiteral("ROW_KIND"), ftSmallint)->SetVisible(false);
    tbItems->AddField(kGroupKey, ftString, 220)->SetVisible(false);
    for (const TPanelField& d : kItemFields) {
        TField* f = tbItems->AddField(QString::fromLatin1(d.Name), d.Type, d.Size);
        f->SetDisplayLabel(QString::fromUtf8(d.Label));
        f->SetVisible(d.Visible);
        if (d.Format)
            f->SetDisplayFormat(QString::fromLatin1(d.Format));
    }
    // Heading rows show their group's text in the goods column and nothing else.
    tbItems->FBN(u"MED_NAME")->OnGetText = [this](TField& f, QString& text, bool) {
        // FillItems leaves MED_NAME Null in heading rows, so their text has to come from the
        // column they group by.
        const int kind = tbItems->FBN(u"ROW_KIND")->AsInteger();
        text = kind == rkCategory ? tbItems->FBN(u"TK_NAME")->AsString()
             : kind == rkKeyPhrase ? tbItems->FBN(u"KEY_PHRASE")->AsString()
                                   : f.AsString();
    };
    // The lookups exist only in tbItems. Code that reads them must allow for a missing field, as
    // GridTimer does for PlaceName.
    AddLookupIfLoaded(tbItems, "VendorName", 60, dmMed ? dmMed->qrVendor : nullptr, "VENDOR_ID", "VENDOR_NAME",
                      "VENDOR_ID");
    AddLookupIfLoaded(tbItems, "PlaceName", 60, dmDeps ? dmDeps->qrPlaces : nullptr, "PLACE_ID", "PLACE_NAME",
                      "PLACE_ID");
    // Closing first makes each opening of the table run the statement again with the current
    // parameters; an already open query would keep its old rows.
    tbItems->BeforeOpen = [this](TDataSet&) {
        qrItems->Close();
        qrItems->Open();
    };
    tbItems->AfterOpen = [this](TDataSet&) { FillItems(); };
    frGrid->dsGrid->SetDataSet(tbItems);
    AddDesignedColumns(frGrid->Grid->Columns(), tbItems,
                       {{"MED_NAME", "Товар", true}, {"SCORE", "Баллы", true}, {"RPRICE", "Цена розн", true},
                        {"TK_NAME", "Категория", false}, {"IID", "Штрих-код", false}, {"MED_ID", "Код товара", false},
                        {"VendorName", "Производитель", false}, {"QTTY", "Кол-во", false},
                        {"VALID_DATE", "Срок годн", false}, {"PlaceName", "МХ", false},
                        {"KEY_PHRASE", "Ключевая фраза", false}, {"RATESUM", "Наценка руб", false}});
    tbItems->FBN(u"QTTY")->OnGetText = [this](TField& f, QString& text, bool) {
        text = FieldQttyGetText(f.Value(), tbItems->FBN(u"DIVISOR")->Value());
    };

    // ---- header, key-phrase panel, status bar
    auto* lay = qobject_cast<QVBoxLayout*>(centralWidget()->layout());
    plHeader = new QWidget(centralWidget());
    plHeader->setObjectName(QStringLiteral("plHeader"));
    plHeader->setAutoFillBackground(true);
    auto* h = new QHBoxLayout(plHeader);
    h->setContentsMargins(4, 2, 4, 2);
    lbHeader = new QLabel(QStringLiteral("Допродажи"), plHeader);
    lbHeader->setObjectName(QStringLiteral("lbHeader"));
    QFont bold = lbHeader->font();
    bold.setBold(true);
    lbHeader->setFont(bold);
    h->addWidget(lbHeader, 1);
    // Index 0 puts the header above everything the base class has laid out, while the key-phrase
    // panel is appended at the bottom.
    lay->insertWidget(0, plHeader);
    plHeader->hide();
    plKeyPhrase = new QWidget(centralWidget());
    plKeyPhrase->setObjectName(QStringLiteral("plKeyPhrase"));
    auto* kv = new QVBoxLayout(plKeyPhrase);
    kv->setContentsMargins(4, 2, 4, 0);
    kv->setSpacing(0);
    lbKeyPhrase = new QLabel(plKeyPhrase);
    lbKeyPhrase->setObjectName(QStringLiteral("lbKeyPhrase"));
    lbKeyPhrase->setWordWrap(true);
    lbKeyPhrase->setStyleSheet(QStringLiteral("color: blue"));
    kv->addWidget(lbKeyPhrase);
    lay->addWidget(plKeyPhrase);
    StatusBar = new QStatusBar(plKeyPhrase);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    sbPlace = new QLabel(StatusBar);
    sbPlace->setObjectName(QStringLiteral("sbPlace"));
    StatusBar->addWidget(sbPlace, 1);
    kv->addWidget(StatusBar);
    ColorHeader(plHeader, lbHeader, false);

    // ---- actions
    actAddItem = new QAction(QStringLiteral("Добавить в чек"), this);
    actAddItem->setObjectName(QStringLiteral("actAddItem"));
    connect(actAddItem, &QAction::triggered, this, [this] { RunUiAction([this] { actAddItemExecute(); }); });
    actKeyPhraseInGrid = new QAction(QStringLiteral("Ключевая фраза в таблице"), this);
    actKeyPhraseInGrid->setObjectName(QStringLiteral("actKeyPhraseInGrid"));
    actKeyPhraseInGrid->setCheckable(true);
    connect(actKeyPhraseInGrid, &QAction::triggered, this,
            [this] { RunUiAction([this] { actKeyPhraseInGridExecute(); }); });
    // With an empty menu this is nullptr, and Qt then appends the actions and the separator
    // instead of inserting them.
    QAction* first = PopupMenu->actions().value(0);
    PopupMenu->insertActions(first, {actAddItem, actKeyPhraseInGrid});
    PopupMenu->insertSeparator(first);
    frGrid->SetDefAction(actAddItem);

    // ---- highlighting and the heading rows' look
    TPaintGrid* paint = frGrid->PaintGrid;
    paint->OnPopulateDefItems = [this](TPaintGrid& g, TPaintItemList& items) { PopulateDefItems(g, items); };
    // The scope makes the field read the row being painted, not the current one.
    frGrid->Grid->OnGetCellFont = [this](TGridColumn&, int row, QFont& font) {
        const TDataSet::TViewRowScope scope(*tbItems, row);
        if (tbItems->FBN(u"ROW_KIND")->AsInteger() == rkCategory)
            font.setBold(true);
    };
    // The frame's own handler is saved before it is replaced and is called for goods rows only, so
    // the highlighting does not colour the headings.
    TGetCellParamsEvent frameColors = frGrid->Grid->OnGetCellParams;
    frGrid->Grid->OnGetCellParams = [this, frameColors](TGridColumn* column, int row, QColor& font, QColor& back) {
        int kind = rkItem;
        {
            // The inner block ends this scope before the frame's handler is called.
            const TDataSet::TViewRowScope scope(*tbItems, row);
            kind = tbItems->FBN(u"ROW_KIND")->AsInteger();
        }
        if (kind == rkKeyPhrase) {
            font = QColor(Qt::blue);
            return;
        }
        if (kind == rkItem && frameColors)
            frameColors(column, row, font, back);
    };
    frGrid->Grid->View()->installEventFilter(this);
    // One level means grouping by category alone; FillItems takes a second one as the sign to add
    // key-phrase headings.
    FGroupLevels = {kGroupKey};
}

TdfCrossSell::~TdfCrossSell() = default;

void TdfCrossSell::FormCreate()
{
    TdfBase::FormCreate();
    // Only a stored 1 turns the option on. setChecked does not emit triggered, so the option is
    // applied by hand below and nothing is written back to the storage.
    const bool on = Storage()->ReadInt(kKeyPhraseInGrid, 0) == 1;
    actKeyPhraseInGrid->setChecked(on);
    ApplyKeyPhraseOption(on);
}

// Segments 1 and 3 get a background; segment 2 has no default rule.
void TdfCrossSell::PopulateDefItems(TPaintGrid& grid, TPaintItemList& items)
{
    items.Add(TFieldItem::CreateDef(&grid, QStringLiteral("="), QStringLiteral("1"), QStringLiteral("PRICE_SEGMENT")))
        ->SetBackColor(kCheapBack);
    items.Add(TFieldItem::CreateDef(&grid, QStringLiteral("="), QStringLiteral("3"), QStringLiteral("PRICE_SEGMENT")))
        ->SetBackColor(kInfoBack);
}

// Rebuilds tbItems from the rows held by qrItems, without running the statement. The group key is
// the rating padded to ten digits plus the category name: rating 5 and "Vitamins" give
// "0000000005_Vitamins". The padding keeps text order equal to number order, as "10" would
// otherwise sort before "9". A Null rating counts as 0.
void TdfCrossSell::FillItems()
{
    tbItems->EmptyTable();
    const bool byPhrase = FGroupLevels.size() > 1;
    QString lastGroup, lastPhrase;
    bool first = true;
    const int n = tbItems->FieldCount();
    for (int row = 0; row < qrItems->RecordCount(); ++row) {
        const auto value = [&](const char* name) { return qrItems->ValueAt(row, qrItems->FBN(QString::fromLatin1(name))); };
        // Groups follow the chain's rating, then the category name.
        const QString group = QStringLiteral("%1_%2")
                                  .arg(value("RATING").toLongLong(), 10, 10, QLatin1Char('0'))
                                  .arg(value("TK_NAME").toString());
        const QString phrase = value("KEY_PHRASE").toString();
        QVariantList values;
        values.reserve(n);
        // Appends one row, with one value for each tbItems field in field order. Headings carry
        // the kind, the group key, the category, the rating and the key phrase, and Null
        // elsewhere, so they have no IID to sell. Lookup fields get Null here in every row.
        const auto rowValues = [&](int kind) {
            values.clear();
            for (int i = 0; i < n; ++i) {
                const QString name = tbItems->Fields(i)->FieldName();
                if (name == u"ROW_KIND")
                    values << kind;
                else if (name == kGroupKey)
                    values << group;
                else if (kind == rkItem || name == u"TK_NAME" || name == u"RATING" || name == kKeyPhrase)
                    values << (tbItems->Fields(i)->FieldKind() == fkData && qrItems->FindField(name)
                                   ? qrItems->ValueAt(row, qrItems->FindField(name))
                                   : QVariant());
                else
                    values << QVariant();
            }
            tbItems->AppendRecord(values);
        };
        // Each row is compared only with the one before it, which works for categories because the
        // statement sorts by rating and tk_name. A new category repeats the phrase heading even if
        // the phrase is unchanged. With phrases on, rows A/p1, A/p1, A/p2, B/p2 become A, p1,
        // item, item, p2, item, B, p2, item: nine rows. With phrases off there are six.
        if (first || group != lastGroup) {
            rowValues(rkCategory);
            lastPhrase.clear();
            if (byPhrase)
                rowValues(rkKeyPhrase);
        } else if (byPhrase && phrase != lastPhrase) {
            rowValues(rkKeyPhrase);
        }
        rowValues(rkItem);
        first = false;
        lastGroup = group;
        lastPhrase = phrase;
    }
    // The cursor goes back from the last appended row to the top, which is a category heading if
    // there are rows; ItemRow is false there.
    tbItems->First();
}

// The key phrase is shown either as headings in the grid or in the panel below it. The status bar
// lives in that panel, so it has to move out when the panel is hidden and back when it returns.
// The size checks let the same value be applied twice without adding a second phrase level.
void TdfCrossSell::ApplyKeyPhraseOption(bool on)
{
    auto* lay = qobject_cast<QVBoxLayout*>(centralWidget()->layout());
    if (on) {
        plKeyPhrase->hide();
        lay->addWidget(StatusBar);   // onto the panel itself, below the grid
        if (FGroupLevels.size() < 2)
            FGroupLevels << kKeyPhrase;
    } else {
        plKeyPhrase->layout()->addWidget(StatusBar);
        plKeyPhrase->show();
        while (FGroupLevels.size() > 1)
            FGroupLevels.removeLast();
    }
    // Qt hides a widget when its parent changes, so the bar has to be shown again.
    StatusBar->show();
    // The grouping changes: the same rows are laid out again.
    if (tbItems->Active() && qrItems->Active())
        FillItems();
}

// True only when the current row is a party of goods; headings, an empty table and a closed one
// give false.
bool TdfCrossSell::ItemRow() const
{
    return tbItems->Active() && !tbItems->IsEmpty() && tbItems->FBN(u"ROW_KIND")->AsInteger() == rkItem;
}

void TdfCrossSell::UpdateActions()
{
    TfrmDockGridBase::UpdateActions();
    if (!actAddItem)
        return;
    // Without a sale window the action is disabled.
    ISaleWindow* sale = SaleWindow();
    actAddItem->setEnabled(ItemRow() && sale && sale->StockChoiceRight() && sale->CanAddItem());
}

void TdfCrossSell::actAddItemExecute()
{
    // The row or the sale window may have changed since the last update, so the state is worked
    // out again before it is relied on.
    UpdateActions();
    if (!actAddItem->isEnabled())
        return;
    if (ISaleWindow* sale = SaleWindow())
        sale->AltChoice(tbItems->FBN(u"IID")->AsLargeInt());
}

void TdfCrossSell::actKeyPhraseInGridExecute()
{
    // Qt has already flipped the check mark when triggered arrives, so this is the new state.
    const bool on = actKeyPhraseInGrid->isChecked();
    Storage()->WriteInt(kKeyPhraseInGrid, on ? 1 : 0, 0);
    ApplyKeyPhraseOption(on);
}

void TdfCrossSell::GridTimer()
{
    TfrmDockGridBase::GridTimer();
    // The place is shown for goods rows only, but the key phrase also for headings, since
    // FillItems copies it into them.
    const bool item = ItemRow();
    const TField* place = tbItems->FindField(QStringLiteral("PlaceName"));
    sbPlace->setText(item && place ? place->AsString() : QString());
    lbKeyPhrase->setText(tbItems->Active() && !tbItems->IsEmpty() ? tbItems->FBN(u"KEY_PHRASE")->AsString() : QString());
}

void TdfCrossSell::FormShow()
{
    // The header is shown only while the window is not dockable.
    plHeader->setVisible(!Dockable());
    TfrmDockGridBase::FormShow();
    if (btnPinCaption)
        btnPinCaption->hide();
}

bool TdfCrossSell::eventFilter(QObject* o, QEvent* e)
{
    // An event taken by the header stops here and reaches neither the base filter nor the grid's
    // view.
    if (HeaderGridEvent(o, e, plHeader, lbHeader))
        return true;
    return TfrmDockGridBase::eventFilter(o, e);
}

} // namespace kel::pos
