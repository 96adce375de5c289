#pragma once
// The main window of ruzirizir: the tool bar with the report period and the plan choice, the
// shortage-percent page and the day-by-day stock page, the status bar. It owns the report
// data for the whole run; the refresh loads it from the database, the period and the filters
// recompute from memory.
//   TFormRuzirizir w(services);  w.show();   // the first show starts the start-up and the first refresh
#include "shortage/app/report/ColorGradient.h"
#include "shortage/app/report/DefectTable.h"
#include "shortage/app/report/ReferenceLists.h"
#include "shortage/app/report/ReportData.h"
#include "shortage/app/report/ReportPeriod.h"
#include "shortage/app/report/ShortageSettings.h"
#include "shortage/app/report/StockDragSelection.h"
#include "shortage/app/report/StockTable.h"

#include <QMainWindow>
#include <QMessageBox>

#include <functional>
#include <set>

class QCheckBox;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QListWidget;
class QProgressBar;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolButton;

namespace kel {
class RegStore;
}

namespace kel::deskdb {
class FirebirdDatabase;
}

namespace kel::shortage {

class CheckListBox;
using deskdb::FirebirdDatabase;
class StringGrid;
class TFormSelectPeriod;

// What the window needs from the program; tests put their own in.
struct RuzirizirServices {
    FirebirdDatabase* database = nullptr;   // the program's one database object
    RegStore* registry = nullptr;           // the program's settings store
    QString program_dir;                    // where keldb.ini sits
    Clock clock = system_clock();
    std::function<void(QWidget* owner, const QString& title, const QString& text, QMessageBox::Icon icon)> message_box;
    // A message with details under its "Показать подробности..." button (a program's own words).
    std::function<void(QWidget* owner, const QString& title, const QString& text, const QString& details,
                       QMessageBox::Icon icon)>
        detailed_message_box;
    // The period dialog; true when the user chose another period (from and to then hold it).
    std::function<bool(const QDate& report_date, QDateTime& from, QDateTime& to)> select_period;
    // The keyboard's modifier keys at this moment (the Ctrl of the shortcuts).
    std::function<Qt::KeyboardModifiers()> keyboard_modifiers;
};

class TFormRuzirizir : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kVersion = "3.0";
    static QString title() { return QStringLiteral("Дефектура по РН"); }

    explicit TFormRuzirizir(RuzirizirServices services, QWidget* parent = nullptr);
    ~TFormRuzirizir() override;

    // Start-up, refresh and period.
    void TimerAfterShowTimer();
    void startup_setup();
    void sb_refreshClick();
    void connect_database();
    void reset_report_dates();
    void set_period(const QDateTime& from, const QDateTime& to);
    void l_periodClick();
    void apply_period();

    // Reference lists and plans.
    void load_node_info();
    void load_med_kinds();
    void load_trade_kinds();
    void e_filter_trade_kindsChange();
    void cb_trade_kinds_base_onlyClick();
    void show_trade_kind_choice();
    void fill_contract_lists();
    void load_price_list_counts();
    bool load_plans();                      // false when the program is closing
    std::vector<PlanItem> plan_items() const;

    // Tables and layout.
    void build_defect_table();
    void copy_defect_contracts();
    void sort_defect();
    void cb_assortClick();
    void auto_fit_columns(StringGrid* grid);
    void fit_defect_splitter();
    void layout_stock_columns(bool full);
    int group_title_width() const;          // the least width that shows "Группа аналогов" whole
    int stock_title_width(int column, int least) const;   // the least width that shows a title whole
    static constexpr int kSortArrowWidth = 15;
    void update_contracts_filter(bool immediate);
    void HideFilterDropDowns();
    void ApplyColorTheme(int theme);
    void BuildDefectColorRanges();
    void OpenPlanStock();

