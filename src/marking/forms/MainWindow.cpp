/*
 * Runs the main window: a department's stock in a grid, the codes of the current stock row in a
 * list, and the DataMatrix symbol of the current code. After the first show a timer connects to
 * the database and fills the departments; from there each step calls the next directly, from
 * sb_refreshClick reading stock_rows, through TimerFilterTimer filling the grid and sgSelectCell
 * loading the codes, to CheckListBoxSGTINClick drawing the symbol. The flags select_detached_ and
 * list_loading_ mute the widgets' signals while code fills them, so a chain runs once. Ticked
 * codes live in sgtin_buffer and outlast a change of row. The sg helpers count rows from 1, with 0
 * for no row.
 */
#include "marking/forms/MainWindow.h"

#include "marking/forms/FormPrinterSettings.h"
#include "marking/forms/LabelPrinting.h"
#include "marking/core/MainConnection.h"
#include "marking/core/MarkingCode.h"
#include "marking/core/MarkingSettings.h"
#include "marking/forms/MarkingStringGrid.h"
#include "marking/forms/PictureBox.h"
#include "marking/forms/SymbolView.h"

#include "fb/Error.h"
#include "fb/ErrorText.h"
#include "placement/WindowPlacement.h"
#include "registry/RegStore.h"
#include "update/Updater.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QSizeGrip>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kel::marking {

const QString kVersionText = QStringLiteral("2.4");
// The free OpenQuery reaches the database through this pointer. The constructor does not set it,
// but the destructor clears it.
TFormKelShowDataMatrix* FormKelShowDataMatrix = nullptr;

namespace {

// The entry's DEP_ID in the department list.
constexpr int kDepIdRole = Qt::UserRole;

// The order must match the cells array in TimerFilterTimer. Column 1 is also the key by which
// sgSelectCell finds the row in stock_rows, and the header of column 2 is rewritten with the
// number of rows shown.
const QString kSgHeaders[9] = {
    QStringLiteral("Код"),       QStringLiteral("Штрих-код"), QStringLiteral("Наименование товара"),
    QStringLiteral("Кол-во"),    QStringLiteral("Цена"),      QStringLiteral("Серия"),
    QStringLiteral("Накладная"), QStringLiteral("Дата"),      QStringLiteral("Поставщик")};
const int kSgWidths[9] = {81, 103, 471, 70, 70, 118, 122, 88, 411};

// Rows of goods not flagged as marked are drawn over: red text 6 pixels from the cell's left
// edge and at its top, also when the row is selected.
class UnflaggedRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // TimerFilterTimer sets a foreground colour only on rows whose has_tags is false, so the
        // mere presence of that role marks a row for the red drawing; other cells take the
        // standard path.
        if (!index.data(Qt::ForegroundRole).isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem cell(option);
        initStyleOption(&cell, index);
        const QString text = cell.text;
        // With the text taken out, the style still draws the background, the selection and the
        // focus, and the text is then drawn by hand on top. Left in, it would appear twice, once
        // in the selection's own colour.
        cell.text.clear();
        const QWidget* widget = option.widget;
        (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
        // The view passes the same painter on to the next cells, so the red pen and the font must
        // not stay on it.
        painter->save();
        painter->setPen(QColor(Qt::red));
        painter->setFont(cell.font);
        painter->drawText(cell.rect.adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        painter->restore();
    }
};

// The database error is tested first because its own message carries more than what(); other
// exceptions give their what() text, read as UTF-8.
QString failureMessage(const std::exception& e)
{
    if (const auto* fe = dynamic_cast<const fb::Error*>(&e))
        return fb::errorMessage(*fe);   // what failed, then the server's text
    return QString::fromUtf8(e.what());
}

} // namespace

MarkingEnvironment MarkingEnvironment::system(RegStore& registry)
{
    MarkingEnvironment env;
    env.program_dir = QCoreApplication::applicationDirPath();
    // Only the address is kept, so the registry object must outlive the window, which uses it up
    // to closeEvent.
    env.registry = &registry;
    // exec() runs a nested event loop: the caller waits for the answer while timers and repaints
    // go on. Code that shows a message must therefore leave its flags and widgets in order first.
    env.show_message = [](QWidget* owner, QMessageBox::Icon icon, const QString& text) {
        QMessageBox box(icon, kProgramName, text, QMessageBox::Ok, owner);
        box.exec();
    };
    // The application's terminate request ends the loop without closing the window: its close
    // handler does not run and nothing is saved (Qt 6's quit() would close every window first).
    env.terminate_application = [] { QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection); };
    // Windows of other programs are found on the scan bus.
    env.find_tags_window = [] { return ScanBusTargets().FindTagsWindow(); };
    // Whatever closes the box other than the Yes button counts as no.
    env.ask_yes_no = [](QWidget* owner, const QString& text) {
        QMessageBox box(QMessageBox::Warning, kProgramName, text, QMessageBox::Yes | QMessageBox::No, owner);
        return box.exec() == QMessageBox::Yes;
    };
    return env;
}

DataSet& OpenQuery(const QString& sql, const fb::Params& params)
{
    // A query without a window fails with the same error as one without a connection, so callers
    // need only one kind of handling.
    if (!FormKelShowDataMatrix)
        throw fb::Error(QStringLiteral("Нет подключения к базе данных"));
    return FormKelShowDataMatrix->OpenQuery(sql, params);
}

TFormKelShowDataMatrix::TFormKelShowDataMatrix(MarkingEnvironment environment, QWidget* parent)
    : QWidget(parent), env_(std::move(environment))
{
    // Must come first: the widgets that the rest of the constructor moves, captions and hands to
    // the updater are created here.
    buildWindow();
    connectCodeEntry();
    connectKeyCommands();
    connectBufferWindow();

    // The self-update module shows its button where cb_hide_sold stands: the hooks move it.
    QString version = kVersionText;
    if (update::AppUpdater* updater = update::AppUpdater::instance()) {
        // The hooks are stored in the updater, which may outlive this window. A QPointer turns
        // null when the window is destroyed, and each hook tests it before touching a widget.
        QPointer<TFormKelShowDataMatrix> self(this);
        updater->after_button_shown = [self] {
            if (!self)
                return;
            // The button first takes the width of its current caption, then the check box goes 6
            // pixels to its right. A button at x 350 that becomes 180 wide puts the check box at
            // 350 + 180 + 6 = 536.
            self->sb_new_version->resize(self->sb_new_version->sizeHint().width(), self->sb_new_version->height());
            self->cb_hide_sold->move(self->sb_new_version->x() + self->sb_new_version->width() + 6,
                                     self->cb_hide_sold->y());
        };
        // The check box goes back to about the button's own place, 6 pixels in from its left edge.
        updater->after_install_started = [self] {
            if (self)
                self->cb_hide_sold->move(self->sb_new_version->x() + 6, self->cb_hide_sold->y());
        };
        updater->before_download = [self] {
            if (self)
                self->cb_hide_sold->hide();
        };
        updater->after_download = [self] {
            if (self)
                self->cb_hide_sold->show();
        };
        // The hooks are set before the check starts, so none of its calls can find them empty. The
        // version for the title is read from the updater only afterwards.
        updater->start_check(kVersionText, sb_new_version, ProgressBarDownload, st_download);
        version = updater->version;
    }
    setWindowTitle(QStringLiteral("KelShowDataMatrix v") + version
                   + QStringLiteral(" - Утилита для поиска КИЗов, отданных покупателю, но не пробитых по кассе"));
    // Built once and handed to LoadTagList each time codes are loaded.
    state_names = MakeStateNames();
    pu_print_settings->setText(PrintSettingsCaption());
    // The client library is linked into the program: there is no gds32.dll to provide.
}

