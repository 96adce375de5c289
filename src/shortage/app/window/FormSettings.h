#pragma once
// The settings dialog: plan-name prefixes to leave out, the colour theme (previewed on the
// main window while the dialog is open), and the goods property holding the contract with the
// contracts to single out. It edits its own copy of the record; only OK saves it.
//   TFormSettings d(parent);  d.database = &db;  d.registry = &store;  d.settings = current;
//   if (d.run() == QDialog::Accepted) current = d.settings;
#include "shortage/app/report/ShortageSettings.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <functional>

class QComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace kel::shortage {

class CheckListBox;

class TFormSettings : public QDialog {
    Q_OBJECT
public:
    using MessageBoxHook = std::function<void(QWidget* owner, const QString& title, const QString& text, QMessageBox::Icon icon)>;

    explicit TFormSettings(QWidget* parent = nullptr);
    ~TFormSettings() override;

    // FormShow, then the modal run. A failure of FormShow (the database cannot be read)
    // propagates before the dialog is shown.
    int run();

    void FormShow();
    // The close of every kind; false refuses it (the dialog stays open).
    bool FormCloseQuery(int result);
    void cb_theme_colorsChange();
    void sb_refresh_contractsClick();
    void cb_contractsClickCheck();
    void pu_uncheck_allClick();
    void pu_check_allClick();
    void update_contract_counts();

    SettingsData settings;
    FirebirdDatabase* database = nullptr;
    RegStore* registry = nullptr;
    std::function<void(int theme)> apply_theme;   // the main window's ApplyColorTheme
    MessageBoxHook message_box;                    // tests capture the messages

    QLabel* Label4 = nullptr;
    QLabel* Label1 = nullptr;
    QPlainTextEdit* MemoPrefixIgnore = nullptr;
    QCheckBox* cb_ignore_if_closed = nullptr;
    QLabel* Label6 = nullptr;
    QComboBox* cb_theme_colors = nullptr;
    QLabel* l_contracts = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* l_contract_prop_id = nullptr;
    QLineEdit* e_contract_prop_id = nullptr;
    QToolButton* sb_refresh_contracts = nullptr;
    CheckListBox* cb_contracts = nullptr;
    QLabel* l_contract_prop_name = nullptr;
    QLabel* l_contract_counts = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label5 = nullptr;
    QMenu* pu_contracts = nullptr;
    QAction* pu_uncheck_all = nullptr;
    QAction* pu_check_all = nullptr;
    QPushButton* bb_cancel = nullptr;
    QPushButton* bb_ok = nullptr;

public slots:
    void done(int result) override;

private:
    void show_message(const QString& title, const QString& text);
    FirebirdDatabase& db();
};

// The settings dialog of the current opening (null while none is open).
extern QPointer<TFormSettings> FormSettings;

} // namespace kel::shortage
