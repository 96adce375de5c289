/*
 * Lets the user write or pick a filter text and hands it to a TCustomFilter. The filter's entries
 * are copied into rows, the rows give the category tabs, and the tree shows those of the current
 * tab that match the search; each tree item keeps the index of its row, through which the
 * selection leads back to the entry. Selected fields, lookup values and operators are inserted as
 * text into the editor, which works apart from the filter until OK or saving passes the text to
 * SetSource. Closing without OK switches the filter off.
 */
#include "CustomFilterDlg.h"

#include "CustomFilter.h"
#include "FilterListDlg.h"

#include "foundation/db/DataSet.h"
#include "foundation/db/Variants.h"
#include "foundation/forms/FrmStorage.h"
#include "uiframework/highlight/ExprEditor.h"
#include "uiframework/highlight/SynAnyFieldHighlighter.h"
#include "uiframework/highlight/UiGuard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kel::pos {

namespace {

constexpr int kEntryRole = Qt::UserRole + 1;   // index into the entry rows; -1 on a group row

// The action belongs to owner, which deletes it as its QObject parent. Without a hint no tooltip
// is set, and Qt then shows one made from the caption.
QAction* NewAction(QObject* owner, const char* name, const QString& caption, const QString& hint = {})
{
    auto* a = new QAction(caption, owner);
    a->setObjectName(QLatin1String(name));
    if (!hint.isEmpty())
        a->setToolTip(hint);
    return a;
}

} // namespace

