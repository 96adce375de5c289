/*
 * Lets the user edit a list of highlighting rules in a table, with an editor for formula rules and
 * a searchable catalogue of fields to build rules from. Init copies each rule into a row of FRows,
 * which runs parallel to the table; edits change only that copy and mark it modified, and PostRow
 * checks it and writes it into the rule item. A modified row is posted before another becomes
 * current, before adding or moving, and on OK. FShownRow remembers the row the formula editor
 * shows, while FInInit and FInAddItem keep the widgets' signals from being taken for user edits.
 */
#include "PaintDlg.h"

#include "ExprEditor.h"
#include "SynAnyFieldHighlighter.h"
#include "UiGuard.h"

#include "foundation/KelExcept.h"
#include "foundation/db/DataSet.h"
#include "foundation/db/Variants.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QFontDatabase>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kel::pos {

namespace {

constexpr int kFieldRole = Qt::UserRole + 1;   // index into the catalogue

// The table's editors: pick lists from the dialog; what they choose goes back through
// SetRowValue, never straight into the cells.
class TRuleDelegate : public QStyledItemDelegate {
public:
    // The dialog is the parent because a view does not take ownership of its delegate.
    explicit TRuleDelegate(TfrmPaintDlg* dlg) : QStyledItemDelegate(dlg), FDlg(dlg) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const auto column = TfrmPaintDlg::TColumn(index.column());
        auto* box = new QComboBox(parent);
        if (column == TfrmPaintDlg::colValue)
            box->setEditable(true);
        if (column == TfrmPaintDlg::colBoolOp || column == TfrmPaintDlg::colValue) {
            box->addItems(FDlg->PickList(column));
            return box;
        }
        // The first entry carries a Null value and means "none". The others carry their list
        // position, which for colours is the palette index, so palette index 9 stands at box
        // position 10.
        box->addItem(QString(), QVariant());
        const QStringList names = FDlg->PickList(column);
        for (int i = 0; i < names.size(); ++i) {
            const QList<QIcon>& icons = column == TfrmPaintDlg::colImage ? FImageIcons : FDlg->ColorSwatches();
            box->addItem(i < icons.size() ? icons[i] : QIcon(), names[i], i);
        }
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* box = static_cast<QComboBox*>(editor);
        const QVariant v = FDlg->RowValue(index.row(), TfrmPaintDlg::TColumn(index.column()));
        // Operator and value are held as text, so they are set by text; colours and images are
        // found by the number stored with the entry.
        if (box->isEditable() || index.column() == TfrmPaintDlg::colBoolOp) {
            box->setCurrentText(VarToStr(v));
            return;
        }
        box->setCurrentIndex(VarIsNull(v) ? 0 : box->findData(v.toInt()));
    }
    // SetRowValue writes to the dialog's current row, not to the index given here, so the row
    // being edited has to be the current one.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        auto* box = static_cast<QComboBox*>(editor);
        const auto column = TfrmPaintDlg::TColumn(index.column());
        const QVariant v = box->isEditable() || column == TfrmPaintDlg::colBoolOp ? QVariant(box->currentText())
                                                                                  : box->currentData();
        RunUiAction([&] { FDlg->SetRowValue(column, v); });
    }

    // The grid's images, for the image column's list (set with the colour swatches).
    QList<QIcon> FImageIcons;

private:
    TfrmPaintDlg* FDlg;
};

QAction* NewAction(QObject* owner, const char* name, const QString& caption)
{
    auto* a = new QAction(caption, owner);
    a->setObjectName(QLatin1String(name));
    return a;
}

// The value for "none" differs by column: clWindow means no background but is a real font colour.
// With clWindow as none, clRed gives 9 and clWindow gives Null, although it has a table index too.
// A colour outside the table also gives Null.
QVariant ColorIndexOrNull(TColor color, TColor none)
{
    if (color == none)
        return {};
    const int i = ColorIndex(color);
    return i >= 0 ? QVariant(i) : QVariant();
}

} // namespace

