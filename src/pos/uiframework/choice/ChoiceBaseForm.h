#pragma once
// The base of the modal pickers in which the cashier takes one or several rows of a list
// (department stock, bills to return, reservations, prescriptions, sale types): the grid frame
// over qrMain, a parameter record kept per user, and two ways of being called.
//   dlg->Choice([&](TDataSet& ds) { AddItem(ds); }, true);      // each chosen row to a callback
//   dlg->ChoiceOne(qrBill, "MED_ID;PRICE=SALE_PRICE");            // the row's fields copied over
// A callback that fails on one of several rows is logged and the user decides whether the
// others go on; fatal errors end the walk at once.
#include "uiframework/grid/GridExFrame.h"

#include "foundation/db/DataSource.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/FrmBase.h"

#include <QPointer>

#include <functional>

class QMenu;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace kel::pos {

using TChoiceProcRef = std::function<void(TDataSet& ds)>;

class TfrmChoiceBase : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmChoiceBase(QWidget* owner = nullptr);
    ~TfrmChoiceBase() override;

    // ---- components
    QToolBar* ToolBarChoice;
    QToolBar* MainToolBar;
    QToolButton* tbChoice;
    QToolButton* tbClose;
    QMenu* mnuChoice;         // "Выбор": miChoice, miClose
    QAction* miChoice;
    QAction* miClose;
    QMenu* miTable;           // "Таблица"
    QMenu* miSettings;        // "Настройки"
    QMenu* miPrint;           // "Печать"
    QWidget* plClient;
    QWidget* plParams;        // parameter controls of descendants (height 0 here)
    TfrGridEx* frGrid;
    QMenu* GridMenu;
    TIBCQueryEx* qrMain;
    TMemTable* Params;        // fields defined by descendants
    TDataSource* dsParams;
    QStatusBar* StatusBar;
    QAction* actChoice;       // "Выбор": enabled while qrMain has a current row
    QAction* actClose;        // "Закрыть": Esc, closes without a choice

    // Shows the window modally, each chosen row going to onChoice (released afterwards in every
    // case); multi switches the grid's multi-selection. True when it closed with OK.
    bool Choice(const TChoiceProcRef& onChoice, bool multi);
    // Single choice; on OK the fields named in destFields (";"-separated, "DEST=SOURCE" or one
    // name for both, empty: all same-named) go from SourceDS into destDS, Nulls included, destDS
    // put into edit when browsing. True on OK.
    bool ChoiceOne(TDataSet* destDS, const QString& destFields = {});

    // Re-reads the current row when qrMain has a refresh statement and rows.
    void RefreshItem();
    // Closes qrMain; a visible window refreshes through the grid frame.
    void RefreshDS();
    bool RefreshOnShow() const { return FRefreshOnShow; }
    void SetRefreshOnShow(bool v) { FRefreshOnShow = v; }
    int SelCount() const { return FSelCount; }   // rows selected when the choice was confirmed
    int OkCount() const { return FOkCount; }     // rows the callback took without an error
    TDataSet* SourceDS() { return GetSourceDS(); }
    TDBGridEh* Grid() const { return frGrid->Grid; }

    // Sets the modal result once the current event has finished (closing from inside a handler
    // that must run to its end).
    void PostModalClose(int modalResult);

    virtual void LoadParams();
    virtual void SaveParams();

    int ShowModal();
    int ModalResult() const { return FModal.Result(); }
    // Any result but mrNone closes the modal window.
    void SetModalResult(int r);

protected:
    // The rows chosen from; a descendant may offer a dataset of its own.
    virtual TDataSet* GetSourceDS();
    void FormCreate() override;
    void FormShow() override;
    void FormClose() override;
    void closeEvent(QCloseEvent* e) override;

    void actChoiceExecute();
    void actCloseExecute();
    virtual void UpdateChoiceAction();

private:
    class TStateLink;
    void ChooseCurrent();

    TChoiceProcRef FOnChoice;
    bool FRefreshOnShow = false;
    bool FNeedRefresh = false;
    bool FSaveParams = false;
    int FOkCount = 0;
    int FSelCount = 0;
    TModalLoop FModal;
    std::unique_ptr<TStateLink> FStateLink;
};

} // namespace kel::pos
