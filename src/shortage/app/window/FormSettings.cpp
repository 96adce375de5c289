/*
 * Edits a settings record in a fixed-size modal dialog and saves it only when the user confirms.
 * run() has FormShow put the record into the controls and read the contracts, then starts the
 * modal loop. While the dialog is open, the refresh button, the check boxes and the list's menu
 * change `settings` directly, so the selected contracts there and the ticks in the list must stay
 * in step; prefixes and theme are taken from the controls only on OK. Accept, reject and the close
 * box all end in done(), where FormCloseQuery may refuse the close.
 */
#include "FormSettings.h"

#include "CheckListBox.h"
#include "FormFont.h"
#include "HintHidePause.h"

#include "shortage/app/report/ColorGradient.h"
#include "shortage/app/report/ReportError.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace kel::shortage {

// QPointer turns null by itself when the dialog is destroyed, so test it before each use.
QPointer<TFormSettings> FormSettings;

TFormSettings::TFormSettings(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormSettings"));
    setWindowTitle(QStringLiteral("Настройки"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(835, 594);
    SetFormFont(this, QStringLiteral("Segoe UI"), 16);

    Label4 = new QLabel(QStringLiteral("Укажите префиксы названий для отделов,"), this);
    Label1 = new QLabel(QStringLiteral("которые нужно игнорировать"), this);
    MemoPrefixIgnore = new QPlainTextEdit(this);
    MemoPrefixIgnore->setObjectName(QStringLiteral("MemoPrefixIgnore"));
    MemoPrefixIgnore->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoPrefixIgnore->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoPrefixIgnore->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Without this, Tab would type a tab character into the memo and the focus would never move
    // on.
    MemoPrefixIgnore->setTabChangesFocus(true);
    cb_ignore_if_closed = new QCheckBox(QStringLiteral("Игнорировать, если отдел закрыт"), this);
    cb_ignore_if_closed->setChecked(true);   // shown only: plans of closed departments are always left out
    Label6 = new QLabel(QStringLiteral("Цветовая тема (закладка \"Процент дефектуры РН\")"), this);
    cb_theme_colors = new QComboBox(this);
    cb_theme_colors->setObjectName(QStringLiteral("cb_theme_colors"));
    // The position in this list is the theme number that settings.colors stores and apply_theme
    // receives.
    cb_theme_colors->addItems(ThemeNames());

    l_contracts = new QLabel(QStringLiteral("Укажите контракты, которые"), this);
    Label2 = new QLabel(QStringLiteral("нужно убрать из общей статистики"), this);
    l_contract_prop_id = new QLabel(QStringLiteral("Код свойства"), this);
    e_contract_prop_id = new QLineEdit(QStringLiteral("1020"), this);
    e_contract_prop_id->setObjectName(QStringLiteral("e_contract_prop_id"));
    e_contract_prop_id->setValidator(new QIntValidator(0, INT_MAX, e_contract_prop_id));   // digits only
    sb_refresh_contracts = new QToolButton(this);
    sb_refresh_contracts->setObjectName(QStringLiteral("sb_refresh_contracts"));
    sb_refresh_contracts->setText(QStringLiteral("⟳"));
    sb_refresh_contracts->setAutoRaise(true);
    sb_refresh_contracts->setToolTip(QStringLiteral("Перечитать список контрактов"));
    cb_contracts = new CheckListBox(this);
    cb_contracts->setObjectName(QStringLiteral("cb_contracts"));
    l_contract_prop_name = new QLabel(QString(), this);
    // The question marks stand until update_contract_counts writes the real numbers.
    l_contract_counts = new QLabel(QStringLiteral("Выбрано ? из ?"), this);
    l_contract_counts->setObjectName(QStringLiteral("l_contract_counts"));
    Label3 = new QLabel(QStringLiteral("Для группы аналогов значение свойства берется"), this);
    Label5 = new QLabel(QStringLiteral("из карточки группы аналогов, а не из карточек товаров"), this);
    Label3->setEnabled(false);
    Label5->setEnabled(false);
    // The dialog's size is fixed: a caption longer than its column goes on to a second line.
    for (QLabel* caption : {Label6, Label3, Label5})
        caption->setWordWrap(true);
    pu_contracts = new QMenu(cb_contracts);
    pu_uncheck_all = pu_contracts->addAction(QStringLiteral("Снять все"));
    pu_check_all = pu_contracts->addAction(QStringLiteral("Выбрать все"));
    cb_contracts->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scrolling list the signal gives the point in viewport coordinates, hence the mapping
    // through viewport() and not through the list itself.
    connect(cb_contracts, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pu_contracts->popup(cb_contracts->viewport()->mapToGlobal(at)); });

    bb_cancel = new QPushButton(QStringLiteral("Отмена"), this);
    bb_cancel->setObjectName(QStringLiteral("bb_cancel"));
    bb_ok = new QPushButton(QStringLiteral("OK"), this);
    bb_ok->setObjectName(QStringLiteral("bb_ok"));
    // Enter in the property id field therefore presses OK, and FormCloseQuery reads the contracts
    // for the id just typed.
    bb_ok->setDefault(true);

    auto* left = new QVBoxLayout;
    left->addWidget(Label4);
    left->addWidget(Label1);
    left->addWidget(MemoPrefixIgnore, 1);
    left->addWidget(cb_ignore_if_closed);
    left->addSpacing(12);
    left->addWidget(Label6);
    left->addWidget(cb_theme_colors);
    auto* right = new QVBoxLayout;
    right->addWidget(l_contracts);
    right->addWidget(Label2);
    auto* prop = new QHBoxLayout;
    prop->addWidget(l_contract_prop_id);
    prop->addWidget(e_contract_prop_id);
    prop->addWidget(sb_refresh_contracts);
    prop->addWidget(l_contract_prop_name, 1);
    right->addLayout(prop);
    right->addWidget(cb_contracts, 1);
    right->addWidget(l_contract_counts);
    right->addWidget(Label3);
    right->addWidget(Label5);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bb_cancel);
    buttons->addWidget(bb_ok);
    auto* main = new QVBoxLayout(this);
    main->addLayout(columns, 1);
    main->addLayout(buttons);

    setTabOrder(MemoPrefixIgnore, cb_ignore_if_closed);
    setTabOrder(cb_ignore_if_closed, cb_theme_colors);
    setTabOrder(cb_theme_colors, e_contract_prop_id);
    setTabOrder(e_contract_prop_id, cb_contracts);
    setTabOrder(cb_contracts, bb_cancel);
    setTabOrder(bb_cancel, bb_ok);

    // Handlers that read the database run guarded: the failure is shown, the dialog stays.
    auto guarded = [this](void (TFormSettings::*handler)()) {
        // The exception has to end here: Qt does not support throwing out of a slot through its
        // signal code.
        return [this, handler] {
            try {
                (this->*handler)();
            } catch (const std::exception& e) {
                show_message(QCoreApplication::applicationName(), error_text(e));
            }
        };
    };
    connect(bb_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(bb_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // activated comes only from a choice by the user, so setting the index in FormShow previews
    // nothing.
    connect(cb_theme_colors, &QComboBox::activated, this, [this] { cb_theme_colorsChange(); });
    connect(sb_refresh_contracts, &QToolButton::clicked, this, guarded(&TFormSettings::sb_refresh_contractsClick));
    connect(cb_contracts, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // cb_contractsClickCheck works on the current row, and a changed tick need not be on it;
        // making the item current first keeps the two together.
        cb_contracts->setCurrentItem(item);
        cb_contractsClickCheck();
    });
    connect(pu_uncheck_all, &QAction::triggered, this, [this] { pu_uncheck_allClick(); });
    connect(pu_check_all, &QAction::triggered, this, [this] { pu_check_allClick(); });
}

TFormSettings::~TFormSettings()
{
    // Whatever way the dialog ends (also a FormShow that failed), hints go back to their pause.
    HintHidePause::set(HintHidePause::kDefaultMs);
}

// Gives the database or throws, so callers need no null test; the error ends in the guarded
// handler, in FormCloseQuery or with the caller of run().
FirebirdDatabase& TFormSettings::db()
{
    if (!database)
        throw ReportError(QStringLiteral("Нет объекта базы данных"));
    return *database;
}

void TFormSettings::show_message(const QString& title, const QString& text)
{
    // A set hook replaces the modal box entirely, so nothing waits for a click.
    if (message_box) {
        message_box(this, title, text, QMessageBox::Critical);
        return;
    }
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, this);
    box.exec();
}