TfrmPaintDlg::TfrmPaintDlg(TPaintGrid& owner, QWidget* parent) : TfrmAnketa(parent), FOwner(owner)
{
    setObjectName(QStringLiteral("frmPaintDlg"));
    setWindowTitle(QStringLiteral("Настройка подсветки"));
    setMinimumSize(800, 500);

    actAdd = NewAction(this, "actAdd", QStringLiteral("Добавить"));
    actAddFormula = NewAction(this, "actAddFormula", QStringLiteral("Добавить формулу"));
    actDelete = NewAction(this, "actDelete", QStringLiteral("Удалить"));
    actUp = NewAction(this, "actUp", QStringLiteral("Строку вверх"));
    actDown = NewAction(this, "actDown", QStringLiteral("Строку вниз"));
    actReset = NewAction(this, "actReset", QStringLiteral("Сбросить настройку"));
    actInsertField = NewAction(this, "actInsertField", QStringLiteral("Вставить поле"));
    actInsertField->setIconText(QStringLiteral("Вставить в формулу"));
    actInsertValue = NewAction(this, "actInsertValue", QStringLiteral("Вставить значение"));

    auto* v = new QVBoxLayout(CPanel);
    spMain = new QSplitter(Qt::Horizontal, CPanel);
    spMain->setObjectName(QStringLiteral("spMain"));
    v->addWidget(spMain);

    // The middle: tool bar, rule table, formula editor with its buttons.
    auto* plCenter = new QWidget(spMain);
    auto* cv = new QVBoxLayout(plCenter);
    cv->setContentsMargins(0, 0, 0, 0);
    auto* tools = new QToolBar(plCenter);
    for (QAction* a : {actAdd, actAddFormula, actDelete, actUp, actDown, actReset})
        tools->addAction(a);
    cv->addWidget(tools);
    spCenter = new QSplitter(Qt::Vertical, plCenter);
    spCenter->setObjectName(QStringLiteral("spCenter"));
    tbItems = new QTableWidget(0, colCount, spCenter);
    tbItems->setObjectName(QStringLiteral("tbItems"));
    tbItems->setHorizontalHeaderLabels({QStringLiteral("Тип"), QStringLiteral("Название"), QStringLiteral("Оператор"),
                                        QStringLiteral("Значение"), QStringLiteral("Цвет фона"),
                                        QStringLiteral("Цвет шрифта"), QStringLiteral("Значок")});
    tbItems->verticalHeader()->setVisible(false);
    tbItems->setSelectionBehavior(QAbstractItemView::SelectRows);
    tbItems->setSelectionMode(QAbstractItemView::SingleSelection);
    tbItems->setItemDelegate(new TRuleDelegate(this));
    plEditor = new QWidget(spCenter);
    plEditor->setObjectName(QStringLiteral("plEditor"));
    auto* ev = new QVBoxLayout(plEditor);
    ev->setContentsMargins(0, 0, 0, 0);
    edFormula = new QPlainTextEdit(plEditor);
    edFormula->setObjectName(QStringLiteral("edFormula"));
    edFormula->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Highlighter = new TSynAnyFieldHighlighter(edFormula->document());
    ev->addWidget(edFormula, 1);
    auto* buttons = new QGridLayout;
    OperatorButtons = AddOperatorButtons(plEditor, buttons,
        {{u"И", u"and"}, {u"ИЛИ", u"or"}, {u"НЕ", u"not"}, {u"=", u""}, {u" <>", u""}, {u">", u""}, {u"<", u""},
         {u">=", u""}, {u"<=", u""}, {u"ПУСТО", u"= null "}, {u"+", u""}, {u"-", u""}, {u"*", u""}, {u"/", u""},
         {u"'Кавычки'", u""}, {u"(Скобки)", u""}});
    // Each button is captured by value, since the handler runs long after the loop variable is
    // gone.
    for (QToolButton* b : OperatorButtons)
        connect(b, &QToolButton::clicked, this, [this, b] { RunUiAction([this, b] { OperatorClick(b); }); });
    ev->addLayout(buttons);
    spCenter->addWidget(tbItems);
    spCenter->addWidget(plEditor);
    spCenter->setStretchFactor(0, 1);
    cv->addWidget(spCenter);

    // The right: the catalogue with its search and the value box.
    plRight = new QWidget(spMain);
    plRight->setObjectName(QStringLiteral("plRight"));
    auto* rv = new QVBoxLayout(plRight);
    rv->setContentsMargins(0, 0, 0, 0);
    tcFields = new QTabBar(plRight);
    tcFields->setObjectName(QStringLiteral("tcFields"));
    for (const QString& t : FieldTabs())
        tcFields->addTab(t);
    rv->addWidget(tcFields);
    edFieldSearch = new QLineEdit(plRight);
    edFieldSearch->setObjectName(QStringLiteral("edFieldSearch"));
    edFieldSearch->setPlaceholderText(QStringLiteral("Поиск"));
    edFieldSearch->setClearButtonEnabled(true);
    rv->addWidget(edFieldSearch);
    lvFields = new QListWidget(plRight);
    lvFields->setObjectName(QStringLiteral("lvFields"));
    rv->addWidget(lvFields);
    AddValueBox(plRight, rv, cbValue, btnValue, tmValue);
    spMain->addWidget(plCenter);
    spMain->addWidget(plRight);
    spMain->setStretchFactor(0, 1);
    spMain->setSizes({560, 260});

    AddEditorMenu(edFormula, actInsertField, actInsertValue);

    // Makes a slot without parameters from a member function and runs it through RunUiAction. Qt
    // drops the surplus signal arguments, so one wrapper fits triggered(bool), activated(int) and
    // timeout() alike.
    auto guarded = [this](void (TfrmPaintDlg::*f)()) { return [this, f] { RunUiAction([this, f] { (this->*f)(); }); }; };
    connect(actAdd, &QAction::triggered, this, guarded(&TfrmPaintDlg::AddClick));
    connect(actAddFormula, &QAction::triggered, this, guarded(&TfrmPaintDlg::AddFormulaClick));
    connect(actDelete, &QAction::triggered, this, guarded(&TfrmPaintDlg::DeleteClick));
    connect(actUp, &QAction::triggered, this, guarded(&TfrmPaintDlg::UpClick));
    connect(actDown, &QAction::triggered, this, guarded(&TfrmPaintDlg::DownClick));
    connect(actReset, &QAction::triggered, this, guarded(&TfrmPaintDlg::ResetClick));
    connect(actInsertField, &QAction::triggered, this, guarded(&TfrmPaintDlg::InsertFieldClick));
    connect(actInsertValue, &QAction::triggered, this, guarded(&TfrmPaintDlg::InsertValueClick));
    connect(btnValue, &QToolButton::clicked, this, guarded(&TfrmPaintDlg::InsertValueClick));
    // Picking an entry from the drop-down inserts it into the formula at once; typing only updates
    // the buttons.
    connect(cbValue, &QComboBox::activated, this, guarded(&TfrmPaintDlg::InsertValueClick));
    connect(cbValue, &QComboBox::currentTextChanged, this, [this] { UpdateActions(); });
    connect(tmValue, &QTimer::timeout, this, guarded(&TfrmPaintDlg::FillValueBox));
    connect(lvFields, &QListWidget::currentItemChanged, this, [this] {
        UpdateActions();
        // Starting a running timer begins its wait again, so moving quickly through the list puts
        // off the filling of the value box until the selection rests.
        tmValue->start();
    });
    connect(lvFields, &QListWidget::itemDoubleClicked, this, guarded(&TfrmPaintDlg::FieldDoubleClick));
    connect(tcFields, &QTabBar::currentChanged, this, [this] { ShowFields(); });
    connect(edFieldSearch, &QLineEdit::textChanged, this, [this] { ShowFields(); });
    connect(tbItems, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previous, int) { RowChanged(row, previous); });
    // Connected for user typing. Code that sets the editor's text raises FInInit first, otherwise
    // FormulaEdited would take the new text for an edit of the current rule.
    connect(edFormula, &QPlainTextEdit::textChanged, this, [this] { FormulaEdited(); });
    resize(900, 560);
}