// Keeps a reference to the filter, which must outlive the dialog. The controls are created first,
// then connected, then filled: the first fill already runs ShowEntries and UpdateActions, which
// use the tree, the search line, the value box and the actions.
TfrmCustomFilterDlg::TfrmCustomFilterDlg(TCustomFilter& filter, QWidget* owner) : TfrmAnketa(owner), FFilter(filter)
{
    setObjectName(QStringLiteral("frmCustomFilterDlg"));
    setWindowTitle(QStringLiteral("Фильтр"));
    setMinimumSize(800, 460);

    actSaveFilter = NewAction(this, "actSaveFilter", QStringLiteral("Сохранить фильтр"), QStringLiteral("Сохранить фильтр в списке"));
    actLoadFilter = NewAction(this, "actLoadFilter", QStringLiteral("Загрузить фильтр"), QStringLiteral("Загрузить фильтр из списка"));
    actClearFilter = NewAction(this, "actClearFilter", QStringLiteral("Очистить фильтр"));
    actInsertField = NewAction(this, "actInsertField", QStringLiteral("Вставить поле"));
    actInsertValue = NewAction(this, "actInsertValue", QStringLiteral("Вставить значение"));

    auto* v = new QVBoxLayout(CPanel);
    spMain = new QSplitter(Qt::Horizontal, CPanel);
    spMain->setObjectName(QStringLiteral("spMain"));
    v->addWidget(spMain);

    auto* plLeft = new QWidget(spMain);
    auto* lv = new QVBoxLayout(plLeft);
    lv->setContentsMargins(0, 0, 0, 0);
    auto* tools = new QToolBar(plLeft);
    tools->addAction(actSaveFilter);
    tools->addAction(actLoadFilter);
    tools->addAction(actClearFilter);
    lv->addWidget(tools);
    spEditor = new QSplitter(Qt::Vertical, plLeft);
    spEditor->setObjectName(QStringLiteral("spEditor"));
    edFilter = new QPlainTextEdit(spEditor);
    edFilter->setObjectName(QStringLiteral("edFilter"));
    Highlighter = new TSynAnyFieldHighlighter(edFilter->document());
    // The same brackets that InsertFieldClick puts around a reference name.
    Highlighter->SetFieldStart(u'[');
    Highlighter->SetFieldEnd(u']');
    Highlighter->SetKeyList({QStringLiteral("ИЛИ"), QStringLiteral("И"), QStringLiteral("НЕ")});
    plButtons = new QWidget(spEditor);
    plButtons->setObjectName(QStringLiteral("plButtons"));
    auto* grid = new QGridLayout(plButtons);
    grid->setContentsMargins(0, 0, 0, 0);
    OperatorButtons = AddOperatorButtons(plButtons, grid,
        {{u"И", u""}, {u"ИЛИ", u""}, {u"НЕ", u""}, {u"=", u""}, {u"<>", u""}, {u">", u""}, {u"<", u""}, {u">=", u""},
         {u"<=", u""}, {u"ПУСТО", u" = ПУСТО"}, {u"+", u""}, {u"-", u""}, {u"*", u""}, {u"/", u""},
         {u"'Кавычки'", u""}, {u"(Скобки)", u""}});
    // The handler copies the pointer b, so each button reports itself; a captured reference would
    // dangle once the loop moves on.
    for (QToolButton* b : OperatorButtons)
        connect(b, &QToolButton::clicked, this, [this, b] { RunUiAction([this, b] { OperatorClick(b); }); });
    spEditor->addWidget(edFilter);
    spEditor->addWidget(plButtons);
    // The editor takes the extra height when the window grows.
    spEditor->setStretchFactor(0, 1);
    lv->addWidget(spEditor);
    cbServer = new QCheckBox(QStringLiteral("  Серверный фильтр"), plLeft);
    cbServer->setObjectName(QStringLiteral("cbServer"));
    lv->addWidget(cbServer);

    plRight = new QWidget(spMain);
    plRight->setObjectName(QStringLiteral("plRight"));
    auto* rv = new QVBoxLayout(plRight);
    rv->setContentsMargins(0, 0, 0, 0);
    tcCategory = new QTabBar(plRight);
    tcCategory->setObjectName(QStringLiteral("tcCategory"));
    rv->addWidget(tcCategory);
    edSearch = new QLineEdit(plRight);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    edSearch->setPlaceholderText(QStringLiteral("Поиск"));
    edSearch->setClearButtonEnabled(true);
    rv->addWidget(edSearch);
    tvEntries = new QTreeWidget(plRight);
    tvEntries->setObjectName(QStringLiteral("tvEntries"));
    tvEntries->setHeaderLabels({QStringLiteral("Название")});
    tvEntries->setRootIsDecorated(true);
    rv->addWidget(tvEntries);
    // Must come before the connects below, which use the value box, its button and its timer.
    AddValueBox(plRight, rv, cbValue, btnValue, tmValue);
    spMain->addWidget(plLeft);
    spMain->addWidget(plRight);
    spMain->setStretchFactor(0, 1);
    spMain->setSizes({520, 280});

    AddEditorMenu(edFilter, actInsertField, actInsertValue);

    // Turns a method of the dialog into a slot that runs through RunUiAction. The slot takes no
    // parameters, so one form serves signals that carry a flag, an index or a tree item.
    auto guarded = [this](void (TfrmCustomFilterDlg::*f)()) { return [this, f] { RunUiAction([this, f] { (this->*f)(); }); }; };
    connect(actSaveFilter, &QAction::triggered, this, guarded(&TfrmCustomFilterDlg::SaveFilterClick));
    connect(actLoadFilter, &QAction::triggered, this, guarded(&TfrmCustomFilterDlg::LoadFilterClick));
    connect(actClearFilter, &QAction::triggered, this, guarded(&TfrmCustomFilterDlg::ClearFilterClick));
    connect(actInsertField, &QAction::triggered, this, guarded(&TfrmCustomFilterDlg::InsertFieldClick));
    connect(actInsertValue, &QAction::triggered, this, guarded(&TfrmCustomFilterDlg::InsertValueClick));
    connect(btnValue, &QToolButton::clicked, this, guarded(&TfrmCustomFilterDlg::InsertValueClick));
    // Qt emits activated only for a choice by the user, so refilling the box from FillValueBox
    // inserts nothing into the editor.
    connect(cbValue, &QComboBox::activated, this, guarded(&TfrmCustomFilterDlg::InsertValueClick));
    connect(cbValue, &QComboBox::currentTextChanged, this, [this] { UpdateActions(); });
    connect(tmValue, &QTimer::timeout, this, guarded(&TfrmCustomFilterDlg::FillValueBox));
    connect(tvEntries, &QTreeWidget::currentItemChanged, this, [this] { CurrentEntryChanged(); });
    // A double click on a group row inserts nothing: CurrentEntry is null there and
    // InsertFieldClick returns.
    connect(tvEntries, &QTreeWidget::itemDoubleClicked, this, guarded(&TfrmCustomFilterDlg::InsertFieldClick));
    connect(tcCategory, &QTabBar::currentChanged, this, [this] { ShowEntries(); });
    connect(edSearch, &QLineEdit::textChanged, this, [this] { ShowEntries(); });

    // What the dialog shows of the filter.
    edFilter->setPlainText(FFilter.Source());
    FillEntries();
    Highlighter->SetFieldList(FilterEntryNames(FFilter));
    cbServer->setChecked(FFilter.PreferSQL());
    UpdateActions();
    resize(860, 500);
}

