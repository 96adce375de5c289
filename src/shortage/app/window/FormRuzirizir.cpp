/*
 * Loads the assortment plans and shows them in two tables, one of shortage figures per plan and
 * one of the goods of the chosen plan by days. A refresh empties data, reads the lookup lists and
 * then the plans, drops the connection and rebuilds both tables; a change of period or of ticked
 * contracts only reworks what data already holds. The plan box cb_assort links the tables: its
 * order and ids decide which plans the first table gets, and its current item which one the second
 * shows. Start-up has to read the settings and the database path before the first refresh, which a
 * timer begins once the window is on show.
 */
#include "FormRuzirizir.h"

#include "CheckListBox.h"
#include "DefectGridDelegate.h"
#include "FormFont.h"
#include "FormHelp.h"
#include "FormSearch.h"
#include "FormSelectAP.h"
#include "FormSelectPeriod.h"
#include "FormSettings.h"
#include "HintHidePause.h"
#include "ShortageStringGrid.h"

#include "shortage/app/report/ClientLibrary.h"
#include "shortage/app/report/DefectTable.h"
#include "shortage/app/report/ReportError.h"
#include "shortage/app/report/ShortageComputation.h"
#include "shortage/app/report/TableSort.h"
#include "update/Updater.h"
#include "deskdb/FirebirdDatabase.h"

#include "placement/WindowPlacement.h"
#include "registry/RegStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kel::shortage {

using update::AppUpdater;

namespace {

// Indexed by column number, so the order here has to follow the Defect column constants.
const char16_t* const kDefectTitles[DefectColumns] = {
    u"Ассортиментный план", u"Ассортимент", u"Стоп", u"Новый", u"Контракт", u"Общая ДРН", u"Потери, руб.", u"Потенциал, руб.",
};

struct StockTitle {
    const char16_t* title;
    int width;
};
// Indexed by column number up to the first day column. The widths are only a start:
// layout_stock_columns(true), called later in the constructor, sets the optional columns given 0
// here to a real width or to -1, according to their menu items.
const StockTitle kStockTitles[TFormRuzirizir::StockFirstDay] = {
    {u"", 30},           {u"Ассортиментный план", 150}, {u"Ст", 30},         {u"РН", 70},
    {u"Потенциал", 80},  {u"Деф РН, %", 80},           {u"Деф РН, руб", 90}, {u"Деф, дн", 58},
    {u"Прод, шт", 68},   {u"Код ГА", 65},              {u"Группа аналогов", 280}, {u"Вид товара", 85},
    {u"Потреб. категория", 0}, {u"Контракт", 0},       {u"ПЛ", 40},         {u"min", 0},
    {u"max", 0},
};

// These two stand for no single contract. Wherever the stock page's contract filter is filled they
// are put in at positions 0 and 1, ahead of the real contracts.
const QString kNoContract = QStringLiteral("позиции без контракта");
const QString kOtherContracts = QStringLiteral("другие контракты");

// Makes a square button of the given size. A size of 0 leaves it unfixed for the caller to set, as
// for the update button, which becomes 117 by 42.
QToolButton* tool_button(QWidget* parent, const char* name, const QString& text, const QString& hint, int size = 42)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    if (size > 0)
        b->setFixedSize(size, size);
    return b;
}

// Stands in when the services bring no message box of their own. It returns only after the user
// has closed the box, and events keep being handled meanwhile.
void default_message_box(QWidget* owner, const QString& title, const QString& text, QMessageBox::Icon icon)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
    box.exec();
}

void default_detailed_message_box(QWidget* owner, const QString& title, const QString& text, const QString& details,
                                  QMessageBox::Icon icon)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
    box.setDetailedText(details);
    box.exec();
}

} // namespace

// The order matters: the service defaults come first because reset_report_dates calls the clock,
// then the controls, then the titles and widths that are written into them. No database is touched
// here; that waits for TimerAfterShow.
TFormRuzirizir::TFormRuzirizir(RuzirizirServices services, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services))
{
    if (!services_.message_box)
        services_.message_box = default_message_box;
    if (!services_.detailed_message_box)
        services_.detailed_message_box = default_detailed_message_box;
    if (!services_.clock)
        services_.clock = system_clock();
    setObjectName(QStringLiteral("FormRuzirizir"));
    build_controls();

    // The update check runs on its own thread and shows the new-version button when it finds one.
    QString version = QString::fromLatin1(kVersion);
    // Without an updater the window keeps kVersion in its title and the update button stays
    // hidden. With one, the title shows the version the updater holds after start_check.
    if (AppUpdater* updater = AppUpdater::instance()) {
        updater->start_check(version, sb_new_version, ProgressBarDownload, st_download);
        version = updater->version;
    }
    setWindowTitle(title() + QStringLiteral(" v") + version);
    HintHidePause::install();
    HintHidePause::set(HintHidePause::kDefaultMs);

    // The list is "-" and then 2 to 29, so from index 1 on the number is the index plus one: index
    // 1 is "2" and index 28 is "29". That makes 29 entries, all visible without scrolling.
    cb_filter_absence->setMaxVisibleItems(29);
    cb_filter_absence->addItem(QStringLiteral("-"));
    for (int i = 2; i <= 29; ++i)
        cb_filter_absence->addItem(QString::number(i));
    cb_filter_absence->setCurrentIndex(0);
    // Here the index and the number agree: "-" is index 0 and "31" is index 31, 32 entries in all.
    cb_filter_defect->setMaxVisibleItems(32);
    cb_filter_defect->addItem(QStringLiteral("-"));
    for (int i = 1; i <= 31; ++i)
        cb_filter_defect->addItem(QString::number(i));
    cb_filter_defect->setCurrentIndex(0);
    sb_filter_empty->setText(QStringLiteral("31"));
    sb_filter_empty->setToolTip(QStringLiteral("Нет на остатке ") + QStringLiteral("31") + QStringLiteral(" и более дней"));

    reset_report_dates();

    for (int c = 0; c < DefectColumns; ++c)
        sg_defect->set_cell(c, 0, QString::fromUtf16(kDefectTitles[c]));
    for (int c = 0; c < StockFirstDay; ++c) {
        sg_stock->set_cell(c, 0, QString::fromUtf16(kStockTitles[c].title));
        sg_stock->set_col_width(c, kStockTitles[c].width);
    }
    for (int c = StockFirstDay; c < StockColumns; ++c)
        sg_stock->set_col_width(c, 28);

    // Comes after the titles are written, since the widths are measured from the cell texts, and
    // before any plan is loaded, so the empty window already has its columns.
    auto_fit_columns(sg_defect);
    layout_stock_columns(true);

    cb_filter_med_kinds->resize(303, 496);
    PanelTradeKinds->resize(600, 496);
    cb_filter_contracts->resize(303, 496);
    PanelSelection->setVisible(PageControl1->currentIndex() == 1);
    restore_window_placement();
}

