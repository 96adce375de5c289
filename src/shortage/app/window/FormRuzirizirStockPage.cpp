// The stock page of the main window: its controls, the rebuild of the stock table under the
// page's filters, the drop-down filter lists, the marks with the selection panel, the
// clipboard commands, the grids' mouse and keys, and the window's own shortcuts.
#include "FormRuzirizir.h"

#include "CheckListBox.h"
#include "ShortageStringGrid.h"
#include "StockGridDelegate.h"

#include "shortage/app/report/ReportError.h"
#include "shortage/app/report/TableSort.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kel::shortage {

namespace {

// Base text of the page's tab. cb_assortClick appends the row count to it and puts the bare text
// back when no entry of cb_assort is chosen.
const QString kStockPageCaption = QStringLiteral("Остатки товара по дням");
const QString kNoMarks = QStringLiteral("Нет выделенных позиций");
// Base text of the menu command. While a code filter is set, the number of its codes follows in
// parentheses, and ClearCodeFilter restores the bare text.
const QString kClearCodes = QStringLiteral("Очистить фильтр по кодам");

// The size is fixed, so a layout never stretches the button: 25 by 25 unless a width is given, as
// the 84 wide list buttons do to fit their captions.
QToolButton* flat_button(QWidget* parent, const char* name, const QString& text, const QString& hint, int width = 25)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setFixedSize(width, 25);
    return b;
}

// Builds a flat button that latches. Its down state is the filter value itself: stock_filter_state
// reads isChecked when a rebuild starts and keeps no copy between rebuilds.
QToolButton* status_button(QWidget* parent, const char* name, const QString& letter, const QString& hint,
                           const char* color, bool down)
{
    QToolButton* b = flat_button(parent, name, letter, hint);
    b->setCheckable(true);
    b->setChecked(down);
    b->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-weight: bold; }").arg(QLatin1String(color)));
    return b;
}

// Ends the last line with CR LF as well, so text pasted after it starts on a new line. An empty
// list gives an empty string.
QString join_lines(const QStringList& lines)
{
    QString text;
    for (const QString& l : lines)
        text += l + QStringLiteral("\r\n");
    return text;
}

} // namespace

// ---- Building the page