TFormKelShowDataMatrix::~TFormKelShowDataMatrix()
{
    // Drops this window's hold on the symbol only; FormDataMatrix keeps its own after
    // PanelDataMatrixClick.
    symbol.reset();
    connection.reset();
    // The pointer is cleared only if it names this window, so destroying one window does not cut
    // off another that has taken its place.
    if (FormKelShowDataMatrix == this)
        FormKelShowDataMatrix = nullptr;
}

// Creates the widgets, layouts, timers and menus, and connects the signals last. The order
// matters: setChecked on cb_hide_sold, for example, would otherwise call cb_hide_soldClick and so
// sgSelectCell before the grid and the code list exist.
void TFormKelShowDataMatrix::buildWindow()
{
    setObjectName(QStringLiteral("FormKelShowDataMatrix"));
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(21);
    setFont(font);
    setMinimumSize(760, 440);
    resize(1007, 551);

    // Tool panel: placed by hand, as the update hooks move cb_hide_sold by pixels.
    PanelTools = new QWidget(this);
    PanelTools->setFixedHeight(41);
    // The filter catches the panel's resizes, on which layoutToolPanel places the controls that
    // hang on the right edge.
    PanelTools->installEventFilter(this);
    sb_refresh = new QToolButton(PanelTools);
    sb_refresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    sb_refresh->setToolTip(QStringLiteral("Обновить (F5)"));
    sb_refresh->setGeometry(2, 2, 37, 37);
    ComboBoxDepartment = new QComboBox(PanelTools);
    ComboBoxDepartment->setMaxVisibleItems(20);
    ComboBoxDepartment->setGeometry(44, 6, kDepartmentBoxWidth, 29);
    sb_new_version = new QToolButton(PanelTools);
    sb_new_version->setText(QStringLiteral("Обновить до ?.?"));
    // Shares x 350 with cb_hide_sold below, so the two must not be visible there together: the
    // button starts hidden, and the update hooks move the check box aside when it appears.
    sb_new_version->setGeometry(350, 4, 150, 33);
    sb_new_version->hide();
    cb_hide_sold = new QCheckBox(QStringLiteral("Скрыть проданные"), PanelTools);
    cb_hide_sold->setChecked(true);
    cb_hide_sold->setToolTip(QStringLiteral("Скрывать КИЗы в статусе \"продан полностью\" и \"заявлен на отгрузку\""));
    cb_hide_sold->setGeometry(350, 6, cb_hide_sold->sizeHint().width(), 29);
    st_download = new QLabel(QStringLiteral("Загрузка обновления..."), PanelTools);
    st_download->setGeometry(560, 8, 220, 25);
    st_download->hide();
    ProgressBarDownload = new QProgressBar(PanelTools);
    ProgressBarDownload->setGeometry(560, 30, 220, 8);
    ProgressBarDownload->setTextVisible(false);
    ProgressBarDownload->hide();
    l_sgtin_count = new QLabel(QStringLiteral("0"), PanelTools);
    l_sgtin_count->setCursor(Qt::PointingHandCursor);
    l_sgtin_count->setToolTip(QStringLiteral("Открыть буфер отсканированных SGTIN"));
    l_sgtin_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sb_clear_buffer = new QPushButton(QStringLiteral("Очистить буфер SGTIN"), PanelTools);
    sb_exit = new QToolButton(PanelTools);
    sb_exit->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

    // Symbol and code list.
    Panel1 = new QWidget(this);
    PanelDataMatrix = new QFrame(Panel1);
    PanelDataMatrix->setMinimumSize(254, 254);
    PanelDataMatrix->setFixedWidth(254);
    PanelDataMatrix->setCursor(Qt::PointingHandCursor);
    // Lets a click on the frame around the picture act like a click on the picture itself.
    PanelDataMatrix->installEventFilter(this);
    ImageDataMatrix = new PictureBox(PanelDataMatrix);
    ImageDataMatrix->setObjectName(QStringLiteral("ImageDataMatrix"));
    ImageDataMatrix->setGeometry(12, 12, 230, 230);
    ImageDataMatrix->setContextMenuPolicy(Qt::CustomContextMenu);
    CheckListBoxSGTIN = new QListWidget(Panel1);
    QFont mono(QStringLiteral("Courier New"));
    // Where Courier New is missing, the hint makes Qt choose another fixed-width font, which keeps
    // the codes aligned.
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(16);
    CheckListBoxSGTIN->setFont(mono);
    CheckListBoxSGTIN->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list measures its widest line itself, so its horizontal scroll range needs no upkeep.
    CheckListBoxSGTIN->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sb_sgtin_count = new QStatusBar(Panel1);
    sb_sgtin_count->setSizeGripEnabled(false);
    cb_mode = new QComboBox(Panel1);
    cb_mode->addItems({QStringLiteral("Касса"), QStringLiteral("Склад")});
    cb_mode->setCurrentIndex(0);
    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(0, 0, 0, 0);
    strip->addWidget(sb_sgtin_count, 1);
    strip->addWidget(cb_mode);
    auto* codes = new QVBoxLayout;
    codes->setContentsMargins(0, 0, 0, 0);
    codes->addWidget(CheckListBoxSGTIN, 1);
    codes->addLayout(strip);
    auto* upper = new QHBoxLayout(Panel1);
    upper->setContentsMargins(0, 0, 0, 0);
    upper->addWidget(PanelDataMatrix);
    upper->addLayout(codes, 1);

    // Stock grid.
    sg = new QTableWidget(1, 9);
    SetUpStringGrid(sg, QStringLiteral("Times New Roman"), 16, kSgHeaders, kSgWidths);
    // setItemDelegate does not take ownership; the grid as parent is what deletes the delegate.
    sg->setItemDelegate(new UnflaggedRowDelegate(sg));

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->addWidget(Panel1);
    Splitter1->addWidget(sg);
    Splitter1->setChildrenCollapsible(false);
    sg->setMinimumHeight(50);
    // Only the grid has a stretch factor, so it takes the extra height when the window grows,
    // while the symbol and the code list keep theirs.
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({275, 200});

    e_filter = new QLineEdit(this);
    e_filter->installEventFilter(this);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->installEventFilter(this);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(PanelTools);
    main->addWidget(Splitter1, 1);
    main->addWidget(e_filter);
    main->addWidget(StatusBar1);
    setTabOrder(e_filter, sg);

    TimerAfterShow = new QTimer(this);
    // The short delay lets showEvent return and the window appear before the connection and the
    // first queries block the event loop.
    TimerAfterShow->setInterval(10);
    TimerAfterShow->setSingleShot(true);
    TimerFilter = new QTimer(this);
    // The filter runs once typing has paused for 200 ms, not on each letter, because a run refills
    // the grid and loads the codes again.
    TimerFilter->setInterval(200);
    TimerFilter->setSingleShot(true);

    // Menus.
    pu_datamatrix = new QMenu(this);
    pu_copy = pu_datamatrix->addAction(QStringLiteral("Копировать DataMatrix"));
    pu_datamatrix->addSeparator();
    pu_print_one = pu_datamatrix->addAction(QStringLiteral("Печать DataMatrix для одной строки"));
    pu_print_checked = pu_datamatrix->addAction(QStringLiteral("Печать DataMatrix для строк, помеченных галочками"));
    pu_print_unchecked =
        pu_datamatrix->addAction(QStringLiteral("Печать DataMatrix для строк, не помеченных галочками"));
    pu_datamatrix->addSeparator();
    pu_print_settings = pu_datamatrix->addAction(QString());

    pu_sgtin = new QMenu(this);
    pu_sgtin_as_kiz_copy = pu_sgtin->addAction(QStringLiteral("Копировать КИЗ"));
    pu_sgtin_copy = pu_sgtin->addAction(QStringLiteral("Копировать SGTIN"));
    pu_sgtin->addSeparator();
    pu_sgtin_rebind = pu_sgtin->addAction(QStringLiteral("Перепривязать КИЗ"));
    pu_sgtin->addSeparator();
    pu_insert_in_bill = pu_sgtin->addAction(QStringLiteral("Вставить в чек"));
    pu_insert_in_bill->setShortcut(QKeySequence(Qt::Key_Return));
    pu_insert_in_bill->setShortcutVisibleInContextMenu(true);
    pu_insert_in_bill_several = pu_sgtin->addAction(QStringLiteral("Вставить в чек несколько"));
    pu_insert_in_bill_several->setShortcut(QKeySequence(Qt::Key_F12));
    pu_insert_in_bill_several->setShortcutVisibleInContextMenu(true);
    // Keys are the keyboard commands' business; the shortcuts are only shown in the menu.
    pu_insert_in_bill->setShortcutContext(Qt::WidgetShortcut);
    pu_insert_in_bill_several->setShortcutContext(Qt::WidgetShortcut);
    pu_sgtin->addSeparator();
    pu_sgtin_select_all = pu_sgtin->addAction(QStringLiteral("Пометить все SGTIN"));
    pu_sgtin->addSeparator();
    pu_sgtin_hide_selled = pu_sgtin->addAction(QStringLiteral("Скрыть SGTIN со статусом \"Продан\""));
    pu_sgtin_hide_checked = pu_sgtin->addAction(QStringLiteral("Скрыть помеченные SGTIN"));

    pu_stock = new QMenu(this);
    pu_stock_copy = pu_stock->addAction(QStringLiteral("Копировать"));
    pu_stock->addSeparator();
    pu_stock_history = pu_stock->addAction(QStringLiteral("История"));

    // Events.
    QObject::connect(sb_refresh, &QToolButton::clicked, this, &TFormKelShowDataMatrix::sb_refreshClick);
    // activated comes only from the user's choice, also when the same department is chosen again,
    // and not from setCurrentIndex. TimerAfterShowTimer can therefore preselect a department
    // without starting a load of its own.
    QObject::connect(ComboBoxDepartment, &QComboBox::activated, this,
                     &TFormKelShowDataMatrix::ComboBoxDepartmentChange);
    QObject::connect(sb_new_version, &QToolButton::clicked, this, &TFormKelShowDataMatrix::sb_new_versionClick);
    QObject::connect(sb_exit, &QToolButton::clicked, this, &TFormKelShowDataMatrix::sb_exitClick);
    QObject::connect(cb_hide_sold, &QCheckBox::toggled, this, &TFormKelShowDataMatrix::cb_hide_soldClick);
    QObject::connect(TimerAfterShow, &QTimer::timeout, this, &TFormKelShowDataMatrix::TimerAfterShowTimer);
    QObject::connect(TimerFilter, &QTimer::timeout, this, &TFormKelShowDataMatrix::TimerFilterTimer);
    QObject::connect(e_filter, &QLineEdit::textChanged, this, &TFormKelShowDataMatrix::e_filterChange);
    // Moving between columns of one row does not emit this signal, so the codes are not loaded
    // again. Model row 0 becomes grid row 1, and the invalid index for no row (-1) becomes 0.
    QObject::connect(sg->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                     [this](const QModelIndex& current) {
                         if (!select_detached_)
                             sgSelectCell(current.row() + 1);
                     });
    QObject::connect(sg, &QWidget::customContextMenuRequested, this, &TFormKelShowDataMatrix::sgMouseDown);
    QObject::connect(pu_stock, &QMenu::aboutToShow, this, &TFormKelShowDataMatrix::pu_stockPopup);
    QObject::connect(pu_stock_copy, &QAction::triggered, this, &TFormKelShowDataMatrix::pu_stock_copyClick);
    // The flag keeps this silent while lines are added, removed or selected by code; the methods
    // that set it draw the symbol themselves when they are done.
    QObject::connect(CheckListBoxSGTIN, &QListWidget::currentRowChanged, this, [this] {
        if (!list_loading_)
            CheckListBoxSGTINClick();
    });
    // itemChanged also fires when code sets a check state. Without the flag, a load that sets its
    // new lines to unticked would take their codes out of sgtin_buffer.
    QObject::connect(CheckListBoxSGTIN, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!list_loading_)
            CheckListBoxSGTINClickCheck(item);
    });
    QObject::connect(CheckListBoxSGTIN, &QWidget::customContextMenuRequested, this,
                     &TFormKelShowDataMatrix::CheckListBoxSGTINMouseDown);
    QObject::connect(pu_sgtin, &QMenu::aboutToShow, this, &TFormKelShowDataMatrix::pu_sgtinPopup);
    QObject::connect(pu_sgtin_as_kiz_copy, &QAction::triggered, this,
                     &TFormKelShowDataMatrix::pu_sgtin_as_kiz_copyClick);
    QObject::connect(pu_sgtin_copy, &QAction::triggered, this, &TFormKelShowDataMatrix::pu_sgtin_copyClick);
    QObject::connect(pu_sgtin_select_all, &QAction::triggered, this,
                     &TFormKelShowDataMatrix::pu_sgtin_select_allClick);
    QObject::connect(pu_sgtin_hide_checked, &QAction::triggered, this,
                     &TFormKelShowDataMatrix::pu_sgtin_hide_checkedClick);
    QObject::connect(pu_sgtin_hide_selled, &QAction::triggered, this,
                     &TFormKelShowDataMatrix::pu_sgtin_hide_selledClick);
    QObject::connect(ImageDataMatrix, &PictureBox::clicked, this, &TFormKelShowDataMatrix::PanelDataMatrixClick);
    QObject::connect(ImageDataMatrix, &QWidget::customContextMenuRequested, this,
                     [this](const QPoint& pos) { pu_datamatrix->popup(ImageDataMatrix->mapToGlobal(pos)); });
    QObject::connect(pu_datamatrix, &QMenu::aboutToShow, this, &TFormKelShowDataMatrix::pu_datamatrixPopup);
    QObject::connect(pu_copy, &QAction::triggered, this, &TFormKelShowDataMatrix::pu_copyClick);
    // Each action is captured by value, because pu_printClick tells the three print commands apart
    // by the pointer it gets.
    for (QAction* item : {pu_print_one, pu_print_checked, pu_print_unchecked})
        QObject::connect(item, &QAction::triggered, this, [this, item] { pu_printClick(item); });
    QObject::connect(pu_print_settings, &QAction::triggered, this, &TFormKelShowDataMatrix::pu_print_settingsClick);

    // Starts with an empty picture, the same state as when no code is selected.
    ImageDataMatrix->drawSymbol(nullptr, Qt::white);
}