TfrmPaintDlg::~TfrmPaintDlg() = default;

// Called at each Init, so the swatches of system colours follow the dialog's palette at that time.
// Icon i belongs to palette index i, which RefreshRow and the delegate rely on.
void TfrmPaintDlg::BuildSwatches()
{
    FSwatches.clear();
    for (int i = 0; i < ColorCount; ++i) {
        const QColor c = PaintColorToQColor(Colors(i), palette());
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        const QRect r(1, 2, 14, 12);
        // Bright colours get a black frame to stand out from the background, others a frame of
        // their own colour. clRed has a channel of 255 and is framed black; clSilver, with 192 in
        // each channel, is not above the limit. An invalid colour shows only the black frame.
        const bool light = c.red() > 192 || c.green() > 192 || c.blue() > 192;
        if (c.isValid())
            p.fillRect(r, c);
        p.setPen(light || !c.isValid() ? QColor(Qt::black) : c);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        // The painter has to let go of the pixmap before the icon is made from it.
        p.end();
        FSwatches.append(QIcon(pm));
    }
    FImageIcons.clear();
    if (const QList<QIcon>* images = FOwner.Images())
        FImageIcons = *images;
    static_cast<TRuleDelegate*>(tbItems->itemDelegate())->FImageIcons = FImageIcons;
}

// Posted rows, moves and deletions reach items while the dialog is open, not at OK, so false does
// not mean that items is unchanged. resetToDef is filled in either case and is true only after a
// confirmed reset.
bool TfrmPaintDlg::ExecDlg(TPaintItemList& items, const TPaintItemList& topItems, bool& resetToDef,
                           const TPaintItemList& allItemList, const TPaintItemList& globalItems)
{
    Init(items, topItems, allItemList, globalItems);
    const bool ok = ShowModal() == mrOk;
    resetToDef = FResetToDef;
    return ok;
}