void TFormRuzirizir::build_stock_page()
{
    // Only creates and places the controls; their signals are wired in connect_stock_page.
    // TabSheet_ReportStock and cb_defect_contracts must exist by now, because the first is the
    // parent of the page and the second gets its context menu below.
    auto* stock_layout = new QVBoxLayout(TabSheet_ReportStock);
    stock_layout->setContentsMargins(0, 0, 0, 0);
    stock_layout->setSpacing(0);

    // Panel1: the labels over the filter controls; PanelStockFilter: the filter row itself.
    Panel1 = new QWidget(TabSheet_ReportStock);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* grid = new QGridLayout(Panel1);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(0);
    PanelStockFilter = new QWidget(Panel1);
    PanelStockFilter->setObjectName(QStringLiteral("PanelStockFilter"));
    auto* status_row = new QHBoxLayout(PanelStockFilter);
    status_row->setContentsMargins(0, 0, 0, 0);
    status_row->setSpacing(1);
    // The page starts with the first and fourth status buttons down and the others up.
    // sb_clear_filtersClick does not return to this state: it presses all five.
    sb_filter_assort = status_button(PanelStockFilter, "sb_filter_assort", QStringLiteral("А"), QStringLiteral("Ассортимент"), "green", true);
    sb_filter_new = status_button(PanelStockFilter, "sb_filter_new", QStringLiteral("Н"), QStringLiteral("Новый"), "blue", false);
    sb_filter_stop = status_button(PanelStockFilter, "sb_filter_stop", QStringLiteral("С"), QStringLiteral("Стоп"), "red", false);
    sb_filter_contract = status_button(PanelStockFilter, "sb_filter_contract", QStringLiteral("К"), QStringLiteral("Контракт"), "black", true);
    sb_filter_empty = flat_button(PanelStockFilter, "sb_filter_empty", QStringLiteral("28"), QStringLiteral("Нет на остатке 28 и более дней"));
    sb_filter_empty->setCheckable(true);
    for (QWidget* w : std::initializer_list<QWidget*>{sb_filter_assort, sb_filter_new, sb_filter_stop, sb_filter_contract, sb_filter_empty})
        status_row->addWidget(w);

    auto label = [&](const char* name, const QString& text) {
        auto* l = new QLabel(text, Panel1);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    // The entries of this box and of cb_filter_defect are not added here. stock_filter_state reads
    // the chosen text as a number, so an entry that is no number counts as 0.
    cb_filter_absence = new QComboBox(Panel1);
    cb_filter_absence->setObjectName(QStringLiteral("cb_filter_absence"));
    cb_filter_absence->setToolTip(QStringLiteral("Ширина максимального провала"));
    cb_filter_defect = new QComboBox(Panel1);
    cb_filter_defect->setObjectName(QStringLiteral("cb_filter_defect"));
    cb_filter_defect->setToolTip(QStringLiteral("Дней дефектуры от"));
    sb_filter_med_kinds = flat_button(Panel1, "sb_filter_med_kinds", QStringLiteral("-"), QString(), 84);
    sb_filter_trade_kinds = flat_button(Panel1, "sb_filter_trade_kinds", QStringLiteral("-"), QString(), 84);
    sb_filter_contracts = flat_button(Panel1, "sb_filter_contracts", QStringLiteral("-"), QString(), 84);
    cb_filter_availability = new QComboBox(Panel1);
    cb_filter_availability->setObjectName(QStringLiteral("cb_filter_availability"));
    cb_filter_availability->setToolTip(QStringLiteral("Наличие в прайс-листах"));
    // The order is part of the filter: stock_filter_state passes on the index, not the text, so 0
    // is the dash, 1 is present and 2 is absent. The same holds for cb_filter_in_stock below.
    cb_filter_availability->addItems({QStringLiteral("-"), QStringLiteral("Есть в ПЛ"), QStringLiteral("Нет в ПЛ")});
    cb_filter_in_stock = new QComboBox(Panel1);
    cb_filter_in_stock->setObjectName(QStringLiteral("cb_filter_in_stock"));
    cb_filter_in_stock->setToolTip(QStringLiteral("Наличие в товарных запасах"));
    cb_filter_in_stock->addItems({QStringLiteral("-"), QStringLiteral("Есть в ТЗ"), QStringLiteral("Нет в ТЗ")});
    sb_clear_filters = flat_button(Panel1, "sb_clear_filters", QStringLiteral("✕"), QStringLiteral("Очистить все фильтры"));
    sb_fit_col_name = flat_button(Panel1, "sb_fit_col_name", QStringLiteral("↔"),
                                  QStringLiteral("Попытаться уместить таблицу на экране (за счет ширины названия) (F12)"));
    e_filter_stock = new QLineEdit(Panel1);
    e_filter_stock->setObjectName(QStringLiteral("e_filter_stock"));

    // Row 0 of the grid holds the labels and row 1 the controls. The column number advances only
    // after the control is placed, so a label and its control share a column.
    int col = 0;
    grid->addWidget(label("l_status", QStringLiteral("Статус")), 0, col);
    grid->addWidget(PanelStockFilter, 1, col++);
    // The order of these pairs is the order on screen. The labels are created as the array is
    // filled and belong to Panel1, so the array may go out of scope afterwards.
    const std::pair<QLabel*, QWidget*> columns[] = {
        {label("l_filter_absence", QStringLiteral("Провал")), cb_filter_absence},
        {label("l_filter_defect", QStringLiteral("Дефектура")), cb_filter_defect},
        {label("l_med_kinds", QStringLiteral("Вид товара")), sb_filter_med_kinds},
        {label("l_trade_kinds", QStringLiteral("Потреб. катег.")), sb_filter_trade_kinds},
        {label("l_filter_contracts", QStringLiteral("Контракты")), sb_filter_contracts},
        {label("l_filter_availability", QStringLiteral("Прайс-листы")), cb_filter_availability},
        {label("l_filter_in_stock", QStringLiteral("Остаток")), cb_filter_in_stock},
    };
    for (const auto& [l, w] : columns) {
        grid->addWidget(l, 0, col);
        grid->addWidget(w, 1, col++);
    }
    grid->addWidget(sb_clear_filters, 1, col++);
    grid->addWidget(sb_fit_col_name, 1, col++);
    grid->addWidget(label("l_filter_stock", QStringLiteral("Фильтр по названию")), 0, col);
    grid->addWidget(e_filter_stock, 1, col);
    // The name filter takes the width that is left over; the other columns keep to their contents.
    grid->setColumnStretch(col, 1);
    stock_layout->addWidget(Panel1);

    sg_stock = new StringGrid(StockColumns, TabSheet_ReportStock);
    sg_stock->setObjectName(QStringLiteral("sg_stock"));
    // The menu is opened by stock_grid_mouse on the right press instead, because that code must
    // first make the row current and note the column for the copy command.
    sg_stock->setContextMenuPolicy(Qt::PreventContextMenu);
    sg_stock->setSelectionBehavior(QAbstractItemView::SelectRows);
    stock_layout->addWidget(sg_stock, 1);
    sg_stock->setItemDelegate(new StockGridDelegate(sg_stock, [this](QChar s) { report_unknown_status(s); }));
    sg_stock->header()->paint_over = [this](QPainter* p, const QRect& r, int c) { paint_stock_header(p, r, c); };
    // A title the user narrowed its column under ends in an ellipsis, never cut mid-letter.
    sg_stock->header()->setTextElideMode(Qt::ElideRight);

    pu_stock = new QMenu(sg_stock);
    pu_stock_copy = pu_stock->addAction(QStringLiteral("Копировать"));
    pu_stock->addSeparator();
    pu_stock_copy_table = pu_stock->addAction(QStringLiteral("Копировать таблицу"));
    pu_stock_copy_codes = pu_stock->addAction(QStringLiteral("Копировать коды товаров (отображаемые позиции)"));
    pu_stock_copy_codes_selected = pu_stock->addAction(QStringLiteral("Копировать коды товаров (выделенные позиции)"));
    pu_stock->addSeparator();
    pu_stock_trade_kind = pu_stock->addAction(QStringLiteral("Показать колонку \"Потребительская категория\""));
    pu_stock_contract = pu_stock->addAction(QStringLiteral("Показать колонку \"Контракт\""));
    pu_stock_min_max = pu_stock->addAction(QStringLiteral("Показать колонки min/max"));
    for (QAction* a : {pu_stock_trade_kind, pu_stock_contract, pu_stock_min_max})
        a->setCheckable(true);
    pu_stock->addSeparator()->setVisible(false);
    pu_stock_filter_by_code = pu_stock->addAction(QStringLiteral("Фильтр по коду товара"));
    pu_stock_filter_by_med_name = pu_stock->addAction(QStringLiteral("Фильтр по названию товара"));
    pu_stock_filter_by_code->setVisible(false);
    pu_stock_filter_by_med_name->setVisible(false);
    pu_stock->addSeparator();
    pu_stock_filter_by_codes = pu_stock->addAction(QStringLiteral("Фильтр по кодам из буфера обмена"));
    pu_stock_filter_clear_codes = pu_stock->addAction(kClearCodes);
    // There is no code filter at the start. pu_stock_filter_by_codesClick enables the command and
    // ClearCodeFilter disables it again.
    pu_stock_filter_clear_codes->setEnabled(false);

    // The drop-down filter lists: children of the page drawn over the grid, so the focus
    // stays where the user types (a popup window would take it).
    cb_filter_med_kinds = new CheckListBox(TabSheet_ReportStock);
    cb_filter_med_kinds->setObjectName(QStringLiteral("cb_filter_med_kinds"));
    cb_filter_med_kinds->hide();
    PanelTradeKinds = new QFrame(TabSheet_ReportStock);
    PanelTradeKinds->setObjectName(QStringLiteral("PanelTradeKinds"));
    PanelTradeKinds->setFrameShape(QFrame::Box);
    // The panel lies over the grid. Without a background of its own, the grid would show through
    // the gaps between its controls.
    PanelTradeKinds->setAutoFillBackground(true);
    auto* trade_layout = new QVBoxLayout(PanelTradeKinds);
    auto* trade_strip = new QHBoxLayout;
    cb_trade_kinds_base_only = new QCheckBox(QStringLiteral("Только базовые категории"), PanelTradeKinds);
    auto* insert_hint = new QLabel(QStringLiteral("Используйте <Insert> для установки и снятия галочек"), PanelTradeKinds);
    // Disabled only to draw the hint in grey; a label takes no input anyway.
    insert_hint->setEnabled(false);
    trade_strip->addWidget(cb_trade_kinds_base_only);
    trade_strip->addWidget(insert_hint, 1);
    e_filter_trade_kinds = new QLineEdit(PanelTradeKinds);
    e_filter_trade_kinds->setObjectName(QStringLiteral("e_filter_trade_kinds"));
    cb_filter_trade_kinds = new CheckListBox(PanelTradeKinds);
    cb_filter_trade_kinds->setObjectName(QStringLiteral("cb_filter_trade_kinds"));
    trade_layout->addLayout(trade_strip);
    trade_layout->addWidget(e_filter_trade_kinds);
    trade_layout->addWidget(cb_filter_trade_kinds, 1);
    PanelTradeKinds->hide();
    cb_filter_contracts = new CheckListBox(TabSheet_ReportStock);
    cb_filter_contracts->setObjectName(QStringLiteral("cb_filter_contracts"));
    cb_filter_contracts->hide();

    // A list's context-menu position is in its viewport's coordinates.
    auto check_menu = [this](CheckListBox* owner, bool invert) {
        // The order of the actions matters: connect_stock_page picks them by index, 0 for all, 1
        // for none and 2 for invert. Without invert, index 2 does not exist. The menu belongs to
        // its list and goes with it.
        auto* menu = new QMenu(owner);
        menu->addAction(QStringLiteral("Выбрать все"));
        menu->addAction(QStringLiteral("Снять все"));
        if (invert)
            menu->addAction(QStringLiteral("Инвертировать"));
        owner->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(owner, &QWidget::customContextMenuRequested, this,
                [menu, owner](const QPoint& pos) { menu->popup(owner->viewport()->mapToGlobal(pos)); });
        return menu;
    };
    pu_med_kinds = check_menu(cb_filter_med_kinds, true);
    pu_trade_kinds = check_menu(cb_filter_trade_kinds, true);
    // This menu is built by hand because its first entry names the current contract and has to be
    // refreshed before each popup. The separator counts as an action too, so all and none sit at 2
    // and 3.
    pu_contracts = new QMenu(cb_filter_contracts);
    pu_contracts_check_current = pu_contracts->addAction(QStringLiteral("Этот контракт"));
    pu_contracts->addSeparator();
    pu_contracts->addAction(QStringLiteral("Выбрать все"));
    pu_contracts->addAction(QStringLiteral("Снять все"));
    cb_filter_contracts->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cb_filter_contracts, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // Must run before popup, since it sets the text and the enabled state of the first entry
        // for the contract that is current now.
        guarded([this] { pu_contractsPopup(); });
        pu_contracts->popup(cb_filter_contracts->viewport()->mapToGlobal(pos));
    });
    pu_defect_contracts = check_menu(cb_defect_contracts, false);

    // The selection panel sits over the right part of the page tabs.
    PanelSelection = new QWidget(this);
    PanelSelection->setObjectName(QStringLiteral("PanelSelection"));
    // A starting place only. place_selection_panel moves the panel later but keeps this size, and
    // uses the same 338 as the smallest x. The parent is the window, not a tab page, so the panel
    // can lie over the tabs.
    PanelSelection->setGeometry(338, 42, 329, 23);
    auto* selection = new QHBoxLayout(PanelSelection);
    selection->setContentsMargins(0, 0, 0, 0);
    selection->setSpacing(2);
    l_selected_count = new QLabel(QStringLiteral("Выделено: 0"), PanelSelection);
    l_selected_count->setObjectName(QStringLiteral("l_selected_count"));
    sb_selection_copy = flat_button(PanelSelection, "sb_selection_copy", QStringLiteral("⊞"), QStringLiteral("Копировать выделенные"), 23);
    sb_selection_select_from_buffer = flat_button(PanelSelection, "sb_selection_select_from_buffer", QStringLiteral("⇲"),
                                                  QStringLiteral("Выделить по кодам из буфера обмена"), 23);
    sb_selection_filter = flat_button(PanelSelection, "sb_selection_filter", QStringLiteral("▼"), QStringLiteral("Фильтр по выделенным"), 23);
    sb_selection_filter->setCheckable(true);
    sb_selection_clear = flat_button(PanelSelection, "sb_selection_clear", QStringLiteral("✕"), QStringLiteral("Сбросить выделение"), 23);
    selection->addWidget(l_selected_count, 1);
    for (QWidget* w : std::initializer_list<QWidget*>{sb_selection_copy, sb_selection_select_from_buffer, sb_selection_filter, sb_selection_clear})
        selection->addWidget(w);
    PanelSelection->hide();
}