// Places the controls from the right edge leftwards, each from the x of the one before, so the
// order of the calls matters. On a panel 1007 wide the exit button starts at 1007 - 39 = 968 and,
// being 37 wide, leaves 2 pixels at the edge.
void TFormKelShowDataMatrix::layoutToolPanel()
{
    const int right = PanelTools->width();
    sb_exit->setGeometry(right - 39, 2, 37, 37);
    const int clearWidth = sb_clear_buffer->sizeHint().width();
    sb_clear_buffer->setGeometry(sb_exit->x() - 8 - clearWidth, 6, clearWidth, 29);
    l_sgtin_count->setGeometry(sb_clear_buffer->x() - 8 - 80, 6, 80, 29);
}

void TFormKelShowDataMatrix::fit_department_box()
{
    // The box grows from its design width to its longest department name; what stands right of
    // it on the tool panel moves along by the same pixels.
    QStyleOptionComboBox opt;
    opt.initFrom(ComboBoxDepartment);
    opt.frame = ComboBoxDepartment->hasFrame();
    // The part of the box that is left for text. The box width minus this is what the frame and
    // the arrow take, and that stays the same when the box grows.
    const int room = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, ComboBoxDepartment).width();
    const QFontMetrics metrics(ComboBoxDepartment->font());
    int longest = 0;
    for (int i = 0; i < ComboBoxDepartment->count(); ++i)
        longest = std::max(longest, metrics.horizontalAdvance(ComboBoxDepartment->itemText(i)));
    // A box 240 wide with 210 for text and a longest name of 300 asks for 240 - 210 + 300 + 2 =
    // 332 pixels, which is then held between the two limits. The extra 2 pixels keep the name from
    // touching the edge of its field.
    const int width = std::clamp(ComboBoxDepartment->width() - room + longest + 2, kDepartmentBoxWidth, kDepartmentBoxMaxWidth);
    // Measured against the present width, not the design width, so a second call with the same
    // names moves nothing.
    const int shift = width - ComboBoxDepartment->width();
    if (shift == 0)
        return;
    ComboBoxDepartment->resize(width, ComboBoxDepartment->height());
    // The hidden update controls move too, so they are in place when they appear. The controls at
    // the right edge are left out, as layoutToolPanel places them from the panel's width.
    for (QWidget* right : {static_cast<QWidget*>(sb_new_version), static_cast<QWidget*>(cb_hide_sold),
                           static_cast<QWidget*>(st_download), static_cast<QWidget*>(ProgressBarDownload)})
        right->move(right->x() + shift, right->y());
}

