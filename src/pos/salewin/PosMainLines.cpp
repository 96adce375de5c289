// The sale window's bill lines, their actions and the stock choice.
#include "PosMainForm.h"

#include "foundation/KelExcept.h"
#include "goods/StockPos.h"

#include <QKeyEvent>

namespace kel::pos {

// Placeholders until the lines area lands: each refuses.

void TfrmPosMain::ConnectLineActions() {}

void TfrmPosMain::AltChoice(qint64 /*IID*/)
{
    throw Exception(QStringLiteral("не готово"));
}

void TfrmPosMain::AddItem(TDataSet* /*StockDS*/)
{
    throw Exception(QStringLiteral("не готово"));
}

TfrmStockPos* TfrmPosMain::StockChoice()
{
    throw Exception(QStringLiteral("не готово"));
}

void TfrmPosMain::keyPressEvent(QKeyEvent* event)
{
    TfrmBase::keyPressEvent(event);
}

} // namespace kel::pos