void TFormRuzirizir::connect_stock_page()
{
    // Connects a signal to either a member function or a lambda that takes the window; std::invoke
    // calls both alike. The slot takes no arguments, so whatever the signal carries is dropped.
    // With this as context, the connections end with the window.
    auto on = [this](auto* sender, auto signal, auto handler) {
        connect(sender, signal, this, [this, handler] { guarded([this, handler] { std::invoke(handler, this); }); });
    };
    // The signal is clicked, not toggled, so setChecked from code starts no rebuild; only a click
    // does.
    for (QToolButton* b : {sb_filter_assort, sb_filter_new, sb_filter_stop, sb_filter_contract, sb_filter_empty})
        on(b, &QToolButton::clicked, &TFormRuzirizir::cb_assortClick);
    // The signal activated comes from the user's choice only, also when the same entry is picked
    // again. setCurrentIndex in the reset does not emit it.
    for (QComboBox* b : {cb_filter_availability, cb_filter_in_stock, cb_filter_absence, cb_filter_defect})
        on(b, &QComboBox::activated, &TFormRuzirizir::cb_assortClick);
    // Unlike the signals above, textChanged also follows a setText from code. That is why
    // set_stock_filter_text and the reset block this box while they write to it.
    on(e_filter_stock, &QLineEdit::textChanged, &TFormRuzirizir::e_filter_stockChange);
    on(sb_filter_med_kinds, &QToolButton::clicked, &TFormRuzirizir::sb_filter_med_kindsClick);
    on(sb_filter_trade_kinds, &QToolButton::clicked, &TFormRuzirizir::sb_filter_trade_kindsClick);
    on(sb_filter_contracts, &QToolButton::clicked, &TFormRuzirizir::sb_filter_contractsClick);
    on(sb_clear_filters, &QToolButton::clicked, &TFormRuzirizir::sb_clear_filtersClick);
    on(sb_fit_col_name, &QToolButton::clicked, &TFormRuzirizir::sb_fit_col_nameClick);
    on(cb_filter_med_kinds, &QListWidget::itemChanged, &TFormRuzirizir::UpdateMedKindsCaption);
    // This covers ticks made one at a time. The menu commands below block the list's signals while
    // they change it, so they call update_contracts_filter themselves, once, with true.
    connect(cb_filter_contracts, &QListWidget::itemChanged, this, [this] { guarded([this] { update_contracts_filter(false); }); });

    const auto menu = pu_med_kinds->actions();
    on(menu[0], &QAction::triggered, [](TFormRuzirizir* w) { w->set_all_checked(w->cb_filter_med_kinds, 1); });
    on(menu[1], &QAction::triggered, [](TFormRuzirizir* w) { w->set_all_checked(w->cb_filter_med_kinds, 0); });
    on(menu[2], &QAction::triggered, [](TFormRuzirizir* w) { w->set_all_checked(w->cb_filter_med_kinds, -1); });
    const auto trade = pu_trade_kinds->actions();
    on(trade[0], &QAction::triggered, [](TFormRuzirizir* w) { w->pu_trade_kinds_set(1); });
    on(trade[1], &QAction::triggered, [](TFormRuzirizir* w) { w->pu_trade_kinds_set(0); });
    on(trade[2], &QAction::triggered, [](TFormRuzirizir* w) { w->pu_trade_kinds_set(-1); });
    const auto contracts = pu_contracts->actions();   // this contract, separator, all, none
    on(contracts[0], &QAction::triggered, &TFormRuzirizir::pu_contracts_check_currentClick);
    on(contracts[2], &QAction::triggered, [](TFormRuzirizir* w) {
        w->set_all_checked(w->cb_filter_contracts, 1);
        w->update_contracts_filter(true);
    });
    on(contracts[3], &QAction::triggered, [](TFormRuzirizir* w) {
        w->set_all_checked(w->cb_filter_contracts, 0);
        w->update_contracts_filter(true);
    });
    const auto defect_contracts = pu_defect_contracts->actions();
    // This menu was built without invert, so it has these two actions and no third.
    on(defect_contracts[0], &QAction::triggered, [](TFormRuzirizir* w) { w->pu_defect_contracts_set(true); });
    on(defect_contracts[1], &QAction::triggered, [](TFormRuzirizir* w) { w->pu_defect_contracts_set(false); });

    on(pu_stock_copy, &QAction::triggered, &TFormRuzirizir::pu_stock_copyClick);
    on(pu_stock_copy_table, &QAction::triggered, [](TFormRuzirizir* w) { w->copy_grid_to_clipboard(w->sg_stock); });
    on(pu_stock_copy_codes, &QAction::triggered, &TFormRuzirizir::pu_stock_copy_codesClick);
    on(pu_stock_copy_codes_selected, &QAction::triggered, &TFormRuzirizir::pu_stock_copy_codes_selectedClick);
    // The three share one handler, which reads all three check marks and so need not know which
    // action was triggered.
    for (QAction* a : {pu_stock_trade_kind, pu_stock_contract, pu_stock_min_max})
        on(a, &QAction::triggered, &TFormRuzirizir::pu_stock_column_commandClick);
    on(pu_stock_filter_by_code, &QAction::triggered, &TFormRuzirizir::pu_stock_filter_by_codeClick);
    on(pu_stock_filter_by_med_name, &QAction::triggered, &TFormRuzirizir::pu_stock_filter_by_med_nameClick);
    on(pu_stock_filter_by_codes, &QAction::triggered, &TFormRuzirizir::pu_stock_filter_by_codesClick);
    on(pu_stock_filter_clear_codes, &QAction::triggered, [](TFormRuzirizir* w) { w->ClearCodeFilter(true); });
    // pu_defect must exist before this method is called. Its entries are added here because they
    // work like the stock menu's.
    pu_defect_copy = pu_defect->addAction(QStringLiteral("Копировать"));
    pu_defect->addSeparator();
    pu_defect_copy_table = pu_defect->addAction(QStringLiteral("Копировать таблицу"));
    on(pu_defect_copy, &QAction::triggered, &TFormRuzirizir::pu_defect_copyClick);
    on(pu_defect_copy_table, &QAction::triggered, [](TFormRuzirizir* w) { w->copy_grid_to_clipboard(w->sg_defect); });

    on(sb_selection_copy, &QToolButton::clicked, &TFormRuzirizir::sb_selection_copyClick);
    on(sb_selection_select_from_buffer, &QToolButton::clicked, &TFormRuzirizir::sb_selection_select_from_bufferClick);
    on(sb_selection_filter, &QToolButton::clicked, &TFormRuzirizir::sb_selection_filterClick);
    on(sb_selection_clear, &QToolButton::clicked, &TFormRuzirizir::sb_selection_clearClick);

    // One filter on the application sees the window's keys before its controls and the mouse
    // and keys of the grids and lists; it tells them apart by the receiver.
    qApp->installEventFilter(this);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { place_selection_panel(); });
    // Closes a drop-down once the focus goes to another control of this window. A null new widget
    // means that the program lost the focus, and then the lists stay open.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || now->window() != this)
            return;   // a popup menu of a list, or another window
        // isAncestorOf is false for the widget itself, hence the second test against it. Focus on
        // e_filter_trade_kinds keeps PanelTradeKinds open as its child, while focus on
        // cb_filter_med_kinds keeps that list open as itself.
        for (QWidget* drop : std::initializer_list<QWidget*>{cb_filter_med_kinds, PanelTradeKinds, cb_filter_contracts})
            if (drop->isVisible() && !drop->isAncestorOf(now) && drop != now)
                drop->hide();
    });
}