void TFormKelShowDataMatrix::message(QMessageBox::Icon icon, const QString& text)
{
    // Without a hook the message is dropped, so a caller cannot count on the user having seen it.
    if (env_.show_message)
        env_.show_message(this, icon, text);
}

// Puts the error's own text below the sentence after a blank line. A null error, from the catch
// (...) branches, or an empty text leaves the sentence alone.
void TFormKelShowDataMatrix::showFailure(const QString& sentence, const std::exception* error)
{
    const QString detail = error ? failureMessage(*error) : QString();
    message(QMessageBox::Critical, detail.isEmpty() ? sentence : sentence + QStringLiteral("\n\n") + detail);
}

// ---- Start and settings ------------------------------------------------------------------

void TFormKelShowDataMatrix::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events come again whenever the window is hidden and shown, so the flag keeps the
    // placing, the settings and the first load to one run.
    if (shown_once_)
        return;
    shown_once_ = true;
    PlaceCentred(this);
    e_filter->setFocus();
    // When the settings give no database path the timer does not start. The connection then stays
    // null, and a later refresh ends quietly in connect().
    if (LoadSettings())
        TimerAfterShow->start();
}

bool TFormKelShowDataMatrix::LoadSettings()
{
    if (!env_.registry)
        return false;
    StartSettings s;
    const LoadResult result = LoadStartSettings(s, env_.program_dir, *env_.registry);
    // Stored before the early return, because the label offsets are saved to ini_file_name even in
    // a run that found no ini file.
    program_dir = s.program_dir;
    ini_file_name = s.ini_file_name;
    if (result == LoadResult::NoIniFile)
        return false;
    db_path = s.db_path;
    pu_print_settings->setText(PrintSettingsCaption());
    // A missing ini file ends the load without a word, while a file that gives no database path is
    // reported.
    if (result == LoadResult::NoDbPath) {
        message(QMessageBox::Critical, QStringLiteral("Ошибка получения пути к базе."));
        return false;
    }
    pos_id = s.pos_id;
    // Only a first choice: TimerAfterShowTimer replaces it when KM_DEPS has a row for pos_id.
    dep_id = s.dep_id;
    prefix_key = s.prefix_key;
    showStatusText();
    return true;
}

void TFormKelShowDataMatrix::showStatusText()
{
    // The keys to use stay whole: a path too long for the bar gives way in its middle, and the
    // bar's tooltip holds the whole text.
    const QString keys = QStringLiteral(",  префикс=") + QStringLiteral("INS") + QStringLiteral("  (F1 для ручного набора ШК, затем Enter)");
    const QFontMetrics metrics(StatusBar1->font());
    // The bar draws its message from 6 pixels in to 12 before its end, or to its size grip
    // (whose place is not yet laid out when the window first shows).
    int room = StatusBar1->width() - 18 - metrics.horizontalAdvance(keys);
    if (const QSizeGrip* grip = StatusBar1->findChild<QSizeGrip*>(); grip && grip->isVisibleTo(StatusBar1))
        room -= grip->sizeHint().width();
    // With a bar 1000 pixels wide, keys text of 520 and a size grip of 16, the path gets 1000 - 18
    // - 520 - 16 = 446 pixels. On a bar too narrow for the keys themselves the room would be
    // negative and is held at 0.
    StatusBar1->showMessage(metrics.elidedText(db_path, Qt::ElideMiddle, std::max(room, 0)) + keys);
    StatusBar1->setToolTip(db_path + keys);
}

