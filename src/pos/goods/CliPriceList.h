#pragma once
// "Прайс-лист предзаказа": the pre-order price list the back office prepared (CLI_PRICE), with
// the client's basket below it. The cashier adds positions, sets quantities (and, with the
// right, retail prices) and hands the basket to the order dialog. The basket lives only in this
// window: refreshing, clearing, closing with No or a recorded order empties it.
//   ShowCliPriceList(this);                  // modal, from the stock list (F4)
//   RegistryCliPriceList();                  // the main-menu task 340 under "Заказы"
#include "uiframework/reportwin/ReportForm.h"

#include "foundation/db/IBCQueryEx.h"

class QLabel;
class QLineEdit;

namespace kel::pos {

class TfrmCliPriceList : public TfrmReport {
    Q_OBJECT
public:
    explicit TfrmCliPriceList(QWidget* owner = nullptr);
    ~TfrmCliPriceList() override;

    QString FormKey() const override { return QStringLiteral("frmCliPriceList"); }

    TIBCQuery* qrHeader;        // CLI_PRICE_TIME of the organisation
    QLineEdit* edPriceTime;     // "Дата прайс-листа предзаказа", read-only
    TIBCQueryEx* qrItems;       // the basket, kept in memory only
    TDataSource* dsItems;
    QWidget* plItems;           // the basket's panel under the price list
    TDBGridEh* grItems;
    QMenu* miPriceList;         // "Прайс-лист"
    QMenu* miOrder;             // "Предзаказ"
    QAction* actItemAdd;        // "Добавить товар", Ctrl+A
    QAction* actItemDel;        // "Удалить товар", Ctrl+D
    QAction* actItemQtty;       // "Количество", keypad *
    QAction* actItemPlus;       // "Количество +1", keypad +
    QAction* actNewOrder;       // "Оформить предзаказ", Ctrl+Enter
    QAction* actItemsClear;     // "Очистить предзаказ", Ctrl+Esc
    QAction* actMedInfo;        // "Описание товара", F2
    QAction* actEscape;         // Escape of the modal window

    // The price list is older than a day and the cashier has not agreed to order from it yet.
    bool OldPriceWarn() const { return FOldPriceWarn; }
    // Full right on the pre-orders (task 342).
    bool OrderRight() const { return FOrderRight; }

    int ShowModal();
    bool IsModal() const { return FModal.Running(); }
    void SetModalResult(int r) { FModal.SetResult(this, r); }
    int ModalResult() const { return FModal.Result(); }

    // Reads the header again and sets the staleness flag from it.
    void OpenHeader();
    // Reopens the basket empty.
    void ReopenItems();
    void UpdateActions();

    void actItemAddExecute();
    void actItemDelExecute();
    void actItemQttyExecute();
    void actItemPlusExecute();
    void actNewOrderExecute();
    void actItemsClearExecute();
    void actMedInfoExecute();
    void actEscapeExecute();

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormClose() override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool HasPriceRow() const;
    bool HasBasketRow() const;

    bool FOldPriceWarn = false;
    bool FOrderRight = false;
    int FDesignedItemsHeight = 160;
    TModalLoop FModal;
};

// The pre-order price list, modal (the stock list's F4).
void ShowCliPriceList(QWidget* Owner);
// Offers the price list as the main-menu task 340 under "Заказы".
TMMItemForm* RegistryCliPriceList();

// The basket's markup: (retail − purchase) × 100 / purchase, Null without a purchase price.
QVariant CliRate(const QVariant& SPrice, const QVariant& RPrice);

} // namespace kel::pos