// ---- The rebuild

StockFilterState TFormRuzirizir::stock_filter_state() const
{
    // Takes a snapshot of the controls, so filter_stock_rows works on plain values and not on
    // widgets.
    StockFilterState f;
    f.show_a = sb_filter_assort->isChecked();
    f.show_n = sb_filter_new->isChecked();
    f.show_x = sb_filter_stop->isChecked();
    f.show_c = sb_filter_contract->isChecked();
    f.show_empty = sb_filter_empty->isChecked();
    // A box without a choice reports -1, which counts here as 0, the dash.
    f.availability = std::max(0, cb_filter_availability->currentIndex());
    f.in_stock = std::max(0, cb_filter_in_stock->currentIndex());
    // toInt returns 0 for text that is no number, so a dash or an empty box means 0 here.
    f.gap = cb_filter_absence->currentText().toInt();
    f.defect = cb_filter_defect->currentText().toInt();
    // Read from the tag and not from the button. The tag is nonzero only during a rebuild that a
    // selection command started, so it can't linger into later ones.
    f.selected_only = selection_filter_tag != 0;
    for (int i = 0; i < cb_filter_med_kinds->count(); ++i)
        if (cb_filter_med_kinds->checked(i))
            f.checked_kinds.insert(cb_filter_med_kinds->id(i));
    f.base_categories_only = cb_trade_kinds_base_only->isChecked();
    // Rows 0 and 1 of the contract list have fixed meanings, and named contracts start at row 2.
    // With 5 rows, up to 3 names can enter checked_contracts. The count tests keep a list that is
    // still empty from being read.
    f.no_contract = cb_filter_contracts->count() > 0 && cb_filter_contracts->checked(0);
    f.other_contracts = cb_filter_contracts->count() > 1 && cb_filter_contracts->checked(1);
    for (int i = 2; i < cb_filter_contracts->count(); ++i)
        if (cb_filter_contracts->checked(i))
            f.checked_contracts.insert(cb_filter_contracts->text(i));
    f.code_filter = code_filter;
    f.text = e_filter_stock->text();
    return f;
}

// The one full rebuild of the stock table; the filter controls, the selection commands and the
// code filter end here. It reads the state of the controls afresh, so callers set the controls
// first and then call it.
void TFormRuzirizir::cb_assortClick()
{
    // A delayed rebuild still waiting is dropped, since this one already takes in the changes that
    // started it.
    TimerFilterStock->stop();
    // The button follows the tag. An ordinary rebuild runs with the tag at 0, so changing a filter
    // releases the button and leaves the view of marked rows.
    sb_selection_filter->setChecked(selection_filter_tag != 0);
    selected_count = 0;
    update_selection_count();
    sb_selection_clear->setToolTip(QStringLiteral("Сбросить выделение"));
    const int index = cb_assort->currentIndex();
    // With no plan chosen, the grid is cut to its title row and one blank row. The keys go first,
    // so toggle_row_selection finds no row to mark.
    if (index < 0) {
        stock_rows_.clear();
        stock_plan_names_.clear();
        sg_stock->set_row_count(2);
        sg_stock->clear_row(1);
        PageControl1->setTabText(1, kStockPageCaption);
        return;
    }
    sb_selection_clear->setToolTip(QStringLiteral("Сбросить выделение для ") + cb_assort->currentText());
    stock_plan_names_ = chosen_plan_names(plan_items(), index);
    // The sort column and direction go in together with the filters and the rows come back in
    // order. A click on a title therefore only has to ask for a rebuild.
    StockRows rows = filter_stock_rows(data, stock_plan_names_, stock_filter_state(), settings.selected_contracts,
                                       stock_sort_column, stock_sort_forward);
    selected_count = rows.selected_count;
    const int n = int(rows.keys.size());
    // While the grid is being filled, the tab reads for example "(120...)", and "(120)" once it is
    // done.
    PageControl1->setTabText(1, kStockPageCaption + QStringLiteral(" (") + QString::number(n) + QStringLiteral("...)"));
    // repaint draws at once. An update would wait for the event loop, and by then the caption
    // below would have replaced this one.
    PageControl1->tabBar()->repaint();
    // Must come before set_source, because the function given there reads stock_rows_ whenever the
    // grid asks for a cell.
    stock_rows_ = std::move(rows.keys);
    // The grid asks for the texts of the rows it shows, formatted from the goods' figures.
    sg_stock->set_source(n, [this](int col, int row) {
        // Grid rows count from 1 because row 0 holds the titles, so row 3 shows stock_rows_[2]. A
        // row past the last key gives empty text instead of a read beyond the end.
        return std::size_t(row) <= stock_rows_.size() ? stock_cell_text(data, stock_plan_names_, stock_rows_[std::size_t(row - 1)], col)
                                                      : QString();
    });
    PageControl1->setTabText(1, kStockPageCaption + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')'));
    // Comes after the final caption, as the tab's right edge, which the panel follows, moves with
    // the caption's length.
    place_selection_panel();
    update_selection_count();
    // The pause before the next delayed rebuild is chosen from the number of rows just shown.
    TimerFilterStock->setInterval(stock_filter_delay_ms(std::size_t(n)));
    // Only the first filled rebuild fits the columns. Later ones leave the widths alone, so what
    // the user has dragged survives a change of filters.
    if (!stock_columns_fitted_) {
        stock_columns_fitted_ = true;
        layout_stock_columns(false);
    }
}

// Each change of the text starts the pause over, so a quickly typed word leads to one rebuild
// after the last letter and not to one per letter.
void TFormRuzirizir::e_filter_stockChange()
{
    TimerFilterStock->stop();
    TimerFilterStock->start();
}

void TFormRuzirizir::set_stock_filter_text(const QString& text)
{
    // Outer spaces and letter case don't count as a change. Escape in an empty box therefore costs
    // no rebuild.
    if (QString::compare(e_filter_stock->text().trimmed(), text.trimmed(), Qt::CaseInsensitive) == 0)
        return;
    {
        // The rebuild below is immediate, so the new text must not start the delay as typed text
        // does. A delay already running from typing is stopped for the same reason.
        const QSignalBlocker block(e_filter_stock);
        e_filter_stock->setText(text);
    }
    TimerFilterStock->stop();
    cb_assortClick();
}

void TFormRuzirizir::pu_stock_filter_by_codeClick()
{
    // Row 0 holds the titles, so anything below 1 means that no row of goods is current, and the
    // filter stays as it is.
    const int r = sg_stock->current_row();
    if (r >= 1)
        set_stock_filter_text(sg_stock->cell(StockGroupCode, r));
}

void TFormRuzirizir::pu_stock_filter_by_med_nameClick()
{
    const int r = sg_stock->current_row();
    if (r >= 1)
        set_stock_filter_text(sg_stock->cell(StockGroupName, r));
}

// ---- Painting hooks

void TFormRuzirizir::paint_stock_header(QPainter* painter, const QRect& rect, int column) const
{
    const QColor fixed = sg_stock->palette().color(QPalette::Button);
    QColor background = fixed;
    // Day columns are painted whole: the fill covers the title already there, so the text has to
    // be drawn again on top. The first day column has d equal to 0, and day_in_period decides
    // which days are green.
    if (column >= StockFirstDay) {
        const int d = column - StockFirstDay;
        background = day_in_period(d, period.period_days, period.period_end_offset) ? stock_colors::kMarkGreen : fixed;
        painter->fillRect(rect, background);
        painter->setPen(sg_stock->palette().color(QPalette::ButtonText));
        painter->drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, sg_stock->cell(column, 0));
    }
    // Drawn last, because the fill of a day column would cover the arrow.
    if (column == stock_sort_column)
        paint_sort_arrow(painter, rect, stock_sort_forward, background, fixed);
}