TfrmCustomFilterDlg::~TfrmCustomFilterDlg() = default;

// Rebuilds rows and tabs from the filter's entry list. The rows hold plain pointers to entries the
// list owns, so this must run again after the list is cleared or refilled and before a row is
// used.
void TfrmCustomFilterDlg::FillEntries()
{
    FEntries.clear();
    const TFilterEntryList& list = FFilter.EntryList();
    for (int i = 0; i < list.Count(); ++i) {
        TFilterEntry* e = list.Items(i);
        FEntries.push_back({e, e->DisplayName, e->Category(), e->SubCategory});
    }
    // Removing and adding tabs would emit currentChanged and run ShowEntries on half-built tabs;
    // with the signals blocked it runs once, by the call at the end.
    const QSignalBlocker block(tcCategory);
    while (tcCategory->count() > 0)
        tcCategory->removeTab(0);
    for (const QString& c : Categories())
        tcCategory->addTab(c);
    tcCategory->setCurrentIndex(tcCategory->count() > 0 ? 0 : -1);
    ShowEntries();
}

// The distinct categories in order of first appearance: rows in A, B, A give A, B. The tabs are
// added in this order, and SelectEntry takes a position in this list as a tab index.
QStringList TfrmCustomFilterDlg::Categories() const
{
    QStringList cats;
    for (const TEntryRow& r : FEntries)
        if (!cats.contains(r.Category))
            cats << r.Category;
    return cats;
}

// Rebuilds the tree for the current tab and search text, then selects the first entry shown. An
// entry must belong to the tab's category and, unless the search is blank, contain the trimmed
// search text in its caption, in any case.
void TfrmCustomFilterDlg::ShowEntries()
{
    const QString category = tcCategory->currentIndex() >= 0 ? tcCategory->tabText(tcCategory->currentIndex()) : QString();
    const QString search = edSearch->text().trimmed();
    std::vector<int> rows;
    for (int i = 0; i < int(FEntries.size()); ++i) {
        const TEntryRow& r = FEntries[size_t(i)];
        if (r.Category == category && (search.isEmpty() || r.Caption.contains(search, Qt::CaseInsensitive)))
            rows.push_back(i);
    }
    // Sorts the indexes and leaves FEntries as it is, because the items store positions in it. The
    // loop below compares a row only with the last group made, so it relies on this order:
    // subcategories A, A, B give group A with two items and group B with one. Equal rows keep the
    // order of the entry list.
    std::stable_sort(rows.begin(), rows.end(), [this](int a, int b) {
        const TEntryRow& x = FEntries[size_t(a)];
        const TEntryRow& y = FEntries[size_t(b)];
        if (const int c = RusCompare(x.SubCategory, y.SubCategory, true))
            return c < 0;
        return RusCompare(x.Caption, y.Caption, true) < 0;
    });
    // Clearing and filling the tree would report changes of the current item midway;
    // CurrentEntryChanged is called by hand once the tree is complete.
    const QSignalBlocker block(tvEntries);
    tvEntries->clear();
    QTreeWidgetItem* group = nullptr;
    QTreeWidgetItem* first = nullptr;
    for (const int i : rows) {
        const TEntryRow& r = FEntries[size_t(i)];
        QTreeWidgetItem* parent = nullptr;
        if (!r.SubCategory.isEmpty()) {
            if (!group || group->text(0) != r.SubCategory) {
                group = new QTreeWidgetItem(tvEntries, {r.SubCategory});
                // Needed on every group row: unset data would read as 0, the index of the first
                // entry.
                group->setData(0, kEntryRole, -1);
                QFont bold = group->font(0);
                bold.setBold(true);
                group->setFont(0, bold);
                group->setExpanded(true);
            }
            parent = group;
        }
        auto* item = parent ? new QTreeWidgetItem(parent, {r.Caption}) : new QTreeWidgetItem(tvEntries, {r.Caption});
        item->setData(0, kEntryRole, i);
        if (!first)
            first = item;
    }
    tvEntries->expandAll();
    // The first entry, not its group row. When nothing matches it is null, no item is current, and
    // both insert actions end up disabled.
    tvEntries->setCurrentItem(first);
    CurrentEntryChanged();
}