// Keeps pointers to items and allItemList, so both must outlive the work in the dialog. The rows
// are laid out as top rules, global rules, then the editable ones. MoveRow and UpdateActions
// depend on the editable rows standing together at the end, in the same order as in items.
void TfrmPaintDlg::Init(TPaintItemList& items, const TPaintItemList& topItems, const TPaintItemList& allItemList,
                        const TPaintItemList& globalItems)
{
    FItems = &items;
    FAllItems = &allItemList;
    FResetToDef = false;
    BuildSwatches();
    FInInit = true;
    {
        const QSignalBlocker block(tbItems);
        FRows.clear();
        tbItems->setRowCount(0);
        for (int i = 0; i < topItems.Count(); ++i)
            AppendRow(topItems[i], true);
        for (int i = 0; i < globalItems.Count(); ++i)
            AppendRow(globalItems[i], true);
        for (int i = 0; i < items.Count(); ++i)
            AppendRow(items[i], false);
    }
    FInInit = false;
    QStringList names;
    for (int i = 0; i < allItemList.Count(); ++i)
        names << allItemList[i]->RefName();
    Highlighter->SetFieldList(names);
    tcFields->setCurrentIndex(0);
    // Called directly because the tab signal does not come when the first tab is already current.
    ShowFields();
    // With no row shown, the row change below cannot try to post a row of the previous list. The
    // direct RowChanged call then fills the editor even if the table's current cell did not change
    // and no signal came.
    FShownRow = -1;
    tbItems->setCurrentCell(FRows.empty() ? -1 : 0, colCaption);
    RowChanged(CurrentRow(), -1);
}

// Appends to FRows and to the table together, so that one row number serves both. Colours become
// palette indexes and a negative image index becomes Null, the form the delegate and PostRow work
// with.
void TfrmPaintDlg::AppendRow(TPaintItem* item, bool isGlobal)
{
    TRuleRow r;
    r.Item = item;
    r.IsGlobal = isGlobal;
    r.BoolOp = item->BoolOp();
    r.Value = item->ValueStr();
    r.BackColor = ColorIndexOrNull(item->BackColor(), clWindow);
    r.FontColor = ColorIndexOrNull(item->FontColor(), clWindowText);
    r.ImageIndex = item->ImageIndex() < 0 ? QVariant() : QVariant(item->ImageIndex());
    FRows.push_back(r);
    const int row = tbItems->rowCount();
    tbItems->insertRow(row);
    // RefreshRow uses the cells without checking them, so each column needs its item before that
    // call.
    for (int c = 0; c < colCount; ++c)
        tbItems->setItem(row, c, new QTableWidgetItem);
    RefreshRow(row);
}

// Redraws one table row from FRows; the cells are never read back. Global rows are bold and
// read-only.
void TfrmPaintDlg::RefreshRow(int row)
{
    const TRuleRow& r = FRows[size_t(row)];
    const QSignalBlocker block(tbItems);
    QFont font = tbItems->font();
    font.setBold(r.IsGlobal);
    const auto text = [&](int c) -> QString {
        switch (c) {
        case colType: return PaintItemPrefix(r.Item->ItemType());
        case colCaption: return r.Item->GetCaption();
        case colBoolOp: return r.BoolOp;
        case colValue: return r.Value;
        case colBackColor: return VarIsNull(r.BackColor) ? QString() : ColorNames(r.BackColor.toInt());
        case colFontColor: return VarIsNull(r.FontColor) ? QString() : ColorNames(r.FontColor.toInt());
        case colImage: return VarIsNull(r.ImageIndex) ? QString() : QString::number(r.ImageIndex.toInt());
        default: return {};
        }
    };
    for (int c = 0; c < colCount; ++c) {
        QTableWidgetItem* cell = tbItems->item(row, c);
        cell->setText(text(c));
        cell->setFont(font);
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Relies on the column order: type and caption come before colBoolOp, and the columns from
        // there on can be edited. SetRowValue applies the same limit.
        if (!r.IsGlobal && c >= colBoolOp)
            flags |= Qt::ItemIsEditable;
        cell->setFlags(flags);
    }
    QTableWidgetItem* caption = tbItems->item(row, colCaption);
    const TColor back = VarIsNull(r.BackColor) ? clWindow : Colors(r.BackColor.toInt());
    const TColor fore = VarIsNull(r.FontColor) ? clWindowText : Colors(r.FontColor.toInt());
    caption->setBackground(PaintColorToQColor(back, palette()));
    caption->setForeground(PaintColorToQColor(fore, palette()));
    tbItems->item(row, colBackColor)->setIcon(VarIsNull(r.BackColor) ? QIcon() : FSwatches.value(r.BackColor.toInt()));
    tbItems->item(row, colFontColor)->setIcon(VarIsNull(r.FontColor) ? QIcon() : FSwatches.value(r.FontColor.toInt()));
    // value() gives an empty icon for an index outside the list, so a rule whose image is not
    // there still shows its number.
    tbItems->item(row, colImage)->setIcon(VarIsNull(r.ImageIndex) ? QIcon() : FImageIcons.value(r.ImageIndex.toInt()));
}