// The download callbacks capture this window, and the updater is reached through a global instance
// that may still hold them. They are cleared so that it cannot call into a destroyed window.
TFormRuzirizir::~TFormRuzirizir()
{
    if (AppUpdater* updater = AppUpdater::instance()) {
        updater->before_download = nullptr;
        updater->after_download = nullptr;
    }
}

// The one way to the database in this class: a window made without one gets a ReportError with a
// readable text instead of a null dereference.
FirebirdDatabase& TFormRuzirizir::db()
{
    if (!services_.database)
        throw ReportError(QStringLiteral("Нет объекта базы данных"));
    return *services_.database;
}

// Parents own the controls, so nothing here is deleted by hand. Signals are connected at the end,
// because adding the first tab already changes the current page and the handlers touch controls of
// both pages.
void TFormRuzirizir::build_controls()
{
    SetFormFont(this, QStringLiteral("Segoe UI"), 12);   // first, so every control inherits it
    resize(1177, 661);
    setMinimumSize(880, 230);
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* main = new QVBoxLayout(central);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    // Tool bar.
    PanelTools = new QWidget(central);
    PanelTools->setObjectName(QStringLiteral("PanelTools"));
    PanelTools->setFixedHeight(42);
    auto* tools = new QHBoxLayout(PanelTools);
    tools->setContentsMargins(0, 0, 4, 0);
    tools->setSpacing(4);
    sb_refresh = tool_button(PanelTools, "sb_refresh", QStringLiteral("⟳"), QStringLiteral("Сформировать отчет"));
    sb_export_to_excel = tool_button(PanelTools, "sb_export_to_excel", QStringLiteral("XLS"), QStringLiteral("Экспорт в Excel"));
    auto* period_box = new QVBoxLayout;
    period_box->setSpacing(0);
    l_period_title = new QLabel(QStringLiteral("Период"), PanelTools);
    l_period_title->setObjectName(QStringLiteral("l_period_title"));
    l_period = new QLabel(QStringLiteral("00.00.0000 (дн) - 00.00.0000 (дн)"), PanelTools);
    l_period->setObjectName(QStringLiteral("l_period"));
    QFont period_font = l_period->font();
    period_font.setPixelSize(16);
    period_font.setUnderline(true);
    l_period->setFont(period_font);
    l_period->setStyleSheet(QStringLiteral("color: blue"));
    l_period->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so the window watches the label's events instead.
    l_period->installEventFilter(this);
    period_box->addWidget(l_period_title);
    period_box->addWidget(l_period);
    Label1 = new QLabel(QStringLiteral("Ассортиментный план"), PanelTools);
    cb_assort = new QComboBox(PanelTools);
    cb_assort->setObjectName(QStringLiteral("cb_assort"));
    cb_assort->setMinimumWidth(305);
    cb_assort->setMaximumWidth(600);
    cb_assort->setMaxVisibleItems(30);
    sb_select_ap = tool_button(PanelTools, "sb_select_ap", QStringLiteral("..."), QStringLiteral("Выбрать АП (F3)"), 25);
    st_download = new QLabel(QStringLiteral("Загрузка обновления..."), PanelTools);
    st_download->hide();
    ProgressBarDownload = new QProgressBar(PanelTools);
    ProgressBarDownload->setFixedWidth(150);
    ProgressBarDownload->hide();
    sb_new_version = tool_button(PanelTools, "sb_new_version", QStringLiteral("Обновить до ?.?"), QStringLiteral("Вышла новая версия"), 0);
    sb_new_version->setFixedSize(117, 42);
    sb_new_version->hide();
    sb_find = tool_button(PanelTools, "sb_find", QStringLiteral("Поиск"), QStringLiteral("Поиск АП (Ctrl + F)"));
    sb_settings = tool_button(PanelTools, "sb_settings", QStringLiteral("⚙"), QStringLiteral("Настройки"));
    sb_help = tool_button(PanelTools, "sb_help", QStringLiteral("?"), QStringLiteral("Краткая справка (F1)"));
    sb_exit = tool_button(PanelTools, "sb_exit", QStringLiteral("✕"), QStringLiteral("Выход"));
    tools->addWidget(sb_refresh);
    tools->addWidget(sb_export_to_excel);
    tools->addLayout(period_box);
    tools->addSpacing(12);
    tools->addWidget(Label1);
    // The "..." button touches the plan list's right end, whatever width the list takes.
    auto* plan_box = new QHBoxLayout;
    plan_box->setSpacing(0);
    plan_box->addWidget(cb_assort, 1);
    plan_box->addWidget(sb_select_ap);
    tools->addLayout(plan_box, 1);
    auto* download_box = new QVBoxLayout;
    download_box->addWidget(st_download);
    download_box->addWidget(ProgressBarDownload);
    tools->addLayout(download_box);
    tools->addWidget(sb_new_version);
    tools->addStretch(0);
    tools->addWidget(sb_find);
    tools->addWidget(sb_settings);
    tools->addWidget(sb_help);
    tools->addWidget(sb_exit);
    main->addWidget(PanelTools);

    // The pages.
    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet_ReportDefect = new QWidget;
    TabSheet_ReportStock = new QWidget;
    PageControl1->addTab(TabSheet_ReportDefect, QStringLiteral("Процент дефектуры РН"));
    PageControl1->addTab(TabSheet_ReportStock, QStringLiteral("Остатки товара по дням"));

    auto* defect_layout = new QHBoxLayout(TabSheet_ReportDefect);
    defect_layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, TabSheet_ReportDefect);
    defect_splitter_ = splitter;
    sg_defect = new StringGrid(DefectColumns, splitter);
    sg_defect->setObjectName(QStringLiteral("sg_defect"));
    sg_defect->setMinimumHeight(180);
    sg_defect->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* panel3 = new QWidget(splitter);
    panel3->setMinimumWidth(100);
    auto* panel3_layout = new QVBoxLayout(panel3);
    panel3_layout->setContentsMargins(0, 0, 0, 0);
    auto* panel4 = new QLabel(QStringLiteral("Контракты"), panel3);
    panel4->setAlignment(Qt::AlignCenter);
    cb_defect_contracts = new CheckListBox(panel3);
    cb_defect_contracts->setObjectName(QStringLiteral("cb_defect_contracts"));
    QFont list_font = cb_defect_contracts->font();
    list_font.setPixelSize(16);
    cb_defect_contracts->setFont(list_font);
    panel3_layout->addWidget(panel4);
    panel3_layout->addWidget(cb_defect_contracts, 1);
    // The order of these two calls fixes the splitter's indexes, grid 0 and contract panel 1.
    // fit_defect_splitter counts on both when it reads the sizes and the panel's least width.
    splitter->addWidget(sg_defect);
    splitter->addWidget(panel3);
    splitter->setStretchFactor(0, 1);
    splitter->setSizes({928, 249});
    defect_layout->addWidget(splitter);
    splitter->installEventFilter(this);
    pu_defect = new QMenu(sg_defect);
    sg_defect->setContextMenuPolicy(Qt::PreventContextMenu);
    // The delegate keeps pointers to defect_ranges and gradient, not copies, so a rebuilt range or
    // another theme shows at the next repaint without a new delegate.
    sg_defect->setItemDelegate(new DefectGridDelegate(sg_defect, &defect_ranges, &gradient));
    sg_defect->header()->paint_over = [this](QPainter* p, const QRect& r, int c) { paint_defect_header(p, r, c); };


    build_stock_page();

    main->addWidget(PageControl1, 1);
    ProgressBarLoad = new QProgressBar(central);
    ProgressBarLoad->setObjectName(QStringLiteral("ProgressBarLoad"));
    ProgressBarLoad->setFixedHeight(17);
    ProgressBarLoad->setTextVisible(false);
    ProgressBarLoad->hide();
    main->addWidget(ProgressBarLoad);

    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->addWidget(StatusBar1, 1);

    TimerAfterShow = new QTimer(this);
    TimerAfterShow->setSingleShot(true);
    TimerAfterShow->setInterval(10);
    // Unlike the start-up timer this one is not single-shot: once started it fires every 200 ms
    // until something stops it.
    TimerFilterStock = new QTimer(this);
    TimerFilterStock->setInterval(200);

    // Every handler runs guarded: no failure crosses the event loop.
    auto on = [this](auto* sender, auto signal, void (TFormRuzirizir::*handler)()) {
        connect(sender, signal, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    on(TimerAfterShow, &QTimer::timeout, &TFormRuzirizir::TimerAfterShowTimer);
    on(TimerFilterStock, &QTimer::timeout, &TFormRuzirizir::cb_assortClick);
    on(sb_refresh, &QToolButton::clicked, &TFormRuzirizir::sb_refreshClick);
    on(sb_export_to_excel, &QToolButton::clicked, &TFormRuzirizir::sb_export_to_excelClick);
    on(sb_exit, &QToolButton::clicked, &TFormRuzirizir::sb_exitClick);
    on(sb_new_version, &QToolButton::clicked, &TFormRuzirizir::sb_new_versionClick);
    on(PageControl1, &QTabWidget::currentChanged, &TFormRuzirizir::PageControl1Change);
    // activated comes only from the user's own choice. Code that calls setCurrentIndex therefore
    // has to call cb_assortClick itself, as OpenPlanStock and sb_select_apClick do.
    on(cb_assort, &QComboBox::activated, &TFormRuzirizir::cb_assortClick);
    on(e_filter_trade_kinds, &QLineEdit::textChanged, &TFormRuzirizir::e_filter_trade_kindsChange);
    on(cb_trade_kinds_base_only, &QCheckBox::clicked, &TFormRuzirizir::cb_trade_kinds_base_onlyClick);
    connect(cb_filter_trade_kinds, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        guarded([&] {
            // The flag lives with the category, so it outlasts the category's item in the list.
            const std::int32_t id = item->data(Qt::UserRole).toInt();
            // Id 0 marks an item without a category, and its tick is not stored. For other ids the
            // lookup creates the entry when it is absent, which is why tk_id is written along with
            // the flag.
            if (id != 0) {
                TradeKind& kind = data.trade_kinds[id];
                kind.tk_id = id;
                kind.checked = item->checkState() == Qt::Checked;
            }
            show_trade_kind_choice();
        });
    });
    // A contract ticked here changes both pages: build_defect_table works out the plan rows for
    // the ticked contracts and also refills the stock page's contract filter from them.
    connect(cb_defect_contracts, &QListWidget::itemChanged, this, [this] {
        guarded([this] {
            build_defect_table();
            cb_assortClick();
        });
    });
    on(sb_select_ap, &QToolButton::clicked, &TFormRuzirizir::sb_select_apClick);
    on(sb_find, &QToolButton::clicked, &TFormRuzirizir::sb_findClick);
    on(sb_settings, &QToolButton::clicked, &TFormRuzirizir::sb_settingsClick);
    on(sb_help, &QToolButton::clicked, &TFormRuzirizir::sb_helpClick);
    connect_stock_page();
}