    // The stock page: filters, marks and the clipboard.
    StockFilterState stock_filter_state() const;
    void update_selection_count();
    void toggle_row_selection(int row);
    bool stock_row_marked(int row) const;
    void sb_selection_filterClick();
    void sb_selection_copyClick();
    void sb_selection_select_from_bufferClick();
    void sb_selection_clearClick();
    void show_selected_only();
    void copy_grid_to_clipboard(const StringGrid* grid);
    QString stock_row_text(int row) const;
    std::set<QString> codes_from_clipboard();
    void pu_stock_copyClick();
    void pu_defect_copyClick();
    void pu_stock_copy_codesClick();
    void pu_stock_copy_codes_selectedClick();
    void set_stock_filter_text(const QString& text);
    void pu_stock_filter_by_codeClick();
    void pu_stock_filter_by_med_nameClick();
    void e_filter_stockChange();
    void sb_filter_med_kindsClick();
    void sb_filter_trade_kindsClick();
    void sb_filter_contractsClick();
    void UpdateMedKindsCaption();
    void set_all_checked(CheckListBox* list, int how);   // 1 check, 0 uncheck, -1 invert
    void pu_trade_kinds_set(int how);
    void pu_contracts_check_currentClick();
    void pu_contractsPopup();
    void sb_clear_filtersClick();
    void pu_stock_filter_by_codesClick();
    void ClearCodeFilter(bool rebuild);
    void pu_stock_column_commandClick();
    void sb_fit_col_nameClick() { layout_stock_columns(false); }
    void pu_defect_contracts_set(bool check);
    void sb_select_apClick();
    void sb_findClick();
    void sb_helpClick();
    void sb_settingsClick();
    // The window's own key handling, ahead of the focused control; true when the key is used.
    bool FormKeyDown(QKeyEvent* event);
    void FormResize();
    const std::vector<StockRowRef>& stock_rows() const { return stock_rows_; }

    // Window life. The placement is restored by the constructor, before the first show.
    void restore_window_placement();
    void save_window_placement();
    void sb_exitClick() { close(); }
    void PageControl1Change();
    void sb_new_versionClick();
    void NarrowPlanBoxForDownload();
    void WidenPlanBoxAfterDownload();
    // Writes the page on show to the Desktop as a spreadsheet and shows its folder.
    void sb_export_to_excelClick();

    QString status_text() const;
    void set_status_text(const QString& text);
    bool terminating() const { return terminating_; }
    // Shows a failure the way the application's own error display does.
    void show_exception(const std::exception* e);

    // Column numbers of the defect grid (DefectColumn) and of the stock grid.
    using enum StockColumn;