void TFormKelShowDataMatrix::closeEvent(QCloseEvent* event)
{
    const int chosen = ComboBoxDepartment->currentIndex();
    if (env_.registry) {
        // Both the number of departments and the chosen one are passed, so an empty list can be
        // told from a list without a choice. When the list was not filled, the count is 0 and the
        // choice nullopt.
        SaveDepartment(*env_.registry, pos_id, ComboBoxDepartment->count(),
                       chosen >= 0 ? std::optional<int>(ComboBoxDepartment->itemData(chosen, kDepIdRole).toInt())
                                   : std::nullopt);
    }
    event->accept();
}

void TFormKelShowDataMatrix::sb_exitClick() { close(); }

void TFormKelShowDataMatrix::sb_new_versionClick()
{
    if (update::AppUpdater* updater = update::AppUpdater::instance())
        updater->download_update();
}

// ---- Database ----------------------------------------------------------------------------

void TFormKelShowDataMatrix::TimerAfterShowTimer()
{
    // Does the first load in a fixed order: connection, then node_id and sysverno, then the
    // department, as later queries take the earlier values as parameters. It ends in the same
    // sb_refreshClick that the button uses.
    TimerAfterShow->stop();
    // Made even when there is no registry, then with default credentials; connect() below reports
    // whether it works.
    connection = std::make_unique<MainConnection>(
        db_path, env_.registry ? MainCredentials::read(*env_.registry) : MainCredentials{});
    try {
        // connect() has already shown the reason, so here the program is only asked to end. The
        // request is a hook and may return, hence the return after it.
        if (!connect()) {
            if (env_.terminate_application)
                env_.terminate_application();
            return;
        }
        // Stays 0 if ORGANIZATION has no row; the department query then runs with node 0.
        node_id = 0;
        DataSet* ds = &OpenQuery(QStringLiteral("SELECT PRED_ID,NODE_ID,SYSVERNO FROM ORGANIZATION"));
        if (!ds->eof()) {
            node_id = IntOrZero(ds->field("NODE_ID"));
            sysverno = IntOrZero(ds->field("SYSVERNO"));
        }
        // A pos_id of 0 means none is set, and the department from the settings stands. Otherwise
        // the one in the database wins, if there is a row.
        if (pos_id != 0) {
            ds = &OpenQuery(QStringLiteral("SELECT DEP_ID FROM KM_DEPS WHERE POS_ID=?"), {pos_id});
            if (!ds->eof())
                dep_id = IntOrZero(ds->field("DEP_ID"));
        }
        ds = &OpenQuery(QStringLiteral("SELECT DEP_ID, DEP_NAME FROM DEPARTMENT WHERE NODE_ID=? ORDER BY DEP_ID ASC"),
                        {node_id});
        // Index of the entry to preselect: the one whose DEP_ID equals dep_id, else the first, or
        // -1 when the query gives no departments.
        int chosen = -1;
        {
            const QSignalBlocker block(ComboBoxDepartment);
            for (; !ds->eof(); ds->next()) {
                const int id = IntOrZero(ds->field("DEP_ID"));
                ComboBoxDepartment->addItem(DisplayText(ds->field("DEP_NAME")), id);
                if (id == dep_id)
                    chosen = ComboBoxDepartment->count() - 1;
            }
            if (chosen < 0 && ComboBoxDepartment->count() > 0)
                chosen = 0;
            ComboBoxDepartment->setCurrentIndex(chosen);
        }
        // Needs the filled list, since the width follows from the longest name.
        fit_department_box();
        // Without a department there is nothing to refresh: the button stays off and
        // sb_refreshClick returns at once.
        sb_refresh->setEnabled(chosen >= 0);
        sb_refreshClick();
    } catch (const std::exception& e) {
        showFailure(QStringLiteral("Ошибка обработки запроса."), &e);
    } catch (...) {
        showFailure(QStringLiteral("Ошибка обработки запроса."), nullptr);
    }
}

bool TFormKelShowDataMatrix::connect()
{
    // Without settings there is no connection to check, and nothing to say about it.
    if (!connection)
        return false;
    try {
        // Called at the start and again before each refresh. Failures are shown here, so callers
        // just stop when they get false.
        connection->connect();
        return connection->connected();
    } catch (const std::exception& e) {
        showFailure(QStringLiteral("Ошибка при подключении к базе."), &e);
    } catch (...) {
        showFailure(QStringLiteral("Ошибка при подключении к базе."), nullptr);
    }
    return false;
}

DataSet& TFormKelShowDataMatrix::OpenQuery(const QString& sql, const fb::Params& params)
{
    // Throwing lets a query before the connection is made end in the callers' catch blocks like
    // other query failures.
    if (!connection)
        throw fb::Error(QStringLiteral("Нет подключения к базе данных"));
    return connection->OpenQuery(sql, params);
}

// ---- Stock grid --------------------------------------------------------------------------

int TFormKelShowDataMatrix::sgRowCount() const { return sg->rowCount() + 1; }
// Qt's -1 for no current row becomes 0, which the callers' row > 0 tests reject.
int TFormKelShowDataMatrix::sgRow() const { return sg->currentRow() + 1; }

// The count includes the header row: 2 leaves one data row, and 0 or 1 leaves none.
void TFormKelShowDataMatrix::setSgRowCount(int count) { sg->setRowCount(std::max(count - 1, 0)); }

// Gives an empty string for the header row, a row out of range or a cell without an item, so
// callers need not check first.
QString TFormKelShowDataMatrix::sgCell(int column, int row) const
{
    if (row < 1 || row >= sgRowCount())
        return {};
    const QTableWidgetItem* item = sg->item(row - 1, column);
    return item ? item->text() : QString();
}

// Keeps the current column, or takes the first if there is none. Unless select_detached_ is set, a
// change of row loads the codes of the new row through the selection signal.
void TFormKelShowDataMatrix::setSgCurrentRow(int row)
{
    const int column = std::max(sg->currentColumn(), 0);
    sg->setCurrentCell(row - 1, column);
}

void TFormKelShowDataMatrix::sb_refreshClick()
{
    if (ComboBoxDepartment->currentIndex() < 0 || !connect())
        return;
    // On success the button is not switched on again here but at the end of the chain, in
    // sgSelectCell. A new way out of this method has to switch it on itself, as the two error
    // branches do.
    sb_refresh->setEnabled(false);
    try {
        stock_rows.clear();
        const int dep = ComboBoxDepartment->currentData(kDepIdRole).toInt();
        ReadStockRows(OpenQuery(StockQuerySql(), {dep, node_id}), stock_rows);
    } catch (const std::exception& e) {
        showFailure(QStringLiteral("Ошибка обработки запроса."), &e);
        sb_refresh->setEnabled(true);
        return;
    } catch (...) {
        showFailure(QStringLiteral("Ошибка обработки запроса."), nullptr);
        sb_refresh->setEnabled(true);
        return;
    }
    // The rows are copied into stock_rows by now, so the transaction need not stay open while the
    // user works with the grid.
    connection->EndTransaction();
    // Called directly, as the pause for typing is not needed here.
    TimerFilterTimer();
}

void TFormKelShowDataMatrix::ComboBoxDepartmentChange() { sb_refreshClick(); }