void TFormRuzirizir::paint_defect_header(QPainter* painter, const QRect& rect, int column) const
{
    // A column narrower than 10 pixels gets no arrow.
    if (column != defect_sort_column || rect.width() < 10)
        return;
    const QColor fixed = sg_defect->palette().color(QPalette::Button);
    paint_sort_arrow(painter, rect, defect_sort_forward, fixed, fixed);
}

void TFormRuzirizir::report_unknown_status(QChar status)
{
    // A status the report never writes: say so once, after the paint, and paint no disc.
    if (unknown_status_reported_)
        return;
    // Set before the message is queued, so further rows with such a status in the same paint don't
    // queue more messages.
    unknown_status_reported_ = true;
    // It goes to the program's error display, as an error raised by a handler does.
    const QString text = QStringLiteral("Ошибка отладки - непредусмотренный статус позиции АП ") + status;
    QMetaObject::invokeMethod(this, [this, text] {
        const ReportError error(text);
        show_exception(&error);
    }, Qt::QueuedConnection);
}

// ---- Marks

void TFormRuzirizir::update_selection_count()
{
    l_selected_count->setText(QStringLiteral("Выделено: ") + QString::number(selected_count));
    sb_selection_copy->setEnabled(selected_count != 0);
    sb_selection_clear->setEnabled(selected_count != 0);
    // Stays enabled while pressed even when the count is 0; otherwise the user could not release
    // it.
    sb_selection_filter->setEnabled(selected_count != 0 || sb_selection_filter->isChecked());
    sb_selection_select_from_buffer->setEnabled(cb_assort->currentIndex() >= 0);
}

// The mark is read back from the cell's text: a marked row has some text in that column, an
// unmarked row has none.
bool TFormRuzirizir::stock_row_marked(int row) const { return !sg_stock->cell(StockMark, row).isEmpty(); }

void TFormRuzirizir::toggle_row_selection(int row)
{
    // The row keys belong to the rows the last rebuild handed the grid, and to nothing else.
    if (!sg_stock->has_source() || row < 1 || row >= sg_stock->row_count() || std::size_t(row) > stock_rows_.size())
        return;
    const StockRowRef key = stock_rows_[std::size_t(row - 1)];
    // A row without a plan or a good behind it has nothing that could carry a mark.
    if (key.plan_id == 0 || key.good_key == 0)
        return;
    // Looked up with find, because operator[] would add an empty plan or good for a key that is no
    // longer in the data.
    const auto plan = data.plans.find(key.plan_id);
    if (plan == data.plans.end())
        return;
    const auto good = plan->second.find(key.good_key);
    if (good == plan->second.end())
        return;
    // The mark lives in the goods' data and not in the grid, so it outlasts rebuilds. The grid
    // only has to draw the row again, and the count moves by one without a recount.
    good->second.selected = !good->second.selected;
    selected_count += good->second.selected ? 1 : -1;
    sg_stock->refresh_rows(row, row);
    update_selection_count();
}

// Returns true only for the right press that opens the menu. Left presses, moves and releases go
// on to the grid, which still does its own row selection, while drag follows them on the side.
bool TFormRuzirizir::stock_grid_mouse(QEvent* event)
{
    auto* e = static_cast<QMouseEvent*>(event);
    int c = 0;
    int r = 0;
    if (event->type() == QEvent::MouseButtonPress) {
        if (!sg_stock->cell_at(e->position().toPoint(), c, r))
            return false;
        if (e->button() == Qt::RightButton) {
            // The row and column are fixed before the menu opens, because pu_stock_copyClick later
            // reads the current row and last_clicked_column.
            sg_stock->set_current_row(r);
            last_clicked_column = c;
            pu_stock->popup(e->globalPosition().toPoint());
            return true;
        }
        if (e->button() != Qt::LeftButton)
            return false;
        // The toggle must come before the mark is read below, as the drag takes over the state
        // that this press has just produced.
        if (c == StockMark)
            toggle_row_selection(r);
        const bool marked = !sg_stock->cell(StockMark, r).isEmpty();
        // In both cases drag gets the opposite of the row's state before the press. For an
        // unmarked row, a press in the mark column has already marked it and passes true; a press
        // elsewhere leaves it unmarked and passes the negation, again true.
        drag.press(r, c == StockMark ? marked : !marked);
        return false;
    }
    if (event->type() == QEvent::MouseMove) {
        // For a move, button() names no button, so the held ones are asked for through buttons().
        if (!drag.active() || !(e->buttons() & Qt::LeftButton))
            return false;
        // rowAt counts data rows from 0 and gives -1 where there is none. Adding 1 turns this into
        // grid rows, so a point below the last row becomes 0.
        r = sg_stock->rowAt(e->position().toPoint().y()) + 1;
        drag.move(r);
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease && e->button() == Qt::LeftButton)
        drag.release();
    return false;
}

// The tag is set only around the reset, whose closing rebuild reads it. Pressing the button shows
// the marked rows with the other filters open; releasing it runs the same reset with the tag at 0
// and shows the rest too.
void TFormRuzirizir::sb_selection_filterClick()
{
    selection_filter_tag = sb_selection_filter->isChecked() ? 1 : 0;
    sb_selection_filter->setEnabled(sb_selection_filter->isChecked() || selected_count != 0);
    sb_clear_filtersClick();
    selection_filter_tag = 0;
}

// Does what a press of the filter button does, for commands that start elsewhere. setChecked emits
// no clicked, so the handler above does not run a second time.
void TFormRuzirizir::show_selected_only()
{
    sb_selection_filter->setChecked(true);
    selection_filter_tag = 1;
    sb_selection_filter->setEnabled(true);
    sb_clear_filtersClick();
    selection_filter_tag = 0;
}

void TFormRuzirizir::sb_selection_copyClick()
{
    if (selected_count == 0) {
        message(kNoMarks, QMessageBox::Information);
        return;
    }
    // Narrows the table to the marked rows first, so the loop below can take the whole grid. As a
    // side effect, the other filters are reset and this view stays on screen afterwards.
    show_selected_only();
    QStringList lines;
    // Starts at row 0, so the titles are copied as the first line.
    for (int r = 0; r < sg_stock->row_count(); ++r)
        lines << stock_row_text(r);
    QApplication::clipboard()->setText(join_lines(lines));
}

void TFormRuzirizir::sb_selection_select_from_bufferClick()
{
    if (cb_assort->currentIndex() < 0) {
        message(QStringLiteral("Сначала выберите АП"), QMessageBox::Information);
        return;
    }
    const std::set<QString> codes = codes_from_clipboard();
    if (codes.empty())
        return;
    // The entry's data is a plan id, and 0 stands for all plans.
    const std::int32_t p = cb_assort->currentData().toInt();
    for (auto& [plan_id, goods] : data.plans) {
        if (p != 0 && plan_id != p)
            continue;
        // Assigns the mark instead of adding to it: goods of the chosen plans that are not among
        // the codes lose theirs. The key is compared as decimal text, since the codes are strings.
        for (auto& [key, g] : goods)
            g.selected = codes.contains(QString::number(key));
    }
    // Counts only the rows now in the grid. The rebuild in show_selected_only then replaces this
    // number with its own count.
    selected_count = 0;
    for (const StockRowRef& key : stock_rows_) {
        const auto plan = data.plans.find(key.plan_id);
        if (plan == data.plans.end())
            continue;
        const auto good = plan->second.find(key.good_key);
        if (good != plan->second.end() && good->second.selected)
            ++selected_count;
    }
    sg_stock->refresh_rows(1, sg_stock->row_count() - 1);
    show_selected_only();
}