// ---- Messages

void TFormRuzirizir::message(const QString& text, QMessageBox::Icon icon) { services_.message_box(this, title(), text, icon); }

// Empty details fall back to the plain box, so the user gets no button that opens nothing.
void TFormRuzirizir::message(const QString& text, const QString& details, QMessageBox::Icon icon)
{
    if (details.isEmpty())
        message(text, icon);
    else
        services_.detailed_message_box(this, title(), text, details, icon);
}

// A null e means that something other than a std::exception was thrown. There is no text to show
// then, but the critical box still appears, so the failure does not pass unseen.
void TFormRuzirizir::show_exception(const std::exception* e)
{
    QString caption = QCoreApplication::applicationName();
    if (caption.isEmpty())
        caption = QStringLiteral("ruzirizir");
    services_.message_box(this, caption, e ? error_text(*e) : QString(), QMessageBox::Critical);
}

// Qt does not support exceptions that leave a slot, so whatever the handler throws ends here as a
// message. Nothing is rolled back: what the handler changed before it threw stays changed.
void TFormRuzirizir::guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        show_exception(&e);
    } catch (...) {
        show_exception(nullptr);
    }
}

QString TFormRuzirizir::status_text() const { return StatusBar1->text(); }
void TFormRuzirizir::set_status_text(const QString& text) { StatusBar1->setText(text); }

// ---- Start-up

void TFormRuzirizir::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A show event comes again whenever a hidden window is shown; only the first one may start the
    // loading.
    if (shown_once)
        return;
    shown_once = true;
    // The loading starts from a timer, not from here, so that this event returns and the window
    // can be drawn before the slow work.
    TimerAfterShow->start();
}

