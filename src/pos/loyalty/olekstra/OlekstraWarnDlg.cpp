/*
 * Shows warnings in a read-only modal grid, the text beside what it concerns. Each entry is one
 * string whose parts are separated by character 8; Fill splits it into the two columns. Exec
 * fills, shows and discards the window and returns nothing, so the warnings only inform.
 */
#include "OlekstraWarnDlg.h"

#include "foundation/db/GridColumns.h"
#include "foundation/db/MemTable.h"
#include "uiframework/grid/DBGridEh.h"

#include <QHeaderView>
#include <QTableView>

#include <memory>

namespace kel::pos {

TfrmOlekstraWarnDlg::TfrmOlekstraWarnDlg(QWidget* owner)
    : TfrmOlekstraListDlg("frmOlekstraWarnDlg", QStringLiteral("Олекстра Предупреждения"), 640, 320, owner)
{
    tbWarn = new TMemTable(this);
    tbWarn->setObjectName(QStringLiteral("tbWarn"));
    tbWarn->AddField(QStringLiteral("TEXT"), ftString, 2000)->SetDisplayLabel(QStringLiteral("Предупреждение"));
    tbWarn->AddField(QStringLiteral("ITEM"), ftString, 120)->SetDisplayLabel(QStringLiteral("Относится к"));

    grWarn = new TDBGridEh(this);
    grWarn->setObjectName(QStringLiteral("grWarn"));
    grWarn->SetDataSet(tbWarn);
    grWarn->Columns().SetFromFields(false);
    grWarn->Columns().Add(QStringLiteral("TEXT"))->SetWidth(380);
    grWarn->Columns().Add(QStringLiteral("ITEM"))->SetWidth(200);
    grWarn->SetReadOnly(true);
    // Bold navy column titles.
    grWarn->View()->horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section { color: navy; font-weight: bold; }"));
    LayOut(grWarn, tbWarn);
}

TfrmOlekstraWarnDlg::~TfrmOlekstraWarnDlg() = default;

void TfrmOlekstraWarnDlg::Fill(const QStringList& Entries)
{
    tbWarn->Close();
    tbWarn->Open();
    for (const QString& entry : Entries) {
        // Part 0, the line number, is not shown. "3\bText\bGoods" gives "Text" and "Goods";
        // "3\bText" has no part 2, section returns an empty string for it, and the row is labelled
        // as concerning the whole bill.
        const QString text = entry.section(QChar(8), 1, 1);
        const QString item = entry.section(QChar(8), 2, 2);
        tbWarn->AppendRecord({text, item.isEmpty() ? QStringLiteral("Чеку в целом") : item});
    }
    tbWarn->First();
}

void TfrmOlekstraWarnDlg::Exec(const QStringList& Entries)
{
    // The window has no owner, so the unique_ptr destroys it, also when ShowModal throws.
    std::unique_ptr<TfrmOlekstraWarnDlg> dlg(CreateForm<TfrmOlekstraWarnDlg>(nullptr));
    dlg->Fill(Entries);
    dlg->ShowModal();
}

} // namespace kel::pos
