#pragma once
// "Чек": one stored bill shown read-only: the header with its sums, payments and bonus figures,
// the bill's cards and its lines. The status bar shows the goods properties of the current line.
//   TfrmBillDetail::Exec(docId);   // modal; the window frees itself when closed
#include "foundation/db/DataSource.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/forms/FrmBase.h"

class QStatusBar;

namespace kel::pos {

class TdmBill;
class TDBGridEh;
class TDBEditEh;
class TfrGridEx;

class TfrmBillDetail : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmBillDetail(QWidget* owner = nullptr);
    ~TfrmBillDetail() override;

    QString FormKey() const override { return QStringLiteral("frmBillDetail"); }

    // Opens the bill DocID with its lines and cards and shows it modally.
    static void Exec(qint64 DocID);

    TdmBill* dmBill;          // the window's own bill module
    TDataSource* dsBill;
    QWidget* plHeader;        // read-only header controls
    QList<TDBEditEh*> HeaderEdits;
    TIBCQueryEx* qrCards;
    TDataSource* dsCards;
    TDBGridEh* gdCards;
    TfrGridEx* frGrid;       // the bill's lines
    QStatusBar* StatusBar;

    void OpenBill(qint64 DocID);
    int ShowModal();

protected:
    void FormShow() override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void ItemsGridTimer();
    // The columns as wide as their titles and values; the goods name takes the room left.
    void FitColumns();
    TModalLoop FModal;
};

} // namespace kel::pos