void TFormRuzirizir::TimerAfterShowTimer()
{
    TimerAfterShow->stop();
    // Has to come before the refresh: it sets the database path and enables or disables
    // sb_refresh, and sb_refreshClick returns early when that button is disabled.
    startup_setup();
    sb_refreshClick();
}

// Loads the settings, finds the database path in keldb.ini in the program directory, sees to the
// client library and applies the colour theme. Whatever goes wrong with the path or the library is
// told in the status bar, not in a message box.
void TFormRuzirizir::startup_setup()
{
    // The placement was restored before the first show; the window is drawn in it before the
    // slower steps.
    if (services_.registry && services_.registry->keyExists(kRegistryKey))
        QCoreApplication::processEvents();

    if (services_.registry)
        settings.load(*services_.registry);

    const QString ini = QDir(services_.program_dir).filePath(QStringLiteral("keldb.ini"));
    const bool have_ini = QFileInfo::exists(ini);
    const QString path = have_ini ? ReadDatabasePath(ini) : QString();
    set_status_text(QStringLiteral("Поиск клиентской библиотеки Firebird"));
    const ClientLibraryStatus library = EnsureClientLibrary(path);
    set_status_text(QString());

    if (have_ini) {
        settings.database_path = path;
        // The button doubles as the permission to load. With an empty path it is off, so the
        // refresh that follows start-up ends before it tries to connect.
        sb_refresh->setEnabled(!path.isEmpty());
        db().set_database(path, 2);
        set_status_text(path.isEmpty() ? QStringLiteral("Ошибка получения строки подключения к БД из файла keldb.ini") : path);
        // A library problem takes the place of the path in the status bar but leaves the button
        // on, so a refresh is still tried and reports its own error. An empty path keeps its own
        // message, being the earlier obstacle.
        if (!path.isEmpty() && !library.ok())
            set_status_text(library.message);
    } else {
        sb_refresh->setEnabled(false);
        set_status_text(QStringLiteral("Не найден файл keldb.ini"));
    }

    ApplyColorTheme(settings.colors);
}

// Also reached from the settings dialog through apply_theme. It changes color_theme and the
// gradient but not settings.colors, so the shown theme and the stored choice are separate things.
void TFormRuzirizir::ApplyColorTheme(int theme)
{
    // The colour scale of the shortage percentages follows the theme; a hidden defect page
    // shows the new colours when it is next painted.
    color_theme = theme;
    ApplyThemeStops(gradient, theme);
    if (PageControl1->currentWidget() == TabSheet_ReportDefect)
        sg_defect->viewport()->repaint();
}

// ---- Report date and period

void TFormRuzirizir::reset_report_dates()
{
    // The new dates are worked out on a copy and taken over in order: the headings, the report
    // date, then set_period, so that what set_period refreshes already sees the new date.
    ReportPeriod next = period;
    next.reset_report_dates(services_.clock());
    // Day column k is headed by the day of the month 30 - k days before the report date. With a
    // report date of 31 March, k = 0 gives "01" and k = 30 gives "31".
    for (int k = 0; k < kDays; ++k)
        sg_stock->set_cell(StockFirstDay + k, 0, next.report_date.addDays(-30 + k).toString(QStringLiteral("dd")));
    period.report_date = next.report_date;
    set_period(next.period_from, next.period_to);
}

// Changes the period and the texts that show it, and asks the stock grid to repaint. The figures
// of the plans are not touched: that is apply_period's work, which a caller with loaded plans has
// to do afterwards.
void TFormRuzirizir::set_period(const QDateTime& from, const QDateTime& to)
{
    period.set_period(from, to);
    l_period_title->setText(period.title_text());
    l_period->setText(period.period_text());
    sg_stock->viewport()->update();
}

void TFormRuzirizir::l_periodClick()
{
    HideFilterDropDowns();
    // The choice is made on copies, so a cancelled dialog leaves the period as it was.
    QDateTime from = period.period_from;
    QDateTime to = period.period_to;
    bool changed = false;
    if (services_.select_period) {
        changed = services_.select_period(period.report_date, from, to);
    } else {
        TFormSelectPeriod dialog(this);
        changed = SelectPeriod(dialog, period.report_date, from, to);
    }
    if (!changed)
        return;
    set_period(from, to);
    apply_period();
}

// Recomputes from data.plans without asking the database. The figures go first because the defect
// table is built from them; the stock table of the chosen plan follows.
void TFormRuzirizir::apply_period()
{
    apply_period_figures(data.plans, period.period_days, period.period_end_offset);
    build_defect_table();
    cb_assortClick();
}

// ---- Refresh

void TFormRuzirizir::connect_database()
{
    if (!db().connect())
        throw ReportError(QStringLiteral("Ошибка подключения к БД\r\n\r\n") + db().last_error);
}

// Reads everything anew and rebuilds both tables. The disabled button is also the lock: events are
// handled during the load, and a second call that arrives then finds the button off and returns.
// On failure the tables are still built, but empty, and report_complete stays false.
void TFormRuzirizir::sb_refreshClick()
{
    // A filter change still waiting in the timer would otherwise rebuild the stock table in the
    // middle of the load, when events are handled between plans.
    TimerFilterStock->stop();
    HideFilterDropDowns();
    // Stays off until load_plans has found more than one plan to choose from.
    sb_select_ap->setEnabled(false);
    if (!sb_refresh->isEnabled())
        return;
    sb_refresh->setEnabled(false);
    // Whatever fails after this point, the button comes back; only a closing program leaves it.
    bool closing = false;
    const auto restore = qScopeGuard([&] {
        if (closing)
            return;
        ProgressBarLoad->hide();
        sb_refresh->setEnabled(true);
    });

    report_complete = false;
    data.clear_per_run();
    // Both grids shrink to the title row and one blank row, so the old figures are gone from the
    // screen while the new ones are read.
    for (StringGrid* grid : {sg_defect, sg_stock}) {
        grid->set_row_count(2);
        grid->clear_row(1);
    }

    // On the same day the user's chosen period is kept. When the program has run past midnight the
    // report date no longer matches the clock, and both the date and the period start again from
    // the new day.
    if (period.report_date == services_.clock().date())
        set_period(period.period_from, period.period_to);
    else
        reset_report_dates();

    bool failed = true;
    // The steps share one try, so the first that fails skips the rest and gives one message. The
    // plans come last, after the settings and lists that their reading is given.
    try {
        connect_database();
        load_node_info();
        load_med_kinds();
        load_trade_kinds();
        fill_contract_lists();
        load_price_list_counts();
        // False means that the window is being closed, not that a query failed; queries throw. No
        // table is built then, and the button is left as it is.
        if (!load_plans()) {
            closing = true;
            return;
        }
        failed = false;
    } catch (const std::exception& e) {
        message(error_text(e));
    } catch (...) {
        message(QStringLiteral("Что-то пошло не так..."));
    }
    if (failed) {
        // Half-loaded figures under the previous run's plan list would read as a finished
        // report: the plans go, and the tables below are built empty.
        const QSignalBlocker block(cb_assort);
        cb_assort->clear();
        data.plans.clear();
    }

    // The figures are in data by now, so the connection is given up before the tables are built
    // from them, after a failed load as well.
    if (services_.database)
        services_.database->disconnect();
    apply_period();
    sort_defect();
    // Lets pending resize and layout events through first, so that layout_stock_columns measures
    // the stock grid at its settled width.
    QCoreApplication::processEvents();
    layout_stock_columns(false);
    report_complete = !failed;
}

