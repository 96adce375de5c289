#pragma once
// "Все товары": the whole goods catalogue searched through the server (more than two characters,
// every word anywhere in the name), with the department's stock and last price of each goods
// item. "Добавить в дефицит" records a shortage entry with a quantity and a reason for the
// register's own department; the substitutes panel "Замены" below offers stocked alternatives,
// and choosing one closes the window with that party.
//   qint64 iid = 0;  if (TfrmDeficit::Exec(depId, searchText, iid)) stock->AltChoice(iid);
#include "GoodsProcs.h"

#include "uiframework/anketa/AnketaDb.h"
#include "uiframework/reportwin/ReportForm.h"

namespace kel::pos {

class TDBComboBoxEh;
class TDBEditEh;
class TDBNumberEditEh;
class TDockingHolder;

class TfrmDeficit : public TfrmReport, public IAltChoiceMaster {
    Q_OBJECT
public:
    explicit TfrmDeficit(QWidget* owner = nullptr);
    ~TfrmDeficit() override;

    TIBCQuery* spDeficit;          // EXECUTE PROCEDURE PR_KM_DEFICIT
    QAction* actDeficit;           // "Добавить в дефицит", the grid's default action
    QAction* actQuit;              // "Выход", Escape
    QMenu* miInfo;                 // "Информация": the substitutes panel's entry
    QWidget* plBottom;             // the hidden host of "Замены"
    TDockingHolder* DockingHolder;

    // Shows the window modally over the department's stock and prices, the list filtered by
    // Search; true with the party IID when a substitute was handed over, false otherwise.
    static bool Exec(int DepID, const QString& Search, qint64& IID);
    // The substitutes panel's choice: kept, and the window closes with OK.
    void AltChoice(qint64 IID) override;

    int DepID() const { return FDepID; }
    void SetDepID(int v) { FDepID = v; }
    void SetSearch(const QString& v) { FSearch = v; }
    qint64 ChosenIID() const { return FIID; }
    int ShowModal();

    // The shortage entry on the current row (the action's handler).
    void actDeficitExecute();
    // Runs the entry dialog on the row in edit; tests replace it.
    std::function<bool(TDataSet* row)> OnRunEditDialog;

protected:
    void FormShow() override;
    void closeEvent(QCloseEvent* e) override;

private:
    void BeforeOpenMain();
    void UpdateActions();

    int FDepID = 0;
    QString FSearch;
    qint64 FIID = 0;
    TModalLoop FModal;
};

// "Добавить в дефицит": the row's goods (read-only), its quantity (focused) and a note chosen
// from "Дорого", "Дефектура", "Бой/брак" or typed.
class TfrmDeficitEdit : public TfrmAnketaDb {
    Q_OBJECT
public:
    explicit TfrmDeficitEdit(QWidget* owner = nullptr);
    ~TfrmDeficitEdit() override;

    // Runs the dialog on the row in edit; true on OK. The dialog is freed.
    static bool Exec(TDataSet* Row);

    TDBEditEh* edMED_NAME;        // "Товар"
    TDBEditEh* edVendorName;      // "Производитель"
    TDBEditEh* edCountryName;     // "Страна"
    TDBNumberEditEh* edQTTY;      // "Кол-во"
    TDBComboBoxEh* cbCOMMENT;     // "Примечание"

protected:
    void FormCreate() override;
};

// Sets DeficitProc (the stock list's F5).
void SetDeficitProcs();

} // namespace kel::pos