// Set `settings`, `database`, `registry` and the hooks before this call, because FormShow already
// reads the record and the database.
int TFormSettings::run()
{
    FormShow();
    return exec();
}

void TFormSettings::FormShow()
{
    HintHidePause::set(7000);   // the contract list's hint is long
    MemoPrefixIgnore->setPlainText(JoinTexts(settings.prefixes, QStringLiteral("\n")));
    {
        const QSignalBlocker block(cb_theme_colors);
        // A stored number outside the list shows the nearest theme: -1 selects entry 0.
        cb_theme_colors->setCurrentIndex(std::clamp(int(settings.colors), 0, kThemeCount - 1));
    }
    // The field must hold the stored id before the refresh below. The refresh compares the two,
    // and a difference would clear the stored contract selection.
    e_contract_prop_id->setText(QString::number(settings.contract_prop_id));
    sb_refresh_contractsClick();
}

// Takes the id from the field, reads that property's contracts, refills the list and then brings
// the selection in line with it. Runs on opening, on the refresh button and on OK.
void TFormSettings::sb_refresh_contractsClick()
{
    bool ok = false;
    // An empty field or a number too large for int fails to convert and counts as 0, meaning no
    // property.
    int id = e_contract_prop_id->text().toInt(&ok);
    if (!ok)
        id = 0;
    if (id != settings.contract_prop_id) {
        settings.contract_prop_id = id;
        settings.selected_contracts.clear();   // the old selection belongs to another property
    }
    // With a database the load runs even for id 0. Without one, an id of 1 or more makes db()
    // throw, while 0 just empties the list.
    if (database || settings.contract_prop_id >= 1) {
        settings.load_contracts(db());
    } else {
        settings.contracts.clear();   // no property: nothing to read
        settings.contract_prop_name.clear();
    }
    l_contract_prop_name->setText(settings.contract_prop_name);
    {
        // Filling the list must not run cb_contractsClickCheck, which would alter the selection
        // while the loop is still reading it.
        const QSignalBlocker block(cb_contracts);
        cb_contracts->clear();
        for (const QString& c : settings.contracts)
            cb_contracts->add(c, 0, settings.selected_contracts.count(c) > 0);
    }
    // Rebuilt from the ticked rows, so contracts that are gone from the list drop out. With A and
    // B selected and B and C read, only B stays, and the label counts 1 of 2.
    settings.selected_contracts.clear();
    for (const QString& c : cb_contracts->checked_texts())
        settings.selected_contracts.insert(c);
    update_contract_counts();
}