// Null when no item is current or the current one is a group row, whose index is -1. Callers must
// check it.
TFilterEntry* TfrmCustomFilterDlg::CurrentEntry() const
{
    const QTreeWidgetItem* item = tvEntries->currentItem();
    if (!item)
        return nullptr;
    const int i = item->data(0, kEntryRole).toInt();
    return i >= 0 && i < int(FEntries.size()) ? FEntries[size_t(i)].Item : nullptr;
}

// Makes the entry current, switching tabs if needed. False when the entry is not among the rows or
// the search text hides it; the tab may have changed by then.
bool TfrmCustomFilterDlg::SelectEntry(const TFilterEntry* entry)
{
    for (size_t i = 0; i < FEntries.size(); ++i) {
        if (FEntries[i].Item != entry)
            continue;
        const int tab = int(Categories().indexOf(FEntries[i].Category));
        // The tab's currentChanged runs ShowEntries before this call returns, so the loop below
        // already walks the new tab's items.
        if (tab != tcCategory->currentIndex())
            tcCategory->setCurrentIndex(tab);
        for (QTreeWidgetItemIterator it(tvEntries); *it; ++it)
            if ((*it)->data(0, kEntryRole).toInt() == int(i)) {
                tvEntries->setCurrentItem(*it);
                return true;
            }
        return false;
    }
    return false;
}

// Starting a running QTimer begins its interval anew, so moving quickly over the rows fills the
// value box once, for the row where the user stops.
void TfrmCustomFilterDlg::CurrentEntryChanged()
{
    UpdateActions();
    tmValue->start();
}

// Reads the current entry when the timer fires, not when it was started. LookupDS is a QPointer,
// so a destroyed dataset arrives as null, just as for an entry without a lookup.
void TfrmCustomFilterDlg::FillValueBox()
{
    // A QTimer that is not single-shot keeps firing until stopped.
    tmValue->stop();
    const TFilterEntry* e = CurrentEntry();
    if (e && e->Lookup)
        FillLookupBox(cbValue, e->LookupDS.data(), e->LookupKeyField, e->LookupResultField);
    else
        FillLookupBox(cbValue, nullptr, QString(), QString());
    // The box reports only a changed text, so the actions are refreshed here for the case where
    // the entry changed and the text did not.
    UpdateActions();
}

// A field can be inserted when an entry is current; a value needs in addition a lookup entry and
// some text in the box.
void TfrmCustomFilterDlg::UpdateActions()
{
    const TFilterEntry* e = CurrentEntry();
    actInsertField->setEnabled(e != nullptr);
    actInsertValue->setEnabled(e && e->Lookup && !cbValue->currentText().isEmpty());
}

void TfrmCustomFilterDlg::InsertText(const QString& text) { InsertEditorText(edFilter, text); }

// Double clicks come here without passing through the action, so its state is refreshed and tested
// first; that test also guarantees that CurrentEntry is not null below.
void TfrmCustomFilterDlg::InsertFieldClick()
{
    UpdateActions();
    if (!actInsertField->isEnabled())
        return;
    // A prefix M and the name Цена give [M.Цена], without a prefix [Цена]. EntryByRefName matches
    // exactly, case included, so the name goes in unchanged.
    InsertText(u'[' + CurrentEntry()->RefName() + u']');
    edFilter->setFocus();
}