    // Controls.
    QWidget* PanelTools = nullptr;
    QToolButton* sb_refresh = nullptr;
    QToolButton* sb_export_to_excel = nullptr;
    QLabel* l_period_title = nullptr;
    QLabel* l_period = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cb_assort = nullptr;
    QToolButton* sb_select_ap = nullptr;
    QLabel* st_download = nullptr;
    QProgressBar* ProgressBarDownload = nullptr;
    QToolButton* sb_new_version = nullptr;
    QToolButton* sb_find = nullptr;
    QToolButton* sb_settings = nullptr;
    QToolButton* sb_help = nullptr;
    QToolButton* sb_exit = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet_ReportDefect = nullptr;
    QWidget* TabSheet_ReportStock = nullptr;
    StringGrid* sg_defect = nullptr;
    CheckListBox* cb_defect_contracts = nullptr;
    StringGrid* sg_stock = nullptr;
    QComboBox* cb_filter_absence = nullptr;
    QComboBox* cb_filter_defect = nullptr;
    QWidget* Panel1 = nullptr;
    QWidget* PanelStockFilter = nullptr;
    QToolButton* sb_filter_assort = nullptr;
    QToolButton* sb_filter_new = nullptr;
    QToolButton* sb_filter_stop = nullptr;
    QToolButton* sb_filter_contract = nullptr;
    QToolButton* sb_filter_empty = nullptr;
    QComboBox* cb_filter_availability = nullptr;
    QComboBox* cb_filter_in_stock = nullptr;
    QToolButton* sb_clear_filters = nullptr;
    QToolButton* sb_fit_col_name = nullptr;
    QToolButton* sb_filter_med_kinds = nullptr;
    QToolButton* sb_filter_trade_kinds = nullptr;
    QToolButton* sb_filter_contracts = nullptr;
    QLineEdit* e_filter_stock = nullptr;
    CheckListBox* cb_filter_med_kinds = nullptr;
    QFrame* PanelTradeKinds = nullptr;
    QLineEdit* e_filter_trade_kinds = nullptr;
    QCheckBox* cb_trade_kinds_base_only = nullptr;
    CheckListBox* cb_filter_trade_kinds = nullptr;
    CheckListBox* cb_filter_contracts = nullptr;
    QLabel* StatusBar1 = nullptr;
    QProgressBar* ProgressBarLoad = nullptr;
    QWidget* PanelSelection = nullptr;
    QLabel* l_selected_count = nullptr;
    QToolButton* sb_selection_copy = nullptr;
    QToolButton* sb_selection_select_from_buffer = nullptr;
    QToolButton* sb_selection_filter = nullptr;
    QToolButton* sb_selection_clear = nullptr;
    QTimer* TimerAfterShow = nullptr;
    QTimer* TimerFilterStock = nullptr;
    QMenu* pu_stock = nullptr;
    QMenu* pu_defect = nullptr;
    QAction* pu_stock_copy = nullptr;
    QAction* pu_stock_copy_table = nullptr;
    QAction* pu_stock_copy_codes = nullptr;
    QAction* pu_stock_copy_codes_selected = nullptr;
    QAction* pu_stock_trade_kind = nullptr;
    QAction* pu_stock_contract = nullptr;
    QAction* pu_stock_min_max = nullptr;
    QAction* pu_stock_filter_by_code = nullptr;
    QAction* pu_stock_filter_by_med_name = nullptr;
    QAction* pu_stock_filter_by_codes = nullptr;
    QAction* pu_stock_filter_clear_codes = nullptr;
    QAction* pu_defect_copy = nullptr;
    QAction* pu_defect_copy_table = nullptr;
    QMenu* pu_med_kinds = nullptr;
    QMenu* pu_trade_kinds = nullptr;
    QMenu* pu_contracts = nullptr;
    QMenu* pu_defect_contracts = nullptr;
    QAction* pu_contracts_check_current = nullptr;

    // Report state.
    ReportPeriod period;
    SettingsData settings;
    ReportData data;
    int color_theme = 0;
    int defect_sort_column = DefectPlan;
    bool defect_sort_forward = true;
    int stock_sort_column = StockGroupName;
    bool stock_sort_forward = true;
    bool shown_once = false;
    // True only while the tables hold a refresh that ran to its end: the export writes nothing else.
    bool report_complete = false;
    ColorGradient gradient;
    DefectColorRanges defect_ranges;
    int selected_count = 0;
    int last_clicked_column = 0;
    std::set<QString> code_filter;
    int selection_filter_tag = 0;   // 1 only around the rebuild that shows the marked rows alone
    StockDragSelection drag{[this](int row) { return stock_row_marked(row); }, [this](int row) { toggle_row_selection(row); }};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build_controls();
    void build_stock_page();
    void connect_stock_page();
    void paint_stock_header(QPainter* painter, const QRect& rect, int column) const;
    void paint_defect_header(QPainter* painter, const QRect& rect, int column) const;
    void report_unknown_status(QChar status);
    bool stock_grid_mouse(QEvent* event);
    void place_selection_panel();
    void open_drop_down_list(CheckListBox* list, QToolButton* button);
    void message(const QString& text, QMessageBox::Icon icon = QMessageBox::Critical);
    void message(const QString& text, const QString& details, QMessageBox::Icon icon);
    // Runs an event handler; a failure goes to the error display instead of the event loop.
    void guarded(const std::function<void()>& handler);
    FirebirdDatabase& db();

    RuzirizirServices services_;
    QSplitter* defect_splitter_ = nullptr;
    bool defect_fit_queued_ = false;
    bool terminating_ = false;
    std::vector<StockRowRef> stock_rows_;
    PlanNames stock_plan_names_;
    bool stock_columns_fitted_ = false;
    bool unknown_status_reported_ = false;
};

} // namespace kel::shortage