void TFormRuzirizir::load_node_info()
{
    // The prefix is needed: inside the class the plain name finds this method, which takes no
    // arguments, and not the free function. The loaders below are called in the same way for the
    // same reason.
    shortage::load_node_info(db(), data);
    set_status_text(settings.database_path + QStringLiteral("  ") + data.node_name);
}

void TFormRuzirizir::load_med_kinds()
{
    const auto kinds = shortage::load_med_kinds(db(), data);
    // Filling the list is not the user's choice, so its signals are held back. Every kind starts
    // ticked, and "-" on the button says that nothing is filtered.
    const QSignalBlocker block(cb_filter_med_kinds);
    cb_filter_med_kinds->clear();
    for (const ListItem& k : kinds)
        cb_filter_med_kinds->add(k.text, k.id, true);
    sb_filter_med_kinds->setText(QStringLiteral("-"));
}

void TFormRuzirizir::load_trade_kinds()
{
    sb_filter_trade_kinds->setText(QStringLiteral("-"));
    shortage::load_trade_kinds(db(), data);
    {
        // The text is cleared silently and the list then refilled by a direct call. That gives
        // exactly one refill, even when the text was empty already and textChanged would not have
        // come.
        const QSignalBlocker block(e_filter_trade_kinds);
        e_filter_trade_kinds->clear();
    }
    e_filter_trade_kindsChange();
}

// Rebuilds the visible list from data.trade_kinds, where the ticks are stored, so a kind that the
// search text hides keeps its tick and shows it again later. Searching does not change the choice,
// which is why the stock table is not rebuilt from here.
void TFormRuzirizir::e_filter_trade_kindsChange()
{
    const auto items = filter_trade_kinds(data.trade_kinds, e_filter_trade_kinds->text(), cb_trade_kinds_base_only->isChecked());
    const QSignalBlocker block(cb_filter_trade_kinds);
    cb_filter_trade_kinds->setUpdatesEnabled(false);
    cb_filter_trade_kinds->clear();
    for (const ListItem& k : items)
        cb_filter_trade_kinds->add(k.text, k.id, k.checked);
    cb_filter_trade_kinds->setUpdatesEnabled(true);
}

// Unlike the search text, this box counts in the choice itself, so the caption and the stock table
// follow as well as the list.
void TFormRuzirizir::cb_trade_kinds_base_onlyClick()
{
    e_filter_trade_kindsChange();
    show_trade_kind_choice();
}

// Each call starts the 200 ms wait again, so a quick series of ticks costs one rebuild: ticks at
// 0, 100 and 150 ms lead to the first run of cb_assortClick at 350 ms.
void TFormRuzirizir::show_trade_kind_choice()
{
    sb_filter_trade_kinds->setText(trade_kind_caption(data.trade_kinds, cb_trade_kinds_base_only->isChecked()));
    TimerFilterStock->stop();
    TimerFilterStock->start();
}

// Gives both contract lists the contracts from the settings, all ticked, so earlier ticks are
// lost. With two contracts selected the stock filter gets four items, the two fixed ones first.
// Signals are blocked in both lists, and rebuilding the tables is left to the caller.
void TFormRuzirizir::fill_contract_lists()
{
    settings.load_contracts(db());
    const QSignalBlocker block1(cb_defect_contracts);
    const QSignalBlocker block2(cb_filter_contracts);
    cb_defect_contracts->clear();
    cb_filter_contracts->clear();
    for (const QString& c : settings.selected_contracts) {
        cb_defect_contracts->add(c);
        cb_filter_contracts->add(c);
    }
    cb_filter_contracts->insert(0, kNoContract);
    cb_filter_contracts->insert(1, kOtherContracts);
}

void TFormRuzirizir::load_price_list_counts() { shortage::load_price_list_counts(db(), data); }

// The box's items in their order, with "Все АП" under id 0 when it is there. build_defect_table
// relies on this order: item i becomes grid row i + 1.
std::vector<PlanItem> TFormRuzirizir::plan_items() const
{
    std::vector<PlanItem> items;
    items.reserve(std::size_t(cb_assort->count()));
    for (int i = 0; i < cb_assort->count(); ++i)
        items.push_back({cb_assort->itemData(i).toInt(), cb_assort->itemText(i)});
    return items;
}

