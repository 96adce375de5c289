#pragma once
// "Товарные запасы отдела": the positive stock of one department, one row per party (IID), from
// which the cashier picks what goes into the bill; and the engine behind every lookup that turns
// a code into a stock row. The sale window keeps one instance for its whole life.
//   frm->SetDepID(dep);
//   if (frm->FindBarCode(code)) AddItem(*frm->SourceDS());   // one row: taken without a window
//   if (frm->ChoiceOne(nullptr)) AddItem(*frm->SourceDS());    // the cashier picks
// A lookup opens the list with its condition and decides 0 or 1 rows without showing the window;
// two or more rows show it for the cashier to pick. The full list is read again at the next
// showing, not per scan.
#include "GoodsProcs.h"

#include "uiframework/choice/ChoiceBaseForm.h"

#include <QVariant>

class QLabel;

namespace kel::pos {

class TDockingHolder;
class TPaintGrid;
class TPaintItemList;

class TfrmStockPos : public TfrmChoiceBase, public IAltChoiceMaster {
    Q_OBJECT
public:
    explicit TfrmStockPos(QWidget* owner = nullptr);
    ~TfrmStockPos() override;

    // ---- components
    TIBCQueryEx* qrByIID;     // one party of one department (the alternative choice)
    QAction* actMedInfo;      // F2 "Описание товара"
    QAction* actNetStock;     // F3 "Запасы аптек сети"
    QAction* actCliPriceList; // F4 "Прайс-лист предзаказа"
    QAction* actDeficit;      // F5 "Все товары"
    QAction* actSynFind;      // F11 "Поиск синонимов"
    QAction* actScanner;      // Insert: the scanner's code located in the list
    QAction* actUseDepList;   // "Список отделов"
    QAction* actSearchFocus;  // "Строка поиска при входе"
    QMenu* miInfo;            // "Информация"
    QToolBar* ToolBar;
    QWidget* plLabels;
    QLabel* lbDep;
    QLabel* lbBarCode;
    QLabel* lbSynFind;
    QLabel* sbProps;          // status panel 1: the party's goods-property text
    QLabel* sbPlace;          // status panel 2: its storage place
    TDockingHolder* DockingHolder;

    // The text of the statement that lists the parties of a maker barcode; it is spliced into
    // the main list, never opened by itself.
    static QString VBarSQL();

    int DepID() const { return FDepID; }
    // A new department refreshes the list (reopened at once when the window shows); the labels
    // are updated in every case.
    void SetDepID(int value);

    // Looks the code up in the stock of DepID (never the department-list mode): an in-store code
    // by IID or ALT_IID, any other code by the goods' or the party's maker barcode. One row is
    // chosen without a window, several open the window for the cashier (Cancel gives false);
    // none raises the warning "Штрих-код %s не найден в товарных запасах отдела".
    bool FindBarCode(const QString& BarCode);
    // Chooses the party IID of DepID and closes the window with OK (the window is shown); the
    // warning "Альтернативный товар не найден!" when the department has none of it.
    void AltChoice(qint64 IID) override;
    // Rewrites the two status panels from the active grid's current row.
    void UpdateStatusBar();
    // The scanner's code located in the shown list (the cursor moves, nothing is chosen); the
    // warning "Товар с штрих-кодом %s не найден" when no row has it.
    void LocateBarCode(const QString& BarCode);

    // ---- state, read by tests and the sale window
    bool UseDepList() const { return FUseDepList; }
    const QString& SynFindStr() const { return FSynFindStr; }
    qint64 FindIID() const { return FFindIID; }
    const QString& FindBarCodeText() const { return FFindBarCode; }
    bool SearchFocus() const;

protected:
    TDataSet* GetSourceDS() override;
    void FormCreate() override;
    void FormShow() override;
    void FormClose() override;
    void UpdateChoiceAction() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void DeclareFields(TIBCQueryEx* q, bool withDep);
    void PrepareMain();
    QString CheckedPosDeps() const;
    void UpdateLabels();
    void ReopenMain();
    void SynFindOff();
    void GridRefresh();
    void FindCleanup();
    bool EventItemTrue(const QString& itemID);
    void PopulateDefItems(TPaintGrid& grid, TPaintItemList& items);
    void AddEventItems(TPaintGrid& grid, TPaintItemList& items);
    void SetupActions();
    void UpdateInfoActions();

    void actMedInfoExecute();
    void actNetStockExecute();
    void actCliPriceListExecute();
    void actDeficitExecute();
    void actSynFindExecute();
    void actScannerExecute();
    void actUseDepListExecute();
    void actSearchFocusExecute();

    int FDepID = 0;
    qint64 FFindIID = 0;
    QString FFindBarCode;
    TDataSet* FSourceDS = nullptr;
    QString FSynFindStr;
    bool FInNetStock = false;
    bool FUseDepList = false;
    bool FReopen = false;   // the list is read again at the next showing
};

// The screen's active control when it is a data grid whose dataset has a non-null field of that
// name: the field (and true); false otherwise.
bool ActiveField(const QString& FieldName, TField*& Field);
// That field's display text; empty otherwise.
QString ActiveFieldText(const QString& FieldName);
// That field's value; Default otherwise.
QVariant ActiveFieldValue(const QString& FieldName, const QVariant& Default);

} // namespace kel::pos