void TFormKelShowDataMatrix::e_filterChange()
{
    TimerFilter->stop();
    TimerFilter->start();
}

void TFormKelShowDataMatrix::TimerFilterTimer()
{
    TimerFilter->stop();
    // The party is remembered by its IID and not by its row number, because the rows shift with
    // the filter and with new data.
    const int row = sgRow();
    const QString previous = (row > 0 && row < sgRowCount()) ? sgCell(1, row) : QString();

    // Resizing and refilling can move the current row; detached, that does not load codes for rows
    // that are about to change.
    select_detached_ = true;
    // Leaves one data row and gives it blank cells. If there is no stock or no match, this row is
    // what remains, and its empty IID makes sgSelectCell clear the code list.
    setSgRowCount(2);
    for (int c = 0; c < 9; ++c)
        sg->setItem(0, c, new QTableWidgetItem);
    int restore = 1;
    int n = 0;
    if (!stock_rows.empty()) {
        // Makes room for the case that each party matches, then trims below. With 500 parties of
        // which 40 match, the count goes to 501 and then to 41; with no match it goes to 2, the
        // one blank row.
        setSgRowCount(int(stock_rows.size()) + 1);
        const StockFilter filter(e_filter->text());
        for (const auto& [iid, stock] : stock_rows) {
            if (!filter.matches(stock))
                continue;
            ++n;
            const QString cells[9] = {stock.MED_ID,  stock.IID,         stock.name(),
                                      stock.quantity, stock.RPRICE,     stock.SERIA,
                                      stock.INVOICE_NUM, stock.INVOICE_DATE, stock.PARTNER_NAME};
            for (int c = 0; c < 9; ++c) {
                auto* item = new QTableWidgetItem(cells[c]);
                // Goods not flagged as marked although their party carries codes show red.
                if (!stock.has_tags)
                    item->setForeground(Qt::red);
                // The grid owns the item and deletes the one it replaces, such as the blank cells
                // of the first row.
                sg->setItem(n - 1, c, item);
            }
            sg->item(n - 1, 0)->setData(kHasTagsRole, stock.has_tags);
            // If the remembered party passes the filter, its new row is selected, otherwise row 1.
            if (stock.IID == previous)
                restore = n;
        }
        setSgRowCount(n > 0 ? n + 1 : 2);
    }
    sg->horizontalHeaderItem(2)->setText(QStringLiteral("Наименование товара: ") + QString::number(n));
    // Signals are back on before ShowStockRow, which mutes its own selection and then calls
    // sgSelectCell. The codes are thus loaded once even if the row number stays the same, when Qt
    // would emit no signal.
    select_detached_ = false;
    ShowStockRow(restore);
}

void TFormKelShowDataMatrix::ShowStockRow(int row)
{
    if (row > 0 && row < sgRowCount()) {
        // The earlier value is put back rather than false, so a caller that is itself detached
        // stays so.
        const bool detached = select_detached_;
        select_detached_ = true;   // the codes load once, below
        setSgCurrentRow(row);
        select_detached_ = detached;
    }
    const int current = sgRow();
    if (current > 0) {
        // Keep a neighbouring row in view by one step, centre a row that lies farther away.
        const QModelIndex index = sg->model()->index(current - 1, 0);
        const QRect cell = sg->visualRect(index);
        const QRect view = sg->viewport()->rect();
        if (!(cell.top() >= 0 && cell.bottom() <= view.bottom())) {
            // Adjacent means at most about one row height outside the view. With rows of 20 pixels
            // in a view from 0 to 199, a row at 200 is scrolled in by the least step, as 200 <=
            // 199 + 20, while a row at 400 is centred.
            const bool adjacent = cell.bottom() >= -cell.height() && cell.top() <= view.bottom() + cell.height();
            sg->scrollTo(index, adjacent ? QAbstractItemView::EnsureVisible : QAbstractItemView::PositionAtCenter);
        }
    }
    // Also called without a current row: 0 empties the code list and the symbol.
    sgSelectCell(current);
}

void TFormKelShowDataMatrix::sgMouseDown(const QPoint& pos)
{
    const QModelIndex index = sg->indexAt(pos);
    if (!index.isValid())
        return;
    // Not muted, so a right click on another row also loads its codes before the menu opens.
    setSgCurrentRow(index.row() + 1);
    // Setting the current row keeps the old column, so the column under the mouse is kept apart
    // for pu_stock_copyClick.
    clicked_col = index.column();
    pu_stock->popup(sg->viewport()->mapToGlobal(pos));
}

void TFormKelShowDataMatrix::pu_stockPopup()
{
    const int row = sgRow();
    // The blank row that stands for an empty grid has no text in column 0, so the menu offers
    // nothing for it.
    const bool enabled = row > 0 && row < sgRowCount() && !sgCell(0, row).isEmpty();
    pu_stock_copy->setEnabled(enabled);
    pu_stock_history->setEnabled(enabled);
}

void TFormKelShowDataMatrix::pu_stock_copyClick()
{
    QGuiApplication::clipboard()->setText(sgCell(clicked_col, sgRow()));
}