// Fills the plan box and data.plans and returns false only when the window is closing. The names
// are listed first and the goods read after that, and plans the pass reports as removed are taken
// out on the way. The box's signals are blocked throughout, so the caller has to refresh the
// tables.
bool TFormRuzirizir::load_plans()
{
    const int remembered = cb_assort->currentIndex() >= 0 ? cb_assort->currentData().toInt() : 0;
    const QSignalBlocker block(cb_assort);
    cb_assort->clear();
    data.plans.clear();

    std::vector<PlanItem> items = query_plans(db(), settings);
    for (const PlanItem& p : items)
        cb_assort->addItem(p.name, p.id);
    cb_assort->setCurrentIndex(cb_assort->findData(remembered));   // -1 when gone, or for "Все АП"

    const int count = int(items.size());
    // Each plan is worth 100 steps, so three plans give 0..300. The least count of 1 matters with
    // no plans, since a range of 0..0 would turn the bar into a busy indicator.
    ProgressBarLoad->setRange(0, 100 * std::max(count, 1));
    ProgressBarLoad->setValue(0);
    if (count > 1) {
        ProgressBarLoad->show();
        repaint();
    }
    // The plans are read over several attachments; the bar moves as each plan is read.
    PlanPassOptions pass;
    pass.readers = services_.registry ? plan_readers_setting(*services_.registry) : default_plan_readers();
    pass.open_reader = [this] { return open_plan_reader(services_.registry, db(), 2); };
    pass.plan_read = [this](int) { ProgressBarLoad->setValue(ProgressBarLoad->value() + 100); };
    // Here i is used as an index into the box as it stands at that moment, so the pass and the box
    // must drop the same plan at the same time. A false return, given once closeEvent has set
    // terminating_, ends the pass early.
    const bool finished = run_plan_pass(db(), data, items, settings.contract_prop_id, period.report_date, [&](int i, bool removed) {
        if (removed) {
            const bool was_current = cb_assort->currentIndex() == i;
            cb_assort->removeItem(i);
            // Qt moves the selection to a neighbour when the current item is removed. Without this
            // line another plan would be shown as if the user had picked it.
            if (was_current)
                cb_assort->setCurrentIndex(-1);
        }
        if (pass.readers <= 1)
            QCoreApplication::processEvents();   // the parallel pass keeps events flowing while it waits
        return !terminating_;
    }, pass);
    if (!finished)
        return false;
    ProgressBarLoad->setValue(ProgressBarLoad->maximum() - 1);
    ProgressBarLoad->setValue(ProgressBarLoad->maximum());

    // Asked before "Все АП" is added, so the count is of real plans.
    sb_select_ap->setEnabled(cb_assort->count() > 1);
    // "Все АП" goes in at index 0 and moves the others down by one, so plan index 2 becomes 3
    // while "nothing chosen" stays -1. A single plan gets no such row and is chosen at once when
    // nothing else is.
    if (cb_assort->count() >= 2) {
        const int current = cb_assort->currentIndex();
        cb_assort->insertItem(0, kAllPlans, 0);
        cb_assort->setCurrentIndex(current < 0 ? -1 : current + 1);
    } else if (cb_assort->currentIndex() < 0 && cb_assort->count() > 0) {
        cb_assort->setCurrentIndex(0);
    }
    return true;
}

// ---- Tables

void TFormRuzirizir::build_defect_table()
{
    // The box's count includes "Все АП". Three plans make 4 items and so 5 grid rows with the
    // titles; an empty box leaves the titles and one cleared row.
    const int n = cb_assort->count();
    sg_defect->setUpdatesEnabled(false);
    // Drawing comes back on however the method ends, also when a step below throws.
    const auto resume = qScopeGuard([this] { sg_defect->setUpdatesEnabled(true); });
    if (n >= 1) {
        sg_defect->set_row_count(n + 1);
    } else {
        sg_defect->set_row_count(2);
        sg_defect->clear_row(1);
    }
    const QStringList checked = cb_defect_contracts->checked_texts();
    const std::set<QString> chosen(checked.begin(), checked.end());
    copy_defect_contracts();

    const auto rows = build_defect_rows(data.plans, plan_items(), chosen);
    for (std::size_t k = 0; k < rows.size(); ++k)
        for (int c = 0; c < DefectColumns; ++c)
            sg_defect->set_cell(c, int(k) + 1, rows[k][std::size_t(c)]);
    auto_fit_columns(sg_defect);
    sort_defect();
}

// The stock page may filter only by contracts ticked on the defect page. With contracts 1, 2 and 3
// and 2 unticked, the filter becomes the two fixed items, 1 and 3, all ticked. The inner block
// ends the signal blocking before the one update that rebuilds the stock table.
void TFormRuzirizir::copy_defect_contracts()
{
    {
        const QSignalBlocker block(cb_filter_contracts);
        cb_filter_contracts->clear();
        for (const QString& c : cb_defect_contracts->checked_texts())
            cb_filter_contracts->add(c);
        cb_filter_contracts->insert(0, kNoContract);
        cb_filter_contracts->insert(1, kOtherContracts);
        cb_filter_contracts->check_all();
    }
    update_contracts_filter(true);
}

// Reads the plan rows out of the grid, orders them and writes them back. With two rows or fewer
// there is nothing to order, but the colour ranges are still rebuilt, because the texts may be
// new.
void TFormRuzirizir::sort_defect()
{
    // Rows 0 (titles) and 1 ("Все АП" or the only plan) stay; the plan rows are ordered.
    const QChar mark = decimal_separator();
    if (sg_defect->row_count() > 2) {
        const int current = sg_defect->current_row();
        // The grid's current row is a position and does not travel with the texts, so the plan is
        // remembered by its name and looked for again after the sort.
        const QString current_name = current >= 1 ? sg_defect->cell(DefectPlan, current) : QString();
        std::vector<QStringList> rows;
        rows.reserve(std::size_t(sg_defect->row_count() - 2));
        for (int r = 2; r < sg_defect->row_count(); ++r) {
            QStringList texts;
            for (int c = 0; c < DefectColumns; ++c)
                texts << sg_defect->cell(c, r);
            rows.push_back(std::move(texts));
        }
        // Runs on copies and before drawing is switched off, so an error raised for a wrong column
        // leaves the grid with its old rows and still drawing.
        sort_defect_rows(rows, defect_sort_column, defect_sort_forward, mark);
        sg_defect->setUpdatesEnabled(false);
        for (std::size_t k = 0; k < rows.size(); ++k)
            for (int c = 0; c < DefectColumns; ++c)
                sg_defect->set_cell(c, int(k) + 2, rows[k][c]);
        sg_defect->setUpdatesEnabled(true);
        const int found = find_current_defect_row(rows, current_name);
        // Index 0 in rows is grid row 2. When the name is not among the sorted rows, as for "Все
        // АП" in row 1, the current row is left where it is.
        if (found >= 0)
            sg_defect->set_current_row(found + 2);
    }
    BuildDefectColorRanges();
    sg_defect->viewport()->update();
    sg_defect->header()->viewport()->update();
}

// Works on the grid's shown texts with the decimal mark they were written with, so it has to run
// again after each change of texts or of row order.
void TFormRuzirizir::BuildDefectColorRanges()
{
    defect_ranges.BuildDefectColorRanges(
        sg_defect->row_count(), [this](int col, int row) { return sg_defect->cell(col, row); }, decimal_separator());
}