void TFormRuzirizir::sb_selection_clearClick()
{
    if (cb_assort->currentIndex() < 0)
        return;
    const std::int32_t p = cb_assort->currentData().toInt();
    // Walks the data and not the grid, so goods that a filter hides lose their marks as well.
    // Marks in plans other than the chosen one stay.
    for (auto& [plan_id, goods] : data.plans) {
        if (p != 0 && plan_id != p)
            continue;
        for (auto& [key, g] : goods)
            g.selected = false;
    }
    sg_stock->refresh_rows(1, sg_stock->row_count() - 1);
    selected_count = 0;
    update_selection_count();
}

// ---- Clipboard

void TFormRuzirizir::copy_grid_to_clipboard(const StringGrid* grid)
{
    // Cells are parted by tabs and rows end in CR LF, the last one too, which spreadsheets paste
    // as a table. Row 0 is included, so the titles come first.
    QString text;
    for (int r = 0; r < grid->row_count(); ++r) {
        for (int c = 0; c < grid->col_count(); ++c) {
            if (c > 0)
                text += QLatin1Char('\t');
            text += grid->cell(c, r);
        }
        text += QStringLiteral("\r\n");
    }
    QApplication::clipboard()->setText(text);
}

QString TFormRuzirizir::stock_row_text(int row) const
{
    // The mark cell is replaced by a word, as its own text is only a sign for the grid: the title
    // row gets a heading, a marked row "ДА", and other rows nothing. The loop then starts at
    // column 1 and puts a tab before each cell, so an unmarked row begins with a tab and the
    // columns still line up.
    QString text = row == 0 ? QStringLiteral("Выбран") : sg_stock->cell(StockMark, row).isEmpty() ? QString() : QStringLiteral("ДА");
    for (int c = 1; c < sg_stock->col_count(); ++c)
        text += QLatin1Char('\t') + sg_stock->cell(c, row);
    return text;
}

// Tells the user itself when there are no codes. Callers just return on an empty set and leave the
// former filter or marks as they were.
std::set<QString> TFormRuzirizir::codes_from_clipboard()
{
    std::set<QString> codes = codes_from_text(QApplication::clipboard()->text());
    if (codes.empty())
        message(QStringLiteral("В буфере обмена нет кодов товаров"), QMessageBox::Critical);
    return codes;
}

void TFormRuzirizir::pu_stock_copyClick()
{
    // Copies the one cell under the right press that opened the menu. Without a current row, the
    // clipboard is set to empty text.
    const int r = sg_stock->current_row();
    QApplication::clipboard()->setText(r >= 1 ? sg_stock->cell(last_clicked_column, r) : QString());
}

void TFormRuzirizir::pu_defect_copyClick()
{
    // last_clicked_column is shared by both grids. That works because a right press in either grid
    // sets it just before that grid's menu opens.
    const int r = sg_defect->current_row();
    QApplication::clipboard()->setText(r >= 1 ? sg_defect->cell(last_clicked_column, r) : QString());
}

void TFormRuzirizir::pu_stock_copy_codesClick()
{
    // The set also drops repeats, so a code found in rows of several plans is copied once.
    std::set<QString> codes;   // character-code order: 10 before 9
    for (int r = 1; r < sg_stock->row_count(); ++r)
        codes.insert(sg_stock->cell(StockGroupCode, r));
    QString text;
    for (const QString& c : codes)
        text += c + QStringLiteral("\r\n");
    QApplication::clipboard()->setText(text);
}

void TFormRuzirizir::pu_stock_copy_codes_selectedClick()
{
    if (selected_count == 0) {
        message(kNoMarks, QMessageBox::Information);
        return;
    }
    // Once only marked rows are shown, copying the displayed codes is the same as copying the
    // marked ones.
    show_selected_only();
    pu_stock_copy_codesClick();
}

// ---- Drop-down lists and their commands

void TFormRuzirizir::HideFilterDropDowns()
{
    cb_filter_med_kinds->hide();
    PanelTradeKinds->hide();
    cb_filter_contracts->hide();
}

namespace {

// Just under the button, over the grid.
void place_under(QWidget* drop, const QWidget* button, QWidget* page)
{
    // The drop-down must be a child of page, since move works in the parent's coordinates, and
    // page must be an ancestor of the button for mapTo. The point is the button's lower left
    // corner.
    drop->move(button->mapTo(page, QPoint(0, button->height())));
    drop->raise();
}

} // namespace

void TFormRuzirizir::open_drop_down_list(CheckListBox* list, QToolButton* button)
{
    // A second click on the button closes the list. A tool button takes no focus on a click by
    // default, so the list is still open when the click arrives.
    if (list->isVisible()) {
        HideFilterDropDowns();
        return;
    }
    // Tall enough for all items and one spare row, but at least 20 pixels shorter than the grid.
    // With 10 items of 18 pixels it asks for 198; over a grid 150 high it gets 130. An empty list
    // is 15 high.
    const int item = list->count() > 0 ? list->sizeHintForRow(0) : 15;
    list->resize(list->width(), std::min(sg_stock->height() - 20, item * (list->count() + 1)));
    place_under(list, button, TabSheet_ReportStock);
    list->show();
    // Moving the focus also closes another open drop-down, through the focusChanged handler in
    // connect_stock_page.
    list->setFocus();
}

void TFormRuzirizir::sb_filter_med_kindsClick() { open_drop_down_list(cb_filter_med_kinds, sb_filter_med_kinds); }

void TFormRuzirizir::sb_filter_contractsClick() { open_drop_down_list(cb_filter_contracts, sb_filter_contracts); }

void TFormRuzirizir::sb_filter_trade_kindsClick()
{
    if (PanelTradeKinds->isVisible()) {
        PanelTradeKinds->hide();
        return;
    }
    PanelTradeKinds->resize(PanelTradeKinds->width(), sg_stock->height() - 20);
    place_under(PanelTradeKinds, sb_filter_trade_kinds, TabSheet_ReportStock);
    PanelTradeKinds->show();
    // The focus goes to the text box and not to the list. eventFilter passes Up, Down and Insert
    // on to the list, so the user can type and tick without leaving the box.
    e_filter_trade_kinds->setFocus();
}

void TFormRuzirizir::UpdateMedKindsCaption()
{
    sb_filter_med_kinds->setText(checked_caption(cb_filter_med_kinds->checked_count(), int(data.kind_names.size())));
    // The rebuild is delayed, so ticking several kinds in a row leads to one rebuild.
    TimerFilterStock->stop();
    TimerFilterStock->start();
}

// A value of 1 ticks all items, 0 clears them and a negative one inverts each.
void TFormRuzirizir::set_all_checked(CheckListBox* list, int how)
{
    {
        // Without the block, each changed item would run the list's itemChanged handler. What that
        // handler does is done once below for the kinds; callers with the contract list call
        // update_contracts_filter themselves.
        const QSignalBlocker block(list);
        for (int i = 0; i < list->count(); ++i)
            list->set_checked(i, how < 0 ? !list->checked(i) : how == 1);
    }
    if (list == cb_filter_med_kinds)
        UpdateMedKindsCaption();
}

void TFormRuzirizir::pu_trade_kinds_set(int how)
{
    {
        const QSignalBlocker block(cb_filter_trade_kinds);
        for (int i = 0; i < cb_filter_trade_kinds->count(); ++i)
            cb_filter_trade_kinds->set_checked(i, how < 0 ? !cb_filter_trade_kinds->checked(i) : how == 1);
    }
    // The choice is held both in the list and in data.trade_kinds, so both are changed. Inverting
    // flips each on its own, which keeps them in step only if they agreed before.
    for (auto& [id, kind] : data.trade_kinds)
        kind.checked = how < 0 ? !kind.checked : how == 1;
    show_trade_kind_choice();
}

void TFormRuzirizir::pu_contractsPopup()
{
    const QListWidgetItem* current = cb_filter_contracts->currentItem();
    pu_contracts_check_current->setEnabled(current != nullptr);
    pu_contracts_check_current->setText(current ? current->text() : QStringLiteral("Этот контракт"));
}

