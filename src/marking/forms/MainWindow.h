#pragma once
// The main window of KelShowDataMatrix: the departments of the node, the stock parties of the
// chosen department that carry marking codes, the codes of the chosen party and the DataMatrix
// symbol of the chosen code.
//   kel::marking::TFormKelShowDataMatrix w(kel::marking::MarkingEnvironment::system(registry));
//   w.show();   // the first show reads the settings and, 10 ms later, opens the database
#include "marking/forms/CodeEntry.h"
#include "marking/core/DataMatrixSymbol.h"
#include "marking/core/StockList.h"
#include "marking/core/TagList.h"

#include "fb/Value.h"

#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <utility>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTableWidget;
class QKeyEvent;
class QTimer;
class QToolButton;

namespace kel {
class RegStore;
}

namespace kel::marking {

class DataSet;
class MainConnection;
class PictureBox;

extern const QString kVersionText;   // "2.4"

// The stock grid keeps the party's marked-goods flag in column 0 under this role.
inline constexpr int kHasTagsRole = Qt::UserRole + 1;

// What the window asks of the machine; tests put their own in.
struct MarkingEnvironment {
    QString program_dir;                 // the folder of the program file
    RegStore* registry = nullptr;        // the program's store (HKEY_CURRENT_USER stand-in)
    // A modal message box owned by owner, titled "KelShowDataMatrix".
    std::function<void(QWidget* owner, QMessageBox::Icon icon, const QString& text)> show_message;
    std::function<void()> terminate_application;
    // The first open back-office marking-code window; the scan bus lookup when not set.
    std::function<TagsWindow()> find_tags_window;
    QString scan_bus_folder;             // the scan bus folder; the system's when empty
    // A Yes/No question with the warning icon, owned by owner, titled "KelShowDataMatrix".
    std::function<bool(QWidget* owner, const QString& text)> ask_yes_no;

    static MarkingEnvironment system(RegStore& registry);
};

class TFormKelShowDataMatrix : public QWidget {
    Q_OBJECT
public:
    explicit TFormKelShowDataMatrix(MarkingEnvironment environment, QWidget* parent = nullptr);
    ~TFormKelShowDataMatrix() override;

    // Settings (read on the first show).
    QString program_dir;
    QString ini_file_name;
    QString db_path;
    int pos_id = 0;
    int dep_id = 0;
    quint16 prefix_key = 0;
    StateNames state_names;

    // The database (created 10 ms after the first show).
    std::unique_ptr<MainConnection> connection;
    int node_id = 0;
    int sysverno = 0;

    // Stock parties and codes.
    StockRows stock_rows;
    int clicked_col = 0;
    std::set<QString> sgtin_buffer;
    std::shared_ptr<zint_symbol> symbol;   // shared with the enlarged view while it shows it

    // Tool panel.
    QWidget* PanelTools = nullptr;
    QToolButton* sb_refresh = nullptr;
    QComboBox* ComboBoxDepartment = nullptr;
    QToolButton* sb_new_version = nullptr;
    QCheckBox* cb_hide_sold = nullptr;
    QLabel* st_download = nullptr;
    QProgressBar* ProgressBarDownload = nullptr;
    QLabel* l_sgtin_count = nullptr;
    QPushButton* sb_clear_buffer = nullptr;
    QToolButton* sb_exit = nullptr;
    // Symbol and code list.
    QWidget* Panel1 = nullptr;
    QFrame* PanelDataMatrix = nullptr;
    PictureBox* ImageDataMatrix = nullptr;
    QListWidget* CheckListBoxSGTIN = nullptr;
    QStatusBar* sb_sgtin_count = nullptr;
    QComboBox* cb_mode = nullptr;
    // Stock grid and filter.
    QSplitter* Splitter1 = nullptr;
    QTableWidget* sg = nullptr;
    QLineEdit* e_filter = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QTimer* TimerAfterShow = nullptr;
    QTimer* TimerFilter = nullptr;
    // Menus.
    QMenu* pu_datamatrix = nullptr;
    QAction* pu_copy = nullptr;
    QAction* pu_print_one = nullptr;
    QAction* pu_print_checked = nullptr;
    QAction* pu_print_unchecked = nullptr;
    QAction* pu_print_settings = nullptr;
    QMenu* pu_sgtin = nullptr;
    QAction* pu_sgtin_as_kiz_copy = nullptr;
    QAction* pu_sgtin_copy = nullptr;
    QAction* pu_sgtin_rebind = nullptr;
    QAction* pu_insert_in_bill = nullptr;
    QAction* pu_insert_in_bill_several = nullptr;
    QAction* pu_sgtin_select_all = nullptr;
    QAction* pu_sgtin_hide_selled = nullptr;
    QAction* pu_sgtin_hide_checked = nullptr;
    QMenu* pu_stock = nullptr;
    QAction* pu_stock_copy = nullptr;
    QAction* pu_stock_history = nullptr;