QVariant TfrmPaintDlg::RowValue(int row, TColumn column) const
{
    const TRuleRow& r = FRows[size_t(row)];
    switch (column) {
    case colBoolOp: return r.BoolOp;
    case colValue: return r.Value;
    case colBackColor: return r.BackColor;
    case colFontColor: return r.FontColor;
    case colImage: return r.ImageIndex;
    default: return {};
    }
}

// Gives -1 both for no selection and for a table row without a counterpart in the row list, so
// callers only need to test for a negative number.
int TfrmPaintDlg::CurrentRow() const
{
    const int row = tbItems->currentRow();
    return row >= 0 && row < RowCount() ? row : -1;
}

bool TfrmPaintDlg::SetCurrentRow(int row)
{
    tbItems->setCurrentCell(row, std::max(tbItems->currentColumn(), 0));
    return CurrentRow() == row;
}

// Changes the working copy of the current row and marks it modified; the rule item stays as it was
// until PostRow. Global rows and the type and caption columns are ignored.
void TfrmPaintDlg::SetRowValue(TColumn column, const QVariant& value)
{
    const int row = CurrentRow();
    if (row < 0 || FRows[size_t(row)].IsGlobal || column < colBoolOp)
        return;
    TRuleRow& r = FRows[size_t(row)];
    switch (column) {
    case colBoolOp: r.BoolOp = VarToStr(value); break;
    case colValue: r.Value = VarToStr(value); break;
    case colBackColor: r.BackColor = VarIsNull(value) ? QVariant() : QVariant(value.toInt()); break;
    case colFontColor: r.FontColor = VarIsNull(value) ? QVariant() : QVariant(value.toInt()); break;
    case colImage: r.ImageIndex = VarIsNull(value) ? QVariant() : QVariant(value.toInt()); break;
    default: return;
    }
    r.Modified = true;
    RefreshRow(row);
    // A formula can be edited in the cell and in the editor, so a cell edit is copied across. The
    // comparison spares the cursor and undo history when nothing differs, and FInInit stops
    // FormulaEdited from answering the change.
    if (column == colValue && CurrentIsFormula() && edFormula->toPlainText().trimmed() != r.Value.trimmed()) {
        FInInit = true;
        edFormula->setPlainText(r.Value.trimmed());
        FInInit = false;
    }
}

// For colours and images the position in the list is itself the value: the delegate stores it as
// the entry's data, so these lists must stay complete and in index order.
QStringList TfrmPaintDlg::PickList(TColumn column)
{
    QStringList list;
    switch (column) {
    case colBoolOp:
        list = {QStringLiteral("="), QStringLiteral("<>"), QStringLiteral(">"), QStringLiteral("<"), QStringLiteral(">="),
                QStringLiteral("<="), QStringLiteral("ПУСТО"), QStringLiteral("НЕ ПУСТО")};
        break;
    case colValue:
        if (const int row = CurrentRow(); row >= 0)
            FRows[size_t(row)].Item->FillPickList(list);
        break;
    case colBackColor:
    case colFontColor:
        for (int i = 0; i < ColorCount; ++i)
            list << ColorNames(i);
        break;
    case colImage:
        for (int i = 0; i < FOwner.ImageCount(); ++i)
            list << QString::number(i);
        break;
    default: break;
    }
    return list;
}

// Returns true when the row may be left: it was posted, or there was nothing to post. All checks
// come before the first write to the item, so a refused row leaves its rule untouched and stays
// modified, to be checked again at the next attempt.
bool TfrmPaintDlg::PostRow()
{
    const int row = CurrentRow();
    if (row < 0 || FInAddItem)
        return true;
    TRuleRow& r = FRows[size_t(row)];
    if (!r.Modified || r.IsGlobal)
        return true;
    if (r.Item->ItemType() == itExpr) {
        try {
            FOwner.CheckExpr(r.Value);
        } catch (const Exception& e) {
            MessageBox(QMessageBox::Warning, e.message(), QMessageBox::Cancel);
            return false;
        }
    }
    // A rule needs at least one visible effect. The error is raised inside RunUiAction, and the
    // result of that call becomes the answer of this method.
    if (VarIsNull(r.FontColor) && VarIsNull(r.BackColor) && VarIsNull(r.ImageIndex))
        return RunUiAction([] { throw EUserError(QStringLiteral("Не указаны ни цвета, ни значок")); });
    // Null turns back into the value that means "none" for the item: clWindowText, clWindow or -1.
    r.Item->SetFontColor(VarIsNull(r.FontColor) ? clWindowText : Colors(r.FontColor.toInt()));
    r.Item->SetBackColor(VarIsNull(r.BackColor) ? clWindow : Colors(r.BackColor.toInt()));
    r.Item->SetImageIndex(VarIsNull(r.ImageIndex) ? -1 : r.ImageIndex.toInt());
    r.Item->SetValues(r.BoolOp, r.Value);
    r.Modified = false;
    return true;
}

