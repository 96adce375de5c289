#pragma once
// The "Фильтр" dialog of a grid's user filter: the filter text with its entries coloured, the
// entries by category and group to insert, operator buttons, the lookup values of an entry,
// and the named filters to save and load. OK applies and keeps the text; any other end
// switches the filter off.
//   TfrmCustomFilterDlg dlg(filter);  if (dlg.ExecDlg()) ...
//   TCustomFilter::SetFilterDlgRunner(RunCustomFilterDlg);   // at the program's start
#include "foundation/forms/FrmBase.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QTabBar;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kel::pos {

class TCustomFilter;
class TFilterEntry;
class TSynAnyFieldHighlighter;

class TfrmCustomFilterDlg : public TfrmAnketa {
    Q_OBJECT
public:
    explicit TfrmCustomFilterDlg(TCustomFilter& filter, QWidget* owner = nullptr);
    ~TfrmCustomFilterDlg() override;

    // Shows the dialog; true for OK.
    bool ExecDlg();

    QPlainTextEdit* edFilter;
    TSynAnyFieldHighlighter* Highlighter;
    QCheckBox* cbServer;
    QWidget* plRight;
    QWidget* plButtons;
    QSplitter* spMain;
    QSplitter* spEditor;
    QTabBar* tcCategory;
    QLineEdit* edSearch;
    QTreeWidget* tvEntries;
    QComboBox* cbValue;
    QToolButton* btnValue;
    QTimer* tmValue;
    QAction* actSaveFilter;
    QAction* actLoadFilter;
    QAction* actClearFilter;
    QAction* actInsertField;
    QAction* actInsertValue;
    QList<QToolButton*> OperatorButtons;

    // The categories in the order their entries first occur (the tabs).
    QStringList Categories() const;
    // The entry of the current row; null on a group row or none.
    TFilterEntry* CurrentEntry() const;
    // Makes the entry's row current (its tab shown); false when it is not listed.
    bool SelectEntry(const TFilterEntry* entry);
    // The value box of the current entry now, as the 200 ms timer does.
    void FillValueBox();
    void UpdateActions();

    void SaveFilterClick();
    void LoadFilterClick();
    void ClearFilterClick();
    void InsertFieldClick();
    void InsertValueClick();
    // An operator button: its hint or caption with blanks, or the wrap of the selection.
    void OperatorClick(QToolButton* button);
    void InsertText(const QString& text);

protected:
    void OkClick() override;
    void SaveControls() override;
    void RestoreControls() override;

private:
    struct TEntryRow {
        TFilterEntry* Item;
        QString Caption, Category, SubCategory;
    };
    void FillEntries();
    void ShowEntries();
    void CurrentEntryChanged();

    TCustomFilter& FFilter;
    std::vector<TEntryRow> FEntries;
};

// The runner the program registers with TCustomFilter::SetFilterDlgRunner.
bool RunCustomFilterDlg(TCustomFilter& filter);
// Registers the filter dialog for every grid's filter.
void RegisterCustomFilterDlg();

} // namespace kel::pos
