// The sale window's scanned codes (goods, marking codes, cards, gift cards, agents) and cards.
#include "PosMainForm.h"

#include "foundation/KelExcept.h"
#include "foundation/scanner/DmScanner.h"

#include <QAction>

namespace kel::pos {

// Placeholders until the scan area lands: each refuses.

void TfrmPosMain::ConnectScanActions()
{
    connect(actScanner, &QAction::triggered, this, [this] {
        QString code;
        if (dmScanner && dmScanner->ReadBarCode(code))
            RunAction([&] { AddBarCode(code, false); });
    });
}

void TfrmPosMain::AddBarCode(const QString& /*BarCode*/, bool /*Manual*/)
{
    throw Exception(QStringLiteral("не готово"));
}

void TfrmPosMain::AddTag(const QString& /*BarCode*/, bool /*Manual*/)
{
    throw Exception(QStringLiteral("не готово"));
}

void TfrmPosMain::AddCard(TCardInfo& /*Card*/, bool /*ShowDlg*/)
{
    throw Exception(QStringLiteral("не готово"));
}

void TfrmPosMain::DeleteCard(const QString& /*CardNum*/)
{
    throw Exception(QStringLiteral("не готово"));
}

} // namespace kel::pos