bool TfrmPaintDlg::CurrentIsFormula() const
{
    const int row = CurrentRow();
    return row >= 0 && FRows[size_t(row)].Item->ItemType() == itExpr;
}

// Runs when the table's current cell changes, and is called directly after changes made under
// blocked signals or when a signal may not come. It posts the row being left, then shows the new
// row in the formula editor.
void TfrmPaintDlg::RowChanged(int row, int previous)
{
    if (FInInit)
        return;
    // Only the row last shown is posted. After a deletion FShownRow is -1, so a row number from
    // before it cannot lead to posting another rule.
    if (previous >= 0 && previous < RowCount() && previous != row && previous == FShownRow) {
        TRuleRow& p = FRows[size_t(previous)];
        if (p.Modified && !FInAddItem) {
            // Post the row being left; a refusal keeps it current.
            const QSignalBlocker block(tbItems);
            // PostRow works on the current row, so the table is first put back. Going from a
            // modified row 2 to row 4, it returns to 2 and posts; a refusal leaves it there, a
            // success moves it on to 4. Signals are blocked, or each step would enter this method
            // again.
            tbItems->setCurrentCell(previous, std::max(tbItems->currentColumn(), 0));
            const bool posted = PostRow();
            if (!posted) {
                UpdateActions();
                return;
            }
            tbItems->setCurrentCell(row, std::max(tbItems->currentColumn(), 0));
        }
    }
    FShownRow = CurrentRow();
    const bool formula = CurrentIsFormula();
    edFormula->setEnabled(formula);
    QPalette pal = edFormula->palette();
    pal.setColor(QPalette::Base, palette().color(formula ? QPalette::Base : QPalette::Button));
    edFormula->setPalette(pal);
    const QString text = formula ? FRows[size_t(FShownRow)].Value.trimmed() : QString();
    // Also true when moving between two cells of the same row would change nothing: the text is
    // replaced only if it differs, which keeps the cursor in place.
    if (edFormula->toPlainText().trimmed() != text) {
        FInInit = true;
        edFormula->setPlainText(text);
        FInInit = false;
    }
    UpdateActions();
}

void TfrmPaintDlg::FormulaEdited()
{
    if (FInInit || !CurrentIsFormula())
        return;
    const int row = CurrentRow();
    TRuleRow& r = FRows[size_t(row)];
    const QString text = edFormula->toPlainText().trimmed();
    // The signal can come without a change that matters, such as added outer spaces; such a signal
    // must not mark the row as modified.
    if (text != r.Value) {
        r.Value = text;
        r.Modified = true;
        RefreshRow(row);
    }
}

// The position of a tab is the item type it shows: 0 and 1 stand for themselves, and the third tab
// takes every type above 1. ShowFields and SelectField both build on this.
QStringList TfrmPaintDlg::FieldTabs() const
{
    return {QStringLiteral("Поля"), QStringLiteral("Свойства"), QStringLiteral("Другое")};
}

// Rebuilds the catalogue list for the current tab and search text. With the list's signals
// blocked, the handler for a changed item does not run, so its two steps, UpdateActions and the
// timer start, are done at the end.
void TfrmPaintDlg::ShowFields()
{
    const QSignalBlocker block(lvFields);
    lvFields->clear();
    if (!FAllItems)
        return;
    const int tab = tcFields->currentIndex();
    const QString search = edFieldSearch->text().trimmed();
    std::vector<int> rows;
    for (int i = 0; i < FAllItems->Count(); ++i) {
        TPaintItem* item = FAllItems->Items(i);
        const int type = item->ItemType();
        const bool inTab = tab == 2 ? type > 1 : type == tab;
        if (inTab && (search.isEmpty() || item->GetCaption().contains(search, Qt::CaseInsensitive)))
            rows.push_back(i);
    }
    // Items with equal captions keep their catalogue order.
    std::stable_sort(rows.begin(), rows.end(), [this](int a, int b) {
        return RusCompare(FAllItems->Items(a)->GetCaption(), FAllItems->Items(b)->GetCaption(), true) < 0;
    });
    for (const int i : rows) {
        auto* li = new QListWidgetItem(FAllItems->Items(i)->GetCaption(), lvFields);
        // Sorting and filtering separate the list row from the catalogue position, so the position
        // travels with the entry and CurrentField finds the item by it.
        li->setData(kFieldRole, i);
    }
    lvFields->setCurrentRow(rows.empty() ? -1 : 0);
    UpdateActions();
    tmValue->start();
}

