#pragma once
// "Товары дня": the stocked parties of the goods of the day of the marketing programme's active
// events, in the departments of this register, holding more than one whole pack; read again
// once per new bill (the master's DOC_ID), not on every row change. "Добавить в чек" hands the
// row's party to the sale window when that is the master.
#include "DockGridBase.h"

namespace kel::pos {

class TdfProAptDayMeds : public TfrmDockGridBase {
    Q_OBJECT
public:
    explicit TdfProAptDayMeds(QWidget* owner = nullptr);

    QAction* actAddItem = nullptr;   // "Добавить в чек"

    // Re-reads the list when the master's DOC_ID is set and differs from the last one read.
    void RefreshItems() override;
    void UpdateActions() override;
    qint64 LastDocID() const { return FLastDocID; }

protected:
    void ItemsBeforeOpen() override;

private:
    void actAddItemExecute();

    qint64 FLastDocID = 0;
};

// The money green of the goods-of-the-day titles (RGB 192, 220, 192).
QColor MoneyGreen();

} // namespace kel::pos