void TFormSettings::update_contract_counts()
{
    l_contract_counts->setText(QStringLiteral("Выбрано ") + QString::number(settings.selected_contracts.size())
                               + QStringLiteral(" из ") + QString::number(settings.contracts.size()));
    // The label shows only numbers; the names are in its hint.
    l_contract_counts->setToolTip(settings.selected_contracts_text());
}

void TFormSettings::cb_contractsClickCheck()
{
    QListWidgetItem* item = cb_contracts->currentItem();
    if (!item)
        return;
    // Changes just the one contract, so the set follows the ticks without a pass over the list.
    if (item->checkState() == Qt::Checked)
        settings.selected_contracts.insert(item->text());
    else
        settings.selected_contracts.erase(item->text());
    update_contract_counts();
}

void TFormSettings::pu_uncheck_allClick()
{
    {
        // Otherwise each cleared row would fire itemChanged, move the current row and recount.
        const QSignalBlocker block(cb_contracts);
        for (int i = 0; i < cb_contracts->count(); ++i)
            cb_contracts->set_checked(i, false);
    }
    settings.selected_contracts.clear();
    update_contract_counts();
}

void TFormSettings::pu_check_allClick()
{
    {
        const QSignalBlocker block(cb_contracts);
        cb_contracts->check_all();
    }
    // The list was filled from settings.contracts, so the whole set equals all rows ticked.
    settings.selected_contracts = settings.contracts;
    update_contract_counts();
}

// Previews the theme only. settings.colors keeps the old number until OK, which lets a cancel find
// its way back.
void TFormSettings::cb_theme_colorsChange()
{
    if (apply_theme)
        apply_theme(cb_theme_colors->currentIndex());
}

bool TFormSettings::FormCloseQuery(int result)
{
    // Only OK reads the database again (it takes over a property id typed but not refreshed);
    // Cancel, Esc and the close box leave without it, so they close with the database down.
    if (result == QDialog::Accepted) {
        try {
            // Runs before anything is taken from the controls, so a failed read leaves the
            // prefixes and theme in `settings` as they were.
            sb_refresh_contractsClick();
        } catch (const std::exception& e) {
            show_message(QCoreApplication::applicationName(), error_text(e));
            return false;
        } catch (...) {
            show_message(QCoreApplication::applicationName(), QString());
            return false;
        }
    }
    try {
        if (result == QDialog::Accepted) {
            // Splits at the same line break FormShow joined with.
            settings.prefixes = SplitNonEmpty(MemoPrefixIgnore->toPlainText(), QStringLiteral("\n"));
            settings.colors = cb_theme_colors->currentIndex();
            // Without a store the changes stay in `settings`, where the caller picks them up.
            if (registry)
                settings.save(*registry);
        }
        // After OK both numbers are equal and nothing happens. After a cancel with theme 0 stored
        // and 2 previewed, they differ and theme 0 is applied again.
        if (cb_theme_colors->currentIndex() != settings.colors && apply_theme)
            apply_theme(settings.colors);   // a cancelled preview puts the stored theme back
        HintHidePause::set(HintHidePause::kDefaultMs);
    } catch (const std::exception& e) {
        show_message(QStringLiteral("Настройки"), QStringLiteral("Ошибка сохранения настроек: ") + error_text(e));
        return false;
    } catch (...) {
        show_message(QStringLiteral("Настройки"), QStringLiteral("Ошибка сохранения настроек"));
        return false;
    }
    return true;
}

void TFormSettings::done(int result)
{
    // Returning without QDialog::done keeps the modal loop running and the dialog on screen.
    if (!FormCloseQuery(result))
        return;
    QDialog::done(result);
}

} // namespace kel::shortage