TPaintItem* TfrmPaintDlg::CurrentField() const
{
    const QListWidgetItem* li = lvFields->currentItem();
    if (!li || !FAllItems)
        return nullptr;
    const int i = li->data(kFieldRole).toInt();
    return i >= 0 && i < FAllItems->Count() ? FAllItems->Items(i) : nullptr;
}

// Changing the tab refills the list through ShowFields before the search below starts. The search
// text still applies, so an item it filters out is not found and the result is false.
bool TfrmPaintDlg::SelectField(const TPaintItem* item)
{
    if (!FAllItems || !item)
        return false;
    const int type = item->ItemType();
    const int tab = type > 1 ? 2 : type;
    if (tcFields->currentIndex() != tab)
        tcFields->setCurrentIndex(tab);
    for (int i = 0; i < lvFields->count(); ++i)
        if (FAllItems->Items(lvFields->item(i)->data(kFieldRole).toInt()) == item) {
            lvFields->setCurrentRow(i);
            return true;
        }
    return false;
}

void TfrmPaintDlg::FillValueBox()
{
    // Stopped first, so one start of the timer leads to one filling.
    tmValue->stop();
    const TPaintItem* item = CurrentField();
    const TDataSet* ds = FOwner.DataSet();
    // Only a field item that exists in the grid's data set can offer lookup values; otherwise the
    // box is filled from no data set.
    const TField* field = item && item->ItemType() == itField && ds ? ds->FindField(item->ItemID()) : nullptr;
    if (field && field->Lookup())
        FillLookupBox(cbValue, field->LookupDataSet(), field->LookupKeyFields(), field->LookupResultField());
    else
        FillLookupBox(cbValue, nullptr, QString(), QString());
    UpdateActions();
}

// The position in FItems is -1 for global rows, which therefore cannot be deleted or moved. With
// two global rows above two own ones, row 2 has index 0 and cannot go up among the global rows,
// while row 3 has index 1 and can go up but not down.
void TfrmPaintDlg::UpdateActions()
{
    const int row = CurrentRow();
    const int index = row >= 0 && FItems ? FItems->IndexOf(FRows[size_t(row)].Item) : -1;
    const bool formula = CurrentIsFormula();
    actAdd->setEnabled(CurrentField() != nullptr);
    actDelete->setEnabled(index >= 0);
    actUp->setEnabled(row > 0 && index > 0);
    actDown->setEnabled(row >= 0 && row < RowCount() - 1 && index >= 0);
    actInsertField->setEnabled(CurrentField() != nullptr && formula);
    actInsertValue->setEnabled(formula && !cbValue->currentText().isEmpty());
}

void TfrmPaintDlg::AddClick()
{
    UpdateActions();
    if (actAdd->isEnabled())
        AddRule(CurrentField());
}

void TfrmPaintDlg::AddFormulaClick() { AddRule(nullptr); }

// A null source asks for a formula rule, a catalogue item for a rule on that item. The current row
// is posted first, and a refusal cancels the addition.
void TfrmPaintDlg::AddRule(const TPaintItem* source)
{
    if (!PostRow())
        return;
    TPaintItem* item = FOwner.CreateCustomItem(source);
    FInAddItem = true;
    // Clears the flag even if adding the row raises; left set, it would make PostRow return true
    // without posting anything.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{FInAddItem};
    AppendRow(item, false);
    SetCurrentRow(RowCount() - 1);
    FInAddItem = false;
    RowChanged(CurrentRow(), -1);
}

void TfrmPaintDlg::DeleteClick()
{
    UpdateActions();
    if (!actDelete->isEnabled())
        return;
    const int row = CurrentRow();
    const int index = FItems->IndexOf(FRows[size_t(row)].Item);
    // The row copy, the table row and the rule are removed one after another, and in between they
    // do not match, so the table's signals stay blocked while its row goes.
    FRows.erase(FRows.begin() + row);
    FShownRow = -1;
    {
        const QSignalBlocker block(tbItems);
        tbItems->removeRow(row);
    }
    FItems->Delete(index);
    // The next row moves into the deleted place, or the new last one becomes current: after
    // deleting row 2 of three, row 1. With no rows left this gives -1, no current row.
    tbItems->setCurrentCell(std::min(row, RowCount() - 1), colCaption);
    RowChanged(CurrentRow(), -1);
}