// The current row is read first, then everything is cleared and only that row is ticked. Both
// steps are silent, so the filter is updated once, at the end.
void TFormRuzirizir::pu_contracts_check_currentClick()
{
    const int current = cb_filter_contracts->currentRow();
    if (current < 0)
        return;
    set_all_checked(cb_filter_contracts, 0);
    {
        const QSignalBlocker block(cb_filter_contracts);
        cb_filter_contracts->set_checked(current, true);
    }
    update_contracts_filter(true);
}

void TFormRuzirizir::pu_defect_contracts_set(bool check)
{
    {
        const QSignalBlocker block(cb_defect_contracts);
        for (int i = 0; i < cb_defect_contracts->count(); ++i)
            cb_defect_contracts->set_checked(i, check);
    }
    // The signals were blocked, so both tables that depend on these contracts are rebuilt here by
    // hand, the defect table first.
    build_defect_table();
    cb_assortClick();
}

void TFormRuzirizir::sb_clear_filtersClick()
{
    HideFilterDropDowns();
    sb_filter_med_kinds->setText(QStringLiteral("-"));
    {
        // No change below starts a rebuild of its own; the reset ends with one.
        const QSignalBlocker b1(sb_filter_assort), b2(sb_filter_new), b3(sb_filter_stop), b4(sb_filter_contract),
            b5(sb_filter_empty), b6(cb_filter_med_kinds), b7(cb_filter_trade_kinds), b8(cb_filter_availability),
            b9(cb_filter_in_stock), b10(cb_filter_absence), b11(cb_filter_defect), b12(e_filter_stock);
        // Clearing the filters means hiding nothing, so the status buttons all go down instead of
        // up.
        for (QToolButton* b : {sb_filter_assort, sb_filter_new, sb_filter_stop, sb_filter_contract, sb_filter_empty})
            b->setChecked(true);
        cb_filter_med_kinds->check_all();
        // The list's signals are blocked, so the caption is renewed by hand. This also starts the
        // delay timer, which cb_assortClick at the end stops again.
        UpdateMedKindsCaption();
        for (int i = 0; i < cb_filter_trade_kinds->count(); ++i)
            cb_filter_trade_kinds->set_checked(i, true);
        for (auto& [id, kind] : data.trade_kinds)
            kind.checked = true;
        show_trade_kind_choice();
        {
            // A block of its own that ends before update_contracts_filter runs, unlike the blocks
            // above, which last until the rebuild is over.
            const QSignalBlocker block(cb_filter_contracts);
            cb_filter_contracts->check_all();
        }
        update_contracts_filter(true);
        for (QComboBox* b : {cb_filter_availability, cb_filter_in_stock, cb_filter_absence, cb_filter_defect})
            b->setCurrentIndex(0);
        e_filter_stock->clear();
        // Passes false because the rebuild on the next line covers this change too.
        ClearCodeFilter(false);
        cb_assortClick();
    }
}

void TFormRuzirizir::pu_stock_filter_by_codesClick()
{
    std::set<QString> codes = codes_from_clipboard();
    if (codes.empty())
        return;
    // The new codes replace a former filter and are not added to it. The size below is taken from
    // code_filter, since codes has been moved from.
    code_filter = std::move(codes);
    pu_stock_filter_clear_codes->setText(kClearCodes + QStringLiteral(" (") + QString::number(code_filter.size()) + QLatin1Char(')'));
    pu_stock_filter_clear_codes->setEnabled(true);
    cb_assortClick();
}

// Callers pass false when they rebuild afterwards themselves, as the reset of all filters does.
void TFormRuzirizir::ClearCodeFilter(bool rebuild)
{
    code_filter.clear();
    pu_stock_filter_clear_codes->setText(kClearCodes);
    pu_stock_filter_clear_codes->setEnabled(false);
    if (rebuild)
        cb_assortClick();
}

void TFormRuzirizir::pu_stock_column_commandClick()
{
    // The action has already turned its own check mark over.
    sg_stock->set_col_width(StockTradeKind, pu_stock_trade_kind->isChecked() ? 82 : -1);
    // The same rule as above: a ticked column gets its width, 82 here and 40 for min and max, and
    // an unticked one gets -1. Ticking a column again thus returns it to the standard width.
    sg_stock->set_col_width(StockContract, pu_stock_contract->isChecked() ? 82 : -1);
    const int min_max = pu_stock_min_max->isChecked() ? 40 : -1;
    sg_stock->set_col_width(StockMin, min_max);
    sg_stock->set_col_width(StockMax, min_max);
}

// ---- Keys

namespace {

// Insert ticks the current item of a list and moves on; true when the list changed.
bool insert_in_list(CheckListBox* list)
{
    const int i = list->currentRow();
    if (i < 0)
        return false;
    list->set_checked(i, !list->checked(i));   // the list's own check handler runs
    // The last item stays current, so repeated Insert there ticks and unticks that same item.
    if (i < list->count() - 1)
        list->setCurrentRow(i + 1);
    return true;
}

} // namespace

// Returns true when the key has been used up, and eventFilter then keeps it from the controls. The
// stock page's own keys come first, then the keys that work on any page.
bool TFormRuzirizir::FormKeyDown(QKeyEvent* e)
{
    const int key = e->key();
    // The stock page asks the keyboard whether Ctrl is down at this moment.
    const bool ctrl = services_.keyboard_modifiers ? services_.keyboard_modifiers() & Qt::ControlModifier
                                                   : QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
    bool used = false;
    if (PageControl1->currentIndex() == 1) {
        if (key == Qt::Key_F7 || (key == Qt::Key_F && ctrl)) {
            e_filter_stock->setFocus();
            // Does not return yet. F7 finds no case below and ends here, but Ctrl+F goes on to the
            // switch, where sb_findClick runs as well if the event carries Ctrl.
            used = true;
        }
        // With the categories panel open and text in its box, Escape clears only that text. The
        // next Escape finds the box empty and goes on to the stock filter below.
        if (key == Qt::Key_Escape && PanelTradeKinds->isVisible() && !e_filter_trade_kinds->text().isEmpty()) {
            e_filter_trade_kinds->clear();
            e_filter_trade_kinds->setFocus();
            return true;
        }
        if (key == Qt::Key_Escape || key == Qt::Key_F8) {
            set_stock_filter_text(QString());
            // Moving the focus here also closes an open drop-down, through the focusChanged
            // handler.
            e_filter_stock->setFocus();
            return true;
        }
    }
    switch (key) {
    case Qt::Key_F1:
        sb_helpClick();
        return true;
    case Qt::Key_F3:
        // F3 counts as used even while the button is disabled, so it does not reach the focused
        // control.
        if (sb_select_ap->isEnabled())
            sb_select_apClick();
        return true;
    case Qt::Key_F12:
        layout_stock_columns(false);
        return true;
    case Qt::Key_F:
        if (e->modifiers() & Qt::ControlModifier) {   // the key's own shift state
            sb_findClick();
            return true;
        }
        break;
    default:
        break;
    }
    return used;
}

void TFormRuzirizir::FormResize()
{
    layout_stock_columns(false);
    // sb_select_ap follows cb_assort in a layout of its own, touching its right end.
    place_selection_panel();
}

void TFormRuzirizir::place_selection_panel()
{
    // Over the page tabs, clear of the stock page's caption, which grows with the row count.
    const QRect tab = PageControl1->tabBar()->tabRect(1);
    const QPoint at = PageControl1->tabBar()->mapTo(this, tab.topRight());
    // Starts 8 pixels right of the tab, but never left of 338: a tab ending at 300 gives 338, one
    // ending at 400 gives 408. Vertically the panel is centred, so a tab 27 high puts the 23 high
    // panel 2 pixels down; a lower tab adds no offset.
    PanelSelection->move(std::max(338, at.x() + 8), at.y() + std::max(0, (tab.height() - PanelSelection->height()) / 2));
    PanelSelection->raise();
}

