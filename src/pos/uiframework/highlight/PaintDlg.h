#pragma once
// The "Настройка подсветки" dialog of a grid: the host's top rules and the database rules
// (read-only, bold), then the user's rules of the working copy, which the user edits, adds from
// the grid's catalogue, writes as formulas, reorders and deletes, or asks to reset to the
// host's defaults. Only the working copy changes; TPaintGrid::Customize stores it on OK.
//   TPaintGrid::SetPaintDlgFactory(CreatePaintDlg);   // at the program's start
#include "PaintGrid.h"

#include "foundation/forms/FrmBase.h"

#include <QIcon>

#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QSplitter;
class QTabBar;
class QTableWidget;
class QTimer;
class QToolButton;

namespace kel::pos {

class TSynAnyFieldHighlighter;

class TfrmPaintDlg : public TfrmAnketa, public IPaintDlg {
    Q_OBJECT
public:
    // The rule table's columns.
    enum TColumn { colType = 0, colCaption, colBoolOp, colValue, colBackColor, colFontColor, colImage, colCount };

    explicit TfrmPaintDlg(TPaintGrid& owner, QWidget* parent = nullptr);
    ~TfrmPaintDlg() override;

    bool ExecDlg(TPaintItemList& items, const TPaintItemList& topItems, bool& resetToDef,
                 const TPaintItemList& allItemList, const TPaintItemList& globalItems) override;
    // Fills the tables (ExecDlg does it before showing).
    void Init(TPaintItemList& items, const TPaintItemList& topItems, const TPaintItemList& allItemList,
              const TPaintItemList& globalItems);

    QTableWidget* tbItems;
    QTabBar* tcFields;
    QLineEdit* edFieldSearch;
    QListWidget* lvFields;
    QComboBox* cbValue;
    QToolButton* btnValue;
    QPlainTextEdit* edFormula;
    TSynAnyFieldHighlighter* Highlighter;
    QWidget* plRight;
    QWidget* plEditor;
    QSplitter* spMain;
    QSplitter* spCenter;
    QTimer* tmValue;
    QAction* actAdd;
    QAction* actAddFormula;
    QAction* actDelete;
    QAction* actUp;
    QAction* actDown;
    QAction* actReset;
    QAction* actInsertField;
    QAction* actInsertValue;
    QList<QToolButton*> OperatorButtons;

    // ---- the rule rows
    int RowCount() const { return int(FRows.size()); }
    TPaintItem* RowItem(int row) const { return FRows[size_t(row)].Item; }
    bool RowIsGlobal(int row) const { return FRows[size_t(row)].IsGlobal; }
    // The row's value of a column from colBoolOp on (palette and image indexes; Null default).
    QVariant RowValue(int row, TColumn column) const;
    int CurrentRow() const;
    // Posts the current row first; false when that was refused (the view stays).
    bool SetCurrentRow(int row);
    // An edit of the current row's cell, as the table's editors make it; refused on top and
    // database rows.
    void SetRowValue(TColumn column, const QVariant& value);
    // Writes the current row's edits into its rule; false when refused (message shown).
    bool PostRow();
    // What the cell editors offer for the current row.
    QStringList PickList(TColumn column);

    // ---- the catalogue
    QStringList FieldTabs() const;
    TPaintItem* CurrentField() const;
    bool SelectField(const TPaintItem* item);
    void FillValueBox();
    const QList<QIcon>& ColorSwatches() const { return FSwatches; }

    void UpdateActions();
    void AddClick();
    void AddFormulaClick();
    void DeleteClick();
    void UpClick();
    void DownClick();
    void ResetClick();
    void InsertFieldClick();
    void InsertValueClick();
    void OperatorClick(QToolButton* button);
    void FieldDoubleClick();
    bool ResetToDef() const { return FResetToDef; }

protected:
    void OkClick() override;
    void SaveControls() override;
    void RestoreControls() override;

private:
    struct TRuleRow {
        TPaintItem* Item = nullptr;
        bool IsGlobal = false;
        QString BoolOp;
        QString Value;
        QVariant BackColor, FontColor, ImageIndex;
        bool Modified = false;
    };
    void AppendRow(TPaintItem* item, bool isGlobal);
    void RefreshRow(int row);
    void RowChanged(int row, int previous);
    void ShowFields();
    void BuildSwatches();
    void AddRule(const TPaintItem* source);
    void MoveRow(int delta);
    void InsertText(const QString& text);
    bool CurrentIsFormula() const;
    void FormulaEdited();

    TPaintGrid& FOwner;
    TPaintItemList* FItems = nullptr;
    const TPaintItemList* FAllItems = nullptr;
    std::vector<TRuleRow> FRows;
    QList<QIcon> FSwatches;
    QList<QIcon> FImageIcons;
    bool FResetToDef = false;
    bool FInAddItem = false;
    bool FInInit = false;
    int FShownRow = -1;
};

// The factory the program registers with TPaintGrid::SetPaintDlgFactory.
std::unique_ptr<IPaintDlg> CreatePaintDlg(TPaintGrid& owner);
void RegisterPaintDlg();

} // namespace kel::pos