void TFormRuzirizir::OpenPlanStock()
{
    const int r = sg_defect->current_row();
    if (r < 1)
        return;
    const QString name = sg_defect->cell(DefectPlan, r);
    if (name.isEmpty())
        return;
    // The rows of the grid are sorted and those of the box are not, so the plan is found by its
    // exact name and not by its row number.
    const int i = cb_assort->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0)
        return;
    if (i != cb_assort->currentIndex()) {
        cb_assort->setCurrentIndex(i);
        cb_assortClick();
    }
    PageControl1->setCurrentIndex(1);
    // Set by hand because setCurrentIndex sends no signal when the stock page is already the
    // current one.
    PanelSelection->setVisible(PageControl1->currentIndex() == 1);
}

// Immediate is for changes made by code, which want the table at once; otherwise the timer gathers
// quick ticks into one rebuild.
void TFormRuzirizir::update_contracts_filter(bool immediate)
{
    sb_filter_contracts->setText(checked_caption(cb_filter_contracts->checked_count(), cb_filter_contracts->count()));
    if (immediate) {
        cb_assortClick();
    } else {
        TimerFilterStock->stop();
        TimerFilterStock->start();
    }
}

// A column gets its widest text plus 25 pixels: a text of 120 gives 145, an empty column 5 + 25 =
// 30, and a text of more than 400 is held to 400. Titles count too, as row 0 is measured with the
// others.
void TFormRuzirizir::auto_fit_columns(StringGrid* grid)
{
    for (int c = 0; c < grid->col_count(); ++c) {
        if (grid->row_count() == 0) {
            grid->set_col_width(c, 30);
            continue;
        }
        int widest = 5;
        for (int r = 0; r < grid->row_count(); ++r) {
            const int w = grid->text_width(grid->cell(c, r));
            if (w > widest)
                widest = w;
            if (widest >= 400)
                break;
        }
        grid->set_col_width(c, widest > 400 ? 400 : widest + 25);
    }
    if (grid != sg_defect)
        return;
    // The percentage columns all take the width of DefectA so that they read as one group, and the
    // plan and money columns may be wider than that but not narrower.
    const int w = grid->col_width(DefectA);
    for (int c : {DefectX, DefectN, DefectC, DefectAll})
        grid->set_col_width(c, w);
    for (int c : {DefectPlan, DefectLosses, DefectPotential})
        if (grid->col_width(c) < w)
            grid->set_col_width(c, w);
    fit_defect_splitter();
}

void TFormRuzirizir::fit_defect_splitter()
{
    // The grid takes from the contract list what its columns need, down to the list's least
    // width: at the opening width the last titles were behind the grid's edge.
    const QList<int> sizes = defect_splitter_->sizes();
    // A splitter that is not on show has no real sizes to share out yet, so nothing is moved.
    if (sizes.size() != 2 || !defect_splitter_->isVisible())
        return;
    // Begins with what the grid needs besides its columns, such as the frame and a scroll bar.
    // Columns with a negative width count as 0.
    int need = sg_defect->width() - sg_defect->viewport()->width();
    for (int c = 0; c < sg_defect->col_count(); ++c)
        need += std::max(0, sg_defect->col_width(c));
    const int total = sizes[0] + sizes[1];
    // From 928 and 249, a need of 1000 gives 1000 and 177; a need of 1300 stops at 1077, which
    // leaves the list its 100. The splitter is moved only to widen the grid, so a wider share set
    // by the user is kept.
    const int grid = std::min(need, total - defect_splitter_->widget(1)->minimumWidth());
    if (grid > sizes[0])
        defect_splitter_->setSizes({grid, total - grid});
}

int TFormRuzirizir::stock_title_width(int column, int least) const
{
    // The title in the header's own font with the style's margins; the sort column's centred
    // title also clear of the sort arrow, which covers a section's right 15 pixels, on both
    // sides (the analogue group's always: it is the sort column at start). Never below the width
    // the column always had.
    const QHeaderView* header = sg_stock->header();
    const int text = header->fontMetrics().horizontalAdvance(sg_stock->cell(column, 0));
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const bool arrow = column == StockGroupName || column == stock_sort_column;
    // For example, a title of 60 pixels with margins of 4 needs 68, and with a 15-pixel arrow kept
    // clear on both sides 98; a larger least wins over either.
    return std::max(least, text + 2 * margin + (arrow ? 2 * kSortArrowWidth : 0));
}

int TFormRuzirizir::group_title_width() const { return stock_title_width(StockGroupName, 80); }

// Sets every other column first and gives the analogue group's column what is left. With full the
// kind, trade-kind and contract columns are set anew from their defaults and menu items; without
// it the widths of the last two are left alone.
void TFormRuzirizir::layout_stock_columns(bool full)
{
    sg_stock->set_col_width(StockStatus, 30);
    // The plan's and the kind's titles are whole in any font: their columns are never narrower.
    sg_stock->set_col_width(StockPlan, stock_title_width(StockPlan, sg_stock->col_width(StockPlan)));
    if (!full && sg_stock->col_width(StockKind) >= 0)
        sg_stock->set_col_width(StockKind, stock_title_width(StockKind, sg_stock->col_width(StockKind)));
    if (full) {
        sg_stock->set_col_width(StockKind, stock_title_width(StockKind, 82));
        sg_stock->set_col_width(StockTradeKind, pu_stock_trade_kind->isChecked() ? 82 : -1);
        sg_stock->set_col_width(StockContract, pu_stock_contract->isChecked() ? 82 : -1);
    }
    sg_stock->set_col_width(StockPriceLists, 40);
    // A width of -1 takes the column out of view; the two limits come and go together with one
    // menu item.
    const int min_max = pu_stock_min_max->isChecked() ? 40 : -1;
    sg_stock->set_col_width(StockMin, min_max);
    sg_stock->set_col_width(StockMax, min_max);
    for (int c = StockFirstDay; c < StockColumns; ++c)
        sg_stock->set_col_width(c, 28);
    int others = 0;
    for (int c = 0; c < StockColumns; ++c)
        if (c != StockGroupName)
            others += sg_stock->col_width(c);
    // Each column also takes a grid line, and 4 pixels are kept spare. If the rest is too small,
    // say 50, the title's width of at least 80 is used and the table becomes wider than its view.
    const int rest = sg_stock->client_width() - 4 - others - StringGrid::kGridLineWidth * StockColumns;
    sg_stock->set_col_width(StockGroupName, std::max(group_title_width(), rest));
}

// ---- Window life

void TFormRuzirizir::closeEvent(QCloseEvent* event)
{
    // Guarded, so a registry that cannot be written gives a message and the window still closes.
    guarded([this] { save_window_placement(); });
    // A plan pass that is still running sees this at its next callback and stops; load_plans then
    // returns false and the refresh ends without building tables.
    terminating_ = true;
    QMainWindow::closeEvent(event);
}