// Returning true swallows the event and false lets it go on to its receiver. Several blocks act
// without returning, so the order of the tests matters: the window's keys are tried before those
// of the grids and lists.
bool TFormRuzirizir::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == l_period && type == QEvent::MouseButtonRelease) {
        guarded([this] { l_periodClick(); });
        return true;
    }
    // The application filter also sees objects that are not widgets, and the casts to QWidget
    // below are valid only after this test.
    if (!watched->isWidgetType())
        return false;
    // The window sees keys before its controls. A key it acts on is consumed, so a key that
    // travels on to the parents is one the window left alone.
    if (type == QEvent::KeyPress && static_cast<QWidget*>(watched)->window() == this) {
        bool used = false;
        guarded([&] { used = FormKeyDown(static_cast<QKeyEvent*>(event)); });
        if (used)
            return true;
    }
    // A click on the window's bare area rebuilds; a release that a label or panel passed on to
    // its parents is not one.
    if (watched == centralWidget() && type == QEvent::MouseButtonRelease &&
        !centralWidget()->childAt(static_cast<QMouseEvent*>(event)->position().toPoint()))
        guarded([this] { cb_assortClick(); });
    // A press on these bare areas need not move the focus, so the focusChanged handler can't be
    // relied on to close the drop-downs.
    if (type == QEvent::MouseButtonPress &&
        (watched == PageControl1->tabBar() || watched == PageControl1 || watched == Panel1 || watched == PanelStockFilter ||
         watched == PanelTools || watched == StatusBar1 || watched == static_cast<QObject*>(statusBar()))) {
        // A press that a drop-down's own label or margin left alone travels on to the page
        // control; it is still a press inside the drop-down, which stays open.
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        bool inside = false;
        for (QWidget* drop : std::initializer_list<QWidget*>{cb_filter_med_kinds, PanelTradeKinds, cb_filter_contracts})
            inside = inside || (drop->isVisible() && drop->rect().contains(drop->mapFromGlobal(at)));
        if (!inside)
            HideFilterDropDowns();
    }

    if (watched == sg_stock->viewport() &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease)) {
        bool used = false;
        guarded([&] { used = stock_grid_mouse(event); });
        return used;
    }
    if ((watched == sg_stock->header()->viewport() || watched == sg_defect->header()->viewport()) &&
        type == QEvent::MouseButtonPress) {
        auto* e = static_cast<QMouseEvent*>(event);
        const bool stock = watched == sg_stock->header()->viewport();
        StringGrid* grid = stock ? sg_stock : sg_defect;
        const int x = e->position().toPoint().x();
        const int c = grid->header()->logicalIndexAt(x);
        if (c < 0 || e->button() != Qt::LeftButton)
            return true;
        const int left = grid->header()->sectionViewportPosition(c);
        // The last 3 pixels of a title and the first 3 belong to the border. For a title at 100
        // that is 50 wide, x from 103 to 146 sorts, and the rest goes to the header for resizing.
        // The first column has no border on its left.
        if (x >= left + grid->header()->sectionSize(c) - 3 || (x <= left + 2 && c > 0))
            return false;   // on a column border: the user resizes the column
        // References, so the same lines below change the sort state of whichever grid was clicked.
        int& column = stock ? stock_sort_column : defect_sort_column;
        bool& forward = stock ? stock_sort_forward : defect_sort_forward;
        if (c == column) {
            forward = !forward;
        } else {
            column = c;
            forward = true;
        }
        if (stock) {
            // The rows are about to change places, and a drag that remembers row numbers would
            // then refer to other goods.
            drag.release();
            TimerFilterStock->stop();
            // The stock sort goes through the delayed rebuild, so several quick clicks cost one.
            // The defect table is sorted at once.
            TimerFilterStock->start();
        } else {
            guarded([this] { sort_defect(); });
        }
        // The arrow turns right away, even though the stock rows follow only after the delay.
        grid->header()->viewport()->update();
        return true;   // no section dragging or selection by the title
    }
    if (watched == sg_stock && type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        // A missing current row needs no test here, as toggle_row_selection ignores rows below 1.
        // The key is consumed, so the table does not act on it too.
        guarded([this] { toggle_row_selection(sg_stock->current_row()); });
        return true;
    }
    if (watched == this && type == QEvent::Resize)
        guarded([this] { FormResize(); });
    // Once the splitter has laid out its new width.
    if (watched == defect_splitter_ && (type == QEvent::Resize || type == QEvent::Show) && !defect_fit_queued_) {
        // Allows one queued fit at a time, so a burst of resize events leads to a single call. The
        // flag is cleared before the fit, so a resize that comes during it can queue another.
        defect_fit_queued_ = true;
        QMetaObject::invokeMethod(this, [this] {
            defect_fit_queued_ = false;
            guarded([this] { fit_defect_splitter(); });
        }, Qt::QueuedConnection);
    }
    if (watched == sg_defect->viewport() && type == QEvent::MouseButtonPress) {
        auto* e = static_cast<QMouseEvent*>(event);
        int c = 0;
        int r = 0;
        // As in the stock grid, the row and column are set before the menu opens, for
        // pu_defect_copyClick. Other presses go on to the grid.
        if (e->button() == Qt::RightButton && sg_defect->cell_at(e->position().toPoint(), c, r)) {
            sg_defect->set_current_row(r);
            last_clicked_column = c;
            pu_defect->popup(e->globalPosition().toPoint());
            return true;
        }
    }
    if (watched == sg_defect->viewport() && type == QEvent::MouseButtonDblClick) {
        int c = 0;
        int r = 0;
        // The column and row are not used further; the test only makes sure that the double click
        // hit a cell.
        if (sg_defect->cell_at(static_cast<QMouseEvent*>(event)->position().toPoint(), c, r))
            guarded([this] { OpenPlanStock(); });
        return false;
    }
    if (watched == sg_defect && type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            guarded([this] { OpenPlanStock(); });
        return false;
    }
    if (type == QEvent::KeyPress && (watched == cb_filter_med_kinds || watched == cb_filter_trade_kinds || watched == cb_filter_contracts)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            HideFilterDropDowns();
        else if (key == Qt::Key_Insert)
            guarded([&] { insert_in_list(static_cast<CheckListBox*>(watched)); });
        // The list still gets the key after this, so its own moving and searching by keys go on
        // working.
        return false;
    }
    if (watched == cb_filter_contracts->viewport() && type == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        // The menu's first command works on the current contract, so the item under the press is
        // made current before the menu opens. A press below the items clears the current row, and
        // pu_contractsPopup then disables that command.
        QListWidgetItem* item = cb_filter_contracts->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (item)
            cb_filter_contracts->setCurrentItem(item);
        else
            cb_filter_contracts->setCurrentRow(-1);
        return false;
    }
    if (watched == e_filter_trade_kinds && type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        CheckListBox* list = cb_filter_trade_kinds;
        // Read once before the key is handled, and down uses this same value. Insert on row 3
        // therefore flips row 3 and then moves to row 4. With no current row, Insert ticks nothing
        // and moves to row 0.
        const int i = list->currentRow();
        auto down = [&] {
            if (i < 0 && list->count() > 0)
                list->setCurrentRow(0);
            else if (i >= 0 && i < list->count() - 1)
                list->setCurrentRow(i + 1);
        };
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: HideFilterDropDowns(); return false;
        case Qt::Key_Down: down(); return true;
        case Qt::Key_Up:
            if (i > 0)
                list->setCurrentRow(i - 1);
            // Consumed at the top of the list as well, so the text box never acts on the arrow
            // keys itself.
            return true;
        case Qt::Key_Insert:
            if (i >= 0)
                guarded([&] { list->set_checked(i, !list->checked(i)); });
            down();
            return true;
        default: return false;
        }
    }
    if (watched == e_filter_stock && type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int r = sg_stock->current_row();
        if (key == Qt::Key_Down) {
            // Lets the user walk the table while typing in the filter. With no current row, Down
            // goes to row 1, and it stops at the last row. Up stops at row 1 and so never reaches
            // the titles.
            if (r < sg_stock->row_count() - 1)
                sg_stock->set_current_row(std::max(r + 1, 1));
            return true;
        }
        if (key == Qt::Key_Up) {
            if (r > 1)
                sg_stock->set_current_row(r - 1);
            return true;
        }
    }
    return false;
}

} // namespace kel::shortage
