#pragma once
// Windows of the goods area that later modules of the register provide. Each module sets its
// procedure at start; while a procedure is empty the action that would call it is hidden.
//   if (NetStockProc) NetStockProc(this, searchText);
#include <QString>
#include <QtGlobal>

#include <functional>

class QWidget;

namespace kel::pos {

// A window that can take a goods party chosen on one of its panels (a substitute, a goods
// item of the day) as if the cashier had chosen it in its own list.
class IAltChoiceMaster {
public:
    virtual ~IAltChoiceMaster() = default;
    virtual void AltChoice(qint64 IID) = 0;
};

// From the stock list "Товарные запасы отдела":
// F3 "Запасы аптек сети": the chain's stock of the goods, modal, seeded with the search text.
extern std::function<void(QWidget* Owner, const QString& SearchText)> NetStockProc;
// F4 "Прайс-лист предзаказа": the pre-order price list, modal.
extern std::function<void(QWidget* Owner)> CliPriceListProc;
// F5 "Все товары": the whole catalogue for the department, seeded with the search text; true
// with the party IID when the cashier handed a stocked substitute over.
extern std::function<bool(QWidget* Owner, int DepID, const QString& SearchText, qint64& IID)>
    DeficitProc;

// From the sale window:
// "Предзаказы": the client pre-orders of the pharmacy.
extern std::function<void(QWidget* Owner)> CliOrdersProc;
// The employee's plans and scores ("Мотивационные планы", "Баллы сотрудника"), modal.
extern std::function<void(QWidget* Owner)> UserPlansProc;
extern std::function<void(QWidget* Owner)> UserScoreProc;
// "Цена конкурента" for the bill line Num of the bill DocID; true when a price was recorded.
extern std::function<bool(QWidget* Owner, int Num, qint64 DocID)> CompPriceProc;

// The goods-of-the-day panel as the sale window holds it in its host.
class IDayMedsPanel {
public:
    virtual ~IDayMedsPanel() = default;
    virtual QWidget* Widget() = 0;
    // Reads the list again (the bill's department may have changed).
    virtual void RefreshItems() = 0;
    virtual void FocusGrid() = 0;
};
// Creates the goods-of-the-day panel inside Host (filling it); the sale window owns it by Host.
extern std::function<IDayMedsPanel*(QWidget* Host)> DayMedsPanelProc;

} // namespace kel::pos