bool TFormKelShowDataMatrix::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == e_filter && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The arrows move the grid's row while the focus stays in the filter. They are swallowed
        // at both ends too; the last row is sgRowCount() - 1, as the count includes the header.
        if (key->key() == Qt::Key_Down) {
            if (sgRow() < sgRowCount() - 1)
                setSgCurrentRow(sgRow() + 1);
            return true;
        }
        if (key->key() == Qt::Key_Up) {
            if (sgRow() >= 2)
                setSgCurrentRow(sgRow() - 1);
            return true;
        }
    } else if (watched == PanelTools && event->type() == QEvent::Resize) {
        layoutToolPanel();
    } else if (watched == StatusBar1 && event->type() == QEvent::Resize) {
        // Before the settings are loaded there is no path to show, and the bar stays empty.
        if (!db_path.isEmpty())
            showStatusText();
    } else if (watched == PanelDataMatrix) {
        // The click acts on release. The left press is consumed so that it does not travel on to
        // the parent widgets; a resize only redraws the symbol and then takes its normal course.
        if (event->type() == QEvent::Resize)
            PanelDataMatrixResize();
        else if (event->type() == QEvent::MouseButtonRelease
                 && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            PanelDataMatrixClick();
        else if (event->type() == QEvent::MouseButtonPress
                 && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Code list ---------------------------------------------------------------------------

QString TFormKelShowDataMatrix::get_sgtin(int index) const
{
    // -1 asks for the current line. If there is none, currentRow() is -1 as well, and the range
    // test below turns it into an empty string.
    if (index == -1)
        index = CheckListBoxSGTIN->currentRow();
    if (index < 0 || index >= CheckListBoxSGTIN->count())
        return {};
    return SgtinOfLine(CheckListBoxSGTIN->item(index)->text());
}

void TFormKelShowDataMatrix::selectLine(int index)
{
    // Moves the selection without drawing the symbol; the caller does that itself. The flag's
    // earlier value is put back, so a call during a load does not end the muting.
    const bool loading = list_loading_;
    list_loading_ = true;
    CheckListBoxSGTIN->setCurrentRow(index);
    list_loading_ = loading;
}

void TFormKelShowDataMatrix::sgSelectCell(int row)
{
    // A row out of range and the blank row both give an empty IID, which clears the list, the
    // symbol and the count. The rebind command needs a party, so it follows the same test.
    const QString iid = (row > 0 && row < sgRowCount()) ? sgCell(1, row) : QString();
    pu_sgtin_rebind->setEnabled(!iid.isEmpty());
    if (iid.isEmpty()) {
        list_loading_ = true;
        CheckListBoxSGTIN->clear();
        list_loading_ = false;
        CheckListBoxSGTINClick();
        sb_sgtin_count->clearMessage();
        sb_refresh->setEnabled(true);
        return;
    }

    // Must be read before the list is cleared, so the same code can be selected again after a
    // reload, for example when cb_hide_sold is switched.
    const QString remembered = get_sgtin(-1);
    list_loading_ = true;
    CheckListBoxSGTIN->setUpdatesEnabled(false);
    CheckListBoxSGTIN->clear();
    // A row whose IID is no longer in stock_rows gets an empty SID and so an empty list, without a
    // query.
    const auto stock = stock_rows.find(iid);
    const QString sid = stock != stock_rows.end() ? stock->second.SID : QString();
    TagListLoad load;
    // Shared by the normal path and the error path, so lines that were read before a failure are
    // still shown. The item adds itself to the list through its parent argument, and setting a
    // check state is what makes Qt draw a check box.
    const auto addLines = [&] {
        for (const QString& line : load.lines) {
            auto* item = new QListWidgetItem(line, CheckListBoxSGTIN);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
    };
    try {
        // A party without a SID has no codes to ask for.
        if (!sid.isEmpty()) {
            LoadTagList(OpenQuery(TagQuerySql(sysverno), {sid}), sysverno, cb_hide_sold->isChecked(), state_names,
                        load);
            connection->EndTransaction();
        }
    } catch (const std::exception& e) {
        addLines();
        // Painting and signals are switched on again before the message, because its box runs an
        // event loop in which the list may be repainted.
        CheckListBoxSGTIN->setUpdatesEnabled(true);
        list_loading_ = false;
        showFailure(QStringLiteral("Ошибка обработки запроса."), &e);
        sb_refresh->setEnabled(true);
        return;
    }
    addLines();
    sb_sgtin_count->showMessage(load.statusText());
    // The first line is the fallback. The loop changes it only while it is still 0: if the
    // remembered code is at index 3, selected becomes 3 and later lines are not compared. An empty
    // list gives -1.
    int selected = CheckListBoxSGTIN->count() > 0 ? 0 : -1;
    for (int i = 0; i < CheckListBoxSGTIN->count(); ++i) {
        const QString sgtin = get_sgtin(i);
        // Ticks come from sgtin_buffer and not from the earlier list, so codes ticked under
        // another stock row or before a reload show up ticked again.
        CheckListBoxSGTIN->item(i)->setCheckState(sgtin_buffer.count(sgtin) ? Qt::Checked : Qt::Unchecked);
        if (selected == 0 && !remembered.isEmpty() && sgtin == remembered)
            selected = i;
    }
    CheckListBoxSGTIN->setCurrentRow(selected);
    list_loading_ = false;
    // Called by hand, as the selection above was made while muted; it draws the symbol once, or an
    // empty picture for an empty list.
    CheckListBoxSGTINClick();
    CheckListBoxSGTIN->setUpdatesEnabled(true);
    sb_refresh->setEnabled(true);
}

void TFormKelShowDataMatrix::CheckListBoxSGTINClickCheck(QListWidgetItem* item)
{
    if (!item)
        return;
    const int index = CheckListBoxSGTIN->row(item);
    if (index < 0)
        return;
    // The buffer is keyed by SGTIN, so a code counts once however often it is ticked, and the
    // label shows the ticks of the whole session, not just of this list.
    const QString sgtin = get_sgtin(index);
    if (item->checkState() == Qt::Checked)
        sgtin_buffer.insert(sgtin);
    else
        sgtin_buffer.erase(sgtin);
    l_sgtin_count->setText(QString::number(sgtin_buffer.size()));
}

// Loads the current row's codes again, since the check box is read only while LoadTagList runs.
void TFormKelShowDataMatrix::cb_hide_soldClick() { sgSelectCell(sgRow()); }

void TFormKelShowDataMatrix::CheckListBoxSGTINMouseDown(const QPoint& pos)
{
    if (QListWidgetItem* item = CheckListBoxSGTIN->itemAt(pos)) {
        const int index = CheckListBoxSGTIN->row(item);
        // A right click on another line makes it current first, so the menu's commands act on the
        // line under the mouse. Beside the lines the menu opens for the line already selected.
        if (index != CheckListBoxSGTIN->currentRow()) {
            selectLine(index);
            CheckListBoxSGTINClick();
        }
    }
    pu_sgtin->popup(CheckListBoxSGTIN->viewport()->mapToGlobal(pos));
}

void TFormKelShowDataMatrix::pu_sgtinPopup()
{
    const bool selected = CheckListBoxSGTIN->currentRow() >= 0;
    pu_sgtin_copy->setEnabled(selected);
    pu_sgtin_select_all->setEnabled(CheckListBoxSGTIN->count() > 0);
    pu_insert_in_bill->setEnabled(selected);
    // In the first mode the captions are fixed and the target window is not looked for. In the
    // other mode both captions name the target, and both commands need it to be found.
    if (cb_mode->currentIndex() == 0) {
        pu_insert_in_bill->setText(QStringLiteral("Вставить в чек"));
        pu_insert_in_bill_several->setText(QStringLiteral("Вставить в чек несколько"));
        pu_insert_in_bill_several->setEnabled(true);
        return;
    }
    const TagsWindow tags = FindTagsWindow();
    const bool found = tags.found;
    // Put in quotes only when a window was found; otherwise the text is used as it came, on
    // commands that are disabled below.
    QString target = tags.target_text;
    if (found)
        target = QLatin1Char('"') + target + QLatin1Char('"');
    pu_insert_in_bill->setText(QStringLiteral("Вставить в ") + target);
    pu_insert_in_bill_several->setText(QStringLiteral("Вставить в ") + target + QStringLiteral(" несколько"));
    pu_insert_in_bill->setEnabled(found && selected);
    pu_insert_in_bill_several->setEnabled(found);
}

void TFormKelShowDataMatrix::pu_sgtin_as_kiz_copyClick()
{
    // Copies the text that is encoded into the symbol and the label, while pu_sgtin_copyClick
    // copies the bare SGTIN.
    QGuiApplication::clipboard()->setText(BuildDataMatrixText(get_sgtin(-1)));
}

void TFormKelShowDataMatrix::pu_sgtin_copyClick() { QGuiApplication::clipboard()->setText(get_sgtin(-1)); }

void TFormKelShowDataMatrix::pu_sgtin_select_allClick()
{
    // With the signals muted the codes go into the buffer directly, and the counter is updated
    // once instead of for each line.
    list_loading_ = true;
    for (int i = 0; i < CheckListBoxSGTIN->count(); ++i) {
        CheckListBoxSGTIN->item(i)->setCheckState(Qt::Checked);
        sgtin_buffer.insert(get_sgtin(i));
    }
    list_loading_ = false;
    l_sgtin_count->setText(QString::number(sgtin_buffer.size()));
}

// Takes lines out of the list only. sgtin_buffer keeps its codes, and the next sgSelectCell for
// the row loads the lines again.
void TFormKelShowDataMatrix::removeCodeLines(const std::function<bool(QListWidgetItem*)>& remove)
{
    list_loading_ = true;
    bool selectedRemoved = false;
    for (int i = 0; i < CheckListBoxSGTIN->count();) {
        QListWidgetItem* item = CheckListBoxSGTIN->item(i);
        if (!remove(item)) {
            ++i;
            continue;
        }
        // Tested before the removal, because Qt then moves the current row to a neighbour and the
        // loss would go unnoticed. takeItem hands the item over, so it is deleted here.
        selectedRemoved = selectedRemoved || i == CheckListBoxSGTIN->currentRow();
        delete CheckListBoxSGTIN->takeItem(i);
    }
    // If the selected line is gone, the first remaining one is selected, or none in an empty list;
    // otherwise the selection stays on its line.
    if (selectedRemoved || CheckListBoxSGTIN->currentRow() < 0)
        CheckListBoxSGTIN->setCurrentRow(CheckListBoxSGTIN->count() > 0 ? 0 : -1);
    list_loading_ = false;
    CheckListBoxSGTINClick();
}

void TFormKelShowDataMatrix::pu_sgtin_hide_checkedClick()
{
    removeCodeLines([](QListWidgetItem* item) { return item->checkState() == Qt::Checked; });
}

void TFormKelShowDataMatrix::pu_sgtin_hide_selledClick()
{
    // Looks for the word anywhere in the line and in lower case only, so longer status texts that
    // contain it match too.
    removeCodeLines([](QListWidgetItem* item) { return item->text().contains(QStringLiteral("продан")); });
}

// ---- Symbol ------------------------------------------------------------------------------

void TFormKelShowDataMatrix::CheckListBoxSGTINClick()
{
    const QString sgtin = get_sgtin(-1);
    if (!sgtin.isEmpty()) {
        const QString text = BuildDataMatrixText(sgtin);
        symbol.reset();
        // A new object for each code instead of reusing the old one, because FormDataMatrix may
        // still hold the previous symbol.
        symbol = CreateDataMatrixSymbol();
        // 0 means encoded. Otherwise control falls through to the lines below, which also serve an
        // empty selection, so an empty picture goes with a null symbol.
        if (EncodeSymbol(symbol.get(), text) == 0) {
            DrawDataMatrix(symbol.get(), ImageDataMatrix, Qt::white);
            return;
        }
    }
    symbol.reset();
    DrawDataMatrix(nullptr, ImageDataMatrix, Qt::white);
}

// Draws from the kept symbol without encoding again; with no symbol it draws the empty picture.
void TFormKelShowDataMatrix::PanelDataMatrixResize() { DrawDataMatrix(symbol.get(), ImageDataMatrix, Qt::white); }

void TFormKelShowDataMatrix::PanelDataMatrixClick()
{
    // There is nothing to enlarge if no code is selected or its text did not encode.
    if (!symbol || !FormDataMatrix)
        return;
    FormDataMatrix->hidden_forms.append(this);
    FormDataMatrix->setWindowTitle(sgCell(2, sgRow()));
    // Set before show(), so the other window has its symbol when it first paints. It keeps that
    // one even if another code is selected here meanwhile.
    FormDataMatrix->symbol = symbol;
    FormDataMatrix->show();
}

void TFormKelShowDataMatrix::pu_datamatrixPopup()
{
    // Each line sets one of the two flags: three lines with one ticked set both, and an empty list
    // sets neither. The command for one line therefore needs only a list that is not empty.
    bool marked = false;
    bool unmarked = false;
    for (int i = 0; i < CheckListBoxSGTIN->count(); ++i)
        (CheckListBoxSGTIN->item(i)->checkState() == Qt::Checked ? marked : unmarked) = true;
    pu_copy->setEnabled(CheckListBoxSGTIN->count() > 0);
    pu_print_one->setEnabled(marked || unmarked);
    pu_print_checked->setEnabled(marked);
    pu_print_unchecked->setEnabled(unmarked);
    pu_print_settings->setEnabled(true);
}

void TFormKelShowDataMatrix::pu_copyClick() { QGuiApplication::clipboard()->setImage(ImageDataMatrix->picture()); }

// ---- Labels ------------------------------------------------------------------------------

void TFormKelShowDataMatrix::pu_printClick(QAction* sender)
{
    // Each code with its line number in the code list, for the messages of the job.
    QList<LabelText> labels;
    if (sender == pu_print_one) {
        labels.append({CheckListBoxSGTIN->currentRow() + 1, get_sgtin(-1)});
    } else {
        // One loop serves both commands: a line is taken when its tick equals the wanted state, so
        // false collects the unticked lines.
        const bool checked = sender == pu_print_checked;
        for (int i = 0; i < CheckListBoxSGTIN->count(); ++i) {
            if ((CheckListBoxSGTIN->item(i)->checkState() == Qt::Checked) == checked)
                labels.append({i + 1, get_sgtin(i)});
        }
    }
    // An empty text must stay empty, since that is how the print job knows to skip it. The line
    // numbers were stored before, so messages still name the right lines.
    for (LabelText& label : labels) {
        if (!label.text.isEmpty())
            label.text = BuildDataMatrixText(label.text);
    }
    PrintDataMatrixLabels(this, labels, [this](QMessageBox::Icon icon, const QString& text) { message(icon, text); });
}

void TFormKelShowDataMatrix::pu_print_settingsClick()
{
    TFormPrinterSettings settings(this);
    // Before the first load there is no connection, and the dialog opens with its default database
    // values.
    if (connection)
        settings.database = connection->params;
    settings.show_error = [this](QWidget*, const QString& text) { message(QMessageBox::Critical, text); };
    settings.e_offset_x->setText(QString::number(zebra_offset_x));
    settings.e_offset_y->setText(QString::number(zebra_offset_y));
    if (settings.exec() != QDialog::Accepted)
        return;
    const int x = settings.get_offset_x();
    const int y = settings.get_offset_y();
    // Unchanged offsets leave the ini file untouched.
    if (x == zebra_offset_x && y == zebra_offset_y)
        return;
    // The program-wide offsets change before they are saved, so if writing the file fails, the new
    // values still hold for labels printed in this run.
    zebra_offset_x = x;
    zebra_offset_y = y;
    pu_print_settings->setText(PrintSettingsCaption());
    try {
        SaveLabelOffsets(ini_file_name);
    } catch (const std::exception& e) {
        message(QMessageBox::Critical, QString::fromUtf8(e.what()));
    }
}

} // namespace kel::marking