void TfrmPaintDlg::UpClick() { MoveRow(-1); }

void TfrmPaintDlg::DownClick() { MoveRow(1); }

// Own rows stand together, so the neighbour in the table is also the neighbour in FItems and the
// same delta fits both. With two global rows, moving row 3 up swaps rows 3 and 2 and moves item 1
// to 0.
void TfrmPaintDlg::MoveRow(int delta)
{
    UpdateActions();
    if (!(delta < 0 ? actUp : actDown)->isEnabled() || !PostRow())
        return;
    const int row = CurrentRow();
    const int index = FItems->IndexOf(FRows[size_t(row)].Item);
    std::swap(FRows[size_t(row)], FRows[size_t(row + delta)]);
    FItems->Move(index, index + delta);
    RefreshRow(row);
    RefreshRow(row + delta);
    // The editor already shows the moved rule, so only the remembered row number changes and
    // RowChanged is not needed.
    FShownRow = row + delta;
    {
        const QSignalBlocker block(tbItems);
        tbItems->setCurrentCell(row + delta, std::max(tbItems->currentColumn(), 0));
    }
    UpdateActions();
}

// Closes with mrOk directly, without OkClick, so an unposted edit is neither checked nor written.
// ExecDlg then returns true with resetToDef set.
void TfrmPaintDlg::ResetClick()
{
    if (MessageBox(QMessageBox::Question, QStringLiteral("Сбросить настройку подсветки?"),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    FResetToDef = true;
    SetModalResult(mrOk);
}

void TfrmPaintDlg::InsertText(const QString& text) { InsertEditorText(edFormula, text); }

void TfrmPaintDlg::InsertFieldClick()
{
    UpdateActions();
    if (!actInsertField->isEnabled())
        return;
    // The field cannot be null here, as the action is enabled only with a current one. The angle
    // brackets make the name a reference in the formula language.
    InsertText(u'<' + CurrentField()->RefName() + u'>');
    edFormula->setFocus();
}

void TfrmPaintDlg::InsertValueClick()
{
    // The value button and the drop-down call this method directly, past the action, so the
    // action's state has to be refreshed and tested here.
    UpdateActions();
    if (!actInsertValue->isEnabled())
        return;
    // A formula text doubles its apostrophes.
    QString text = cbValue->currentText();
    text.replace(u'\'', QStringLiteral("''"));
    // The value goes in as a text literal, even if it looks like a number: 100 becomes '100', and
    // a'b becomes 'a''b'.
    InsertText(u'\'' + text + u'\'');
}

void TfrmPaintDlg::OperatorClick(QToolButton* button) { OperatorButtonClick(edFormula, button, QString()); }

// On a formula row a double click puts the field into the formula; on any other row it adds a new
// rule for that field.
void TfrmPaintDlg::FieldDoubleClick()
{
    UpdateActions();
    if (actInsertField->isEnabled())
        InsertFieldClick();
    else
        AddClick();
}

// A refused row keeps the dialog open, with the row still current and its edits in place.
void TfrmPaintDlg::OkClick()
{
    if (!PostRow())
        return;
    TfrmAnketa::OkClick();
}

void TfrmPaintDlg::SaveControls()
{
    TfrmAnketa::SaveControls();
    TFrmStorage* st = Storage();
    st->WriteIntKey(QStringLiteral("Size"), QStringLiteral("plRight.Width"), plRight->width());
    st->WriteIntKey(QStringLiteral("Size"), QStringLiteral("plEditor.Height"), plEditor->height());
    st->SaveGrid(tbItems, QStringLiteral("tbItems"), false);
}

// Reads the keys that SaveControls writes, so the names must agree in both. The default of -1
// marks a size that was never stored.
void TfrmPaintDlg::RestoreControls()
{
    TfrmAnketa::RestoreControls();
    TFrmStorage* st = Storage();
    RestorePaneSize(spMain, int(st->ReadIntKey(QStringLiteral("Size"), QStringLiteral("plRight.Width"), -1)), 100);
    RestorePaneSize(spCenter, int(st->ReadIntKey(QStringLiteral("Size"), QStringLiteral("plEditor.Height"), -1)), 150);
    st->RestoreGrid(tbItems, QStringLiteral("tbItems"), false);
}

std::unique_ptr<IPaintDlg> CreatePaintDlg(TPaintGrid& owner) { return std::make_unique<TfrmPaintDlg>(owner); }

// Has to run before a grid first asks for its dialog: the grid gets it through this factory and
// the IPaintDlg interface, without knowing the class.
void RegisterPaintDlg() { TPaintGrid::SetPaintDlgFactory(CreatePaintDlg); }

} // namespace kel::pos
