/*
 * Asks the cashier a list of yes/no questions in a modal grid and tells whether each was answered
 * yes. The constructor builds an in-memory table of question and tick and binds the grid to it.
 * Exec fills that table, runs the window and reads the ticks back from the same rows, so the modal
 * result plays no part in the answer.
 */
#include "OlekstraCheckDlg.h"

#include "foundation/db/GridColumns.h"
#include "foundation/db/MemTable.h"
#include "uiframework/grid/DBGridEh.h"


#include <memory>

namespace kel::pos {

TfrmOlekstraCheckDlg::TfrmOlekstraCheckDlg(QWidget* owner)
    : TfrmOlekstraListDlg("frmOlekstraCheckDlg", QStringLiteral("Олекстра Контрольные вопросы"), 560, 300, owner)
{
    tbCheck = new TMemTable(this);
    tbCheck->setObjectName(QStringLiteral("tbCheck"));
    TField* text = tbCheck->AddField(QStringLiteral("TEXT"), ftString, 2000);
    text->SetDisplayLabel(QStringLiteral("Вопрос"));
    text->SetReadOnly(true);
    TField* yes = tbCheck->AddField(QStringLiteral("YES"), ftBoolean);
    yes->SetDisplayLabel(QStringLiteral("Да"));
    yes->SetRequired(true);

    grCheck = new TDBGridEh(this);
    grCheck->setObjectName(QStringLiteral("grCheck"));
    grCheck->SetDataSet(tbCheck);
    grCheck->Columns().SetFromFields(false);
    grCheck->Columns().Add(QStringLiteral("TEXT"))->SetWidth(440);
    grCheck->Columns().Add(QStringLiteral("YES"))->SetWidth(60);
    grCheck->SetReadOnly(false);
    LayOut(grCheck, tbCheck);
}

TfrmOlekstraCheckDlg::~TfrmOlekstraCheckDlg() = default;

void TfrmOlekstraCheckDlg::Fill(const QStringList& Questions)
{
    tbCheck->Close();
    tbCheck->Open();
    // Each answer starts as no, so a question the cashier passes over counts as not confirmed.
    for (const QString& q : Questions)
        tbCheck->AppendRecord({q, false});
    tbCheck->First();
}

void TfrmOlekstraCheckDlg::FormShow()
{
    TfrmBase::FormShow();
    // The cursor starts in the answer column, as the question text is read-only.
    if (TGridColumn* c = grCheck->Columns().ColumnByField(QStringLiteral("YES")))
        grCheck->SetCurrentColumn(c->ID());
    grCheck->setFocus();
}

bool TfrmOlekstraCheckDlg::AllYes()
{
    // A tick still being edited is posted first, otherwise the loop could read its old value. With
    // no rows the result is true.
    tbCheck->TryPost();
    for (tbCheck->First(); !tbCheck->Eof(); tbCheck->Next())
        if (!tbCheck->FBN(u"YES")->AsBoolean())
            return false;
    return true;
}

bool TfrmOlekstraCheckDlg::Exec(const QStringList& Questions)
{
    std::unique_ptr<TfrmOlekstraCheckDlg> dlg(CreateForm<TfrmOlekstraCheckDlg>(nullptr));
    dlg->Fill(Questions);
    dlg->ShowModal();
    return dlg->AllYes();
}

} // namespace kel::pos