void TFormRuzirizir::restore_window_placement()
{
    // Placed before the window is first shown: the window manager frames it where it was
    // stored (a frame position given to a window already on show places its client area there,
    // a title bar lower than the frame was, and the next start opened that much higher).
    bool placed = false;
    bool maximized = false;
    if (services_.registry && services_.registry->keyExists(kRegistryKey)) {
        RegStore& reg = *services_.registry;
        // A value that is missing reads as 0, which keeps the created placement.
        maximized = reg.readInt(kRegistryKey, QStringLiteral("Maximized"), 0) != 0;
        const int left = reg.readInt(kRegistryKey, QStringLiteral("Left"), 0);
        const int top = reg.readInt(kRegistryKey, QStringLiteral("Top"), 0);
        const int width = reg.readInt(kRegistryKey, QStringLiteral("Width"), 0);
        const int height = reg.readInt(kRegistryKey, QStringLiteral("Height"), 0);
        if (left >= 2 && top >= 2 && width >= 2 && height >= 2) {
            // Resized before the screen test because Qt raises the size to the window's minimum: a
            // stored width of 500 becomes 880, and the test has to use what will really be shown.
            // If the place fails the test, the size is still kept for centring.
            resize(width, height);
            // Stored on a screen there is no longer (or a larger one): centred as a new window.
            placed = OnOneScreen(QRect(QPoint(left, top), size().grownBy(FrameAllowance(this))));
            if (placed)
                move(left, top);
        }
    }
    if (!placed)
        PlaceCentred(this);
    // The normal bounds above come back when the window is restored from maximized.
    if (maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

// A maximized window writes only the flag, so the normal bounds saved earlier remain for the day
// it is restored.
void TFormRuzirizir::save_window_placement()
{
    if (!services_.registry)
        return;
    RegStore& reg = *services_.registry;
    const bool maximized = isMaximized();
    reg.writeInt(kRegistryKey, QStringLiteral("Maximized"), maximized ? 1 : 0);
    if (maximized)
        return;
    // pos() is the frame's corner while width() and height() leave the frame out. These are the
    // same measures that move() and resize() take in restore_window_placement, so the window does
    // not drift from start to start.
    reg.writeInt(kRegistryKey, QStringLiteral("Left"), pos().x());
    reg.writeInt(kRegistryKey, QStringLiteral("Top"), pos().y());
    reg.writeInt(kRegistryKey, QStringLiteral("Width"), width());
    reg.writeInt(kRegistryKey, QStringLiteral("Height"), height());
}

void TFormRuzirizir::PageControl1Change() { PanelSelection->setVisible(PageControl1->currentIndex() == 1); }

void TFormRuzirizir::sb_helpClick()
{
    HideFilterDropDowns();
    TFormHelp help(this);   // a fresh window for every press
    help.exec();
}

void TFormRuzirizir::sb_select_apClick()
{
    HideFilterDropDowns();
    TFormSelectAP dialog(this);
    // Items are copied in order, so an index in the dialog's list is the same index in the box,
    // and choice can be used for both without a search by name.
    for (int i = 0; i < cb_assort->count(); ++i) {
        dialog.ListBox1->addItem(cb_assort->itemText(i));
        dialog.ListBox1->item(i)->setData(Qt::UserRole + 1, cb_assort->itemData(i));
    }
    dialog.choice = cb_assort->currentIndex();
    // Picking the plan that is already current counts as no change and spares a rebuild of the
    // stock table.
    if (dialog.exec() != QDialog::Accepted || dialog.choice == cb_assort->currentIndex())
        return;
    cb_assort->setCurrentIndex(dialog.choice);
    cb_assortClick();
}

void TFormRuzirizir::sb_findClick()
{
    PageControl1->setCurrentIndex(0);
    PanelSelection->setVisible(PageControl1->currentIndex() == 1);
    if (!FormSearch)
        FormSearch = new TFormSearch(this);   // the program makes it at start; a window alone makes its own
    FormSearch->grid = sg_defect;
    // Rebuilt for each search, since a sort or refresh moves plans to other rows. Each name is
    // stored with its grid row, and the blank row of an empty table is left out.
    FormSearch->plan_rows.clear();
    for (int r = 1; r < sg_defect->row_count(); ++r) {
        const QString name = sg_defect->cell(DefectPlan, r);
        if (!name.isEmpty())
            FormSearch->plan_rows.emplace_back(name, r);
    }
    FormSearch->exec();
    sg_defect->setFocus();
}

void TFormRuzirizir::sb_settingsClick()
{
    HideFilterDropDowns();
    // A new dialog for every opening: nothing of a cancelled one survives.
    auto dialog = std::make_unique<TFormSettings>(this);
    FormSettings = dialog.get();
    dialog->database = services_.database;
    dialog->registry = services_.registry;
    dialog->apply_theme = [this](int theme) { ApplyColorTheme(theme); };
    dialog->message_box = services_.message_box;
    // The dialog works on a copy of the settings, which is taken back only after it was accepted;
    // a cancel returns before that.
    dialog->settings = settings;
    if (dialog->run() != QDialog::Accepted)
        return;
    settings = dialog->settings;
    dialog.reset();
    // The contract lists come first, because build_defect_table reads their ticks to decide which
    // contracts count.
    fill_contract_lists();
    build_defect_table();
    cb_assortClick();
}

void TFormRuzirizir::sb_new_versionClick()
{
    AppUpdater* updater = AppUpdater::instance();
    if (!updater)
        return;
    // Both callbacks are in place before the download starts, so its beginning is not missed. They
    // capture this window, and the destructor clears them.
    updater->before_download = [this] { NarrowPlanBoxForDownload(); };
    updater->after_download = [this] { WidenPlanBoxAfterDownload(); };
    updater->download_update();
}

// Makes room for the progress bar by lowering the plan box's greatest width by the bar's 150
// pixels, but not below its least width of 305: a box of 600 goes to 450, one of 400 to 305.
void TFormRuzirizir::NarrowPlanBoxForDownload()
{
    cb_assort->setMaximumWidth(std::max(cb_assort->minimumWidth(), cb_assort->width() - ProgressBarDownload->width()));
    update();
}

void TFormRuzirizir::WidenPlanBoxAfterDownload()
{
    // The same limit that build_controls sets; the two have to be changed together.
    cb_assort->setMaximumWidth(600);
    update();
}

} // namespace kel::shortage