    // Start and settings.
    bool LoadSettings();
    void sb_exitClick();
    void sb_new_versionClick();
    // Database.
    void TimerAfterShowTimer();
    bool connect();   // the connection check every database action runs first; shows its failure
    DataSet& OpenQuery(const QString& sql, const fb::Params& params = {});
    // Stock grid. Rows are counted as the grid shows them: row 0 is the header.
    void sb_refreshClick();
    void ComboBoxDepartmentChange();
    void e_filterChange();
    void TimerFilterTimer();
    void ShowStockRow(int row);
    void pu_stockPopup();
    void pu_stock_copyClick();
    int sgRow() const;
    int sgRowCount() const;
    QString sgCell(int column, int row) const;
    // Code list.
    void sgSelectCell(int row);
    QString get_sgtin(int index) const;
    void CheckListBoxSGTINClickCheck(QListWidgetItem* item);
    void cb_hide_soldClick();
    void pu_sgtinPopup();
    void pu_sgtin_as_kiz_copyClick();
    void pu_sgtin_copyClick();
    void pu_sgtin_select_allClick();
    void pu_sgtin_hide_checkedClick();
    void pu_sgtin_hide_selledClick();
    // Code entry into the register and the back office (CodeEntry.cpp). The menu items
    // "Вставить в чек" and "Вставить в чек несколько" are connected there.
    bool insert_failed = false;
    TagsWindow FindTagsWindow();
    void InsertInBill();
    void pu_insert_in_billClick();
    void CheckListBoxSGTINDblClick();
    void pu_insert_in_bill_severalClick();
    int AskKizCount(int n);
    void SaveScanDelay();
    const MarkingEnvironment& environment() const { return env_; }
    // Symbol.
    void CheckListBoxSGTINClick();
    void PanelDataMatrixResize();
    void PanelDataMatrixClick();
    void pu_datamatrixPopup();
    void pu_copyClick();
    // Labels of the selected, the checked or the unchecked codes; the label offsets window.
    void pu_printClick(QAction* sender);
    void pu_print_settingsClick();
    // Keyboard commands, the manual code lookup, the marking-flag switch and the re-binding
    // window (MainWindowKeys.cpp).
    bool skip_key_press = false;   // raised by the manual entry; lowered by the next character
    void FormKeyDown(QKeyEvent* event);
    void FormKeyPress(QKeyEvent* event);
    void FindScannedCode(const QString& code, bool keep_filter);
    void SwitchMarkingFlag();
    void pu_sgtin_rebindClick();
    void RefreshAndFindCode(const QString& sgtin);
    // The scanned-code buffer window and the party history (MainWindowBuffer.cpp).
    void l_sgtin_countClick();
    void sb_clear_bufferClick();
    void pu_stock_historyClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void message(QMessageBox::Icon icon, const QString& text);
    void fit_department_box();
    static constexpr int kDepartmentBoxWidth = 300;
    static constexpr int kDepartmentBoxMaxWidth = 560;
    void showFailure(const QString& sentence, const std::exception* error);
    void setSgRowCount(int count);
    void setSgCurrentRow(int row);
    void sgMouseDown(const QPoint& pos);
    void CheckListBoxSGTINMouseDown(const QPoint& pos);
    void removeCodeLines(const std::function<bool(QListWidgetItem*)>& remove);
    void layoutToolPanel();
    void showStatusText();
    void selectLine(int index);

    void connectCodeEntry();
    bool askYesNo(const QString& text);
    void connectKeyCommands();
    void connectBufferWindow();

    MarkingEnvironment env_;
    HeldKeyWatch* esc_watch_ = nullptr;   // Esc held ends a run of codes
    bool shown_once_ = false;
    bool select_detached_ = false;   // the grid's selection event is off while it is refilled
    bool list_loading_ = false;      // tick changes made by the program are no clicks
};

extern TFormKelShowDataMatrix* FormKelShowDataMatrix;

// A select on the main window's dataset, for the main window and the side windows.
DataSet& OpenQuery(const QString& sql, const fb::Params& params = {});

} // namespace kel::marking
