#pragma once
// "Запасы аптек сети": which pharmacies of the chain hold a goods item, with quantities, prices,
// markups and expiry. A pharmacy node reads the chain's snapshot NET_STOCK; the office node reads
// the live stock of every node's departments. The goods name is matched word by word in the
// typed order ("*" lists everything, an empty name nothing); "Аптеки" narrows the pharmacies.
//   auto* w = CreateForm<TfrmNetStock>();  w->SetSearchText(text);  w->ShowModal();
#include "uiframework/reportwin/ReportForm.h"

class QLabel;

namespace kel::pos {

class TDBEditEh;
class TfrDepList;

class TfrmNetStock : public TfrmReport {
    Q_OBJECT
public:
    explicit TfrmNetStock(QWidget* owner = nullptr);
    ~TfrmNetStock() override;

    TIBCQuery* qrStockCO;          // the live stock of the office node
    TDBEditEh* edMedName;          // the goods name, "* Все товары"
    TfrDepList* frDepList;         // "Аптеки"
    QAction* actQuit;              // "Выход", Escape: enabled only while modal
    QLabel* sbSupplier;            // the row's supplier and delivery date
    TKelReportDataSet* psFirmInfo; // "ЮЛ", "Юр лицо"
    TKelReportDataSet* psPredInfo; // "АП", "Атрибуты предприятия"

    // The goods name of the parameter record, before the window is shown.
    void SetSearchText(const QString& text);
    int ShowModal();
    bool IsOffice() const { return FOffice; }

    // The LIKE pattern of a typed goods name: "%" + each lower-cased word + "%", with "%", "_"
    // and the escape character "\" escaped. Empty for no words.
    static QString MedNamePattern(const QString& text);
    // The pharmacy list's node ids, each checked as a number; empty for no list ("null").
    static QStringList CheckedNodes(const QString& nodesList);

    // The status bar from the current row.
    void UpdateStatusBar();
    // The highlighting's expiry tests of the current row ("EXPIRED", "SHORT").
    bool EventItemTrue(const QString& itemID);

protected:
    void FormCreate() override;
    void FormShow() override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void PrintManBeforePrint(TPrintManager& sender, int reportIndex, bool inDesigner) override;

private:
    void BeforeOpenMain();
    void ApplyFieldFormats();

    bool FOffice = false;
    TModalLoop FModal;
};

// Sets NetStockProc (the stock list's F3) and offers the window as the main-menu task
// "Запасы аптек сети".
void SetNetStockProcs();

} // namespace kel::pos