// The button and the value box call this directly, so the action's state is checked here as in
// InsertFieldClick.
void TfrmCustomFilterDlg::InsertValueClick()
{
    UpdateActions();
    if (!actInsertValue->isEnabled())
        return;
    const QString text = cbValue->currentText();
    // The language has no escape inside a constant: a text holding an apostrophe goes in
    // double quotes, which it accepts as well.
    const QChar quote = text.contains(u'\'') && !text.contains(u'"') ? u'"' : u'\'';
    // аспирин becomes 'аспирин', and Д'Арк becomes "Д'Арк".
    InsertText(quote + text + quote);
}

void TfrmCustomFilterDlg::OperatorClick(QToolButton* button) { OperatorButtonClick(edFilter, button, QStringLiteral(" ")); }

// Empties only the editor; the filter keeps its text until OK or saving.
void TfrmCustomFilterDlg::ClearFilterClick() { edFilter->clear(); }

// Compiles and applies the editor's text first: a bad text raises before the list opens, so it is
// never stored under a name. The filter stays applied even if the user then cancels the list.
void TfrmCustomFilterDlg::SaveFilterClick()
{
    FFilter.SetSource(edFilter->toPlainText());
    if (!FFilter.Active())
        return;
    // A working copy: the list dialog may drop names from it, and the stored filters are deleted
    // only after it is confirmed.
    QStringList names = FFilter.FilterList;
    QString name;
    if (!TfrmFilterList::Exec(names, name, true))
        return;
    FFilter.RemoveOutOfList(names);
    // Passes Source itself, since SaveFilterAs makes the name current only when the text equals
    // Source.
    FFilter.SaveFilterAs(name, FFilter.Source());
}

// Brings a stored text into the editor without applying it; compiling waits for OK or saving. A
// name with no stored text leaves the editor empty.
void TfrmCustomFilterDlg::LoadFilterClick()
{
    QStringList names = FFilter.FilterList;
    QString name;
    if (!TfrmFilterList::Exec(names, name, false))
        return;
    FFilter.RemoveOutOfList(names);
    edFilter->setPlainText(FFilter.LoadFilterByName(name, false));
}

// The server preference is set before SetSource, so the text is compiled with the new choice
// already in place. If a step raises, the later ones are skipped: a bad text is not saved as the
// default, and the inherited OkClick does not run.
void TfrmCustomFilterDlg::OkClick()
{
    RunUiAction([this] {
        FFilter.SetPreferSQL(cbServer->isChecked());
        FFilter.SetSource(edFilter->toPlainText());
        FFilter.SaveDefFilter();
        TfrmAnketa::OkClick();
    });
}

// Any result but mrOk switches the filter off, including one that was active before the dialog
// opened.
bool TfrmCustomFilterDlg::ExecDlg()
{
    const bool ok = ShowModal() == mrOk;
    if (!ok)
        FFilter.SetActive(false);
    return ok;
}

void TfrmCustomFilterDlg::SaveControls()
{
    TfrmAnketa::SaveControls();
    TFrmStorage* st = Storage();
    st->WriteIntKey(QStringLiteral("Size"), QStringLiteral("plRight.Width"), plRight->width());
    st->WriteIntKey(QStringLiteral("Size"), QStringLiteral("plButtons.Height"), plButtons->height());
}

// Reads the keys SaveControls writes, so both must change together; -1 stands for a size not
// stored yet. plRight and plButtons are each at index 1 of their splitter.
void TfrmCustomFilterDlg::RestoreControls()
{
    TfrmAnketa::RestoreControls();
    TFrmStorage* st = Storage();
    RestorePaneSize(spMain, int(st->ReadIntKey(QStringLiteral("Size"), QStringLiteral("plRight.Width"), -1)), 1);
    RestorePaneSize(spEditor, int(st->ReadIntKey(QStringLiteral("Size"), QStringLiteral("plButtons.Height"), -1)), 1);
}

// The dialog lives only for this call and has no owner window; the filter holds the outcome.
bool RunCustomFilterDlg(TCustomFilter& filter)
{
    TfrmCustomFilterDlg dlg(filter);
    return dlg.ExecDlg();
}

// Must run before the first Customize that is to show this dialog. Only the function is
// registered; each call builds a new dialog.
void RegisterCustomFilterDlg() { TCustomFilter::SetFilterDlgRunner(RunCustomFilterDlg); }

} // namespace kel::pos
