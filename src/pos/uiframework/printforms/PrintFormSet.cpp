/*
 * Shows a report list as rows with check boxes and writes the checks back into that same list. The
 * constructor tags each row with its form's index and OkClick finds the form by that tag, so the
 * list must outlive the dialog and keep its order while it is open. Storing the result is left to
 * the caller.
 */
#include "PrintFormSet.h"

#include "ReportDesc.h"

#include "foundation/forms/ProfileDlg.h"

#include <QVBoxLayout>

namespace kel::pos {

TfrmPrintFormSet::TfrmPrintFormSet(TReportList& list, QWidget* owner) : TfrmAnketa(owner), FList(list)
{
    setObjectName(QStringLiteral("frmPrintFormSet"));
    setWindowTitle(QStringLiteral("Печатные формы"));
    auto* v = new QVBoxLayout(CPanel);
    v->setContentsMargins(4, 4, 4, 4);
    frGrid = new TfrGridList(CPanel);
    frGrid->setObjectName(QStringLiteral("frGrid"));
    v->addWidget(frGrid);
    for (int i = 0; i < list.Count(); ++i) {
        // The row's object carries the form's place in the list; the frame owns it.
        auto* item = new QObject(frGrid);
        item->setProperty("Index", i);
        frGrid->AddItem(list.Items(i)->RepName, item, list.Items(i)->Visible);
    }
    resize(350, 400);
}

void TfrmPrintFormSet::OkClick()
{
    // Visible changes here and not while boxes are clicked, so the list keeps its old flags until
    // OK.
    frGrid->ForEachItem([this](QObject* item, int, bool checked) {
        const int i = item->property("Index").toInt();
        if (i >= 0 && i < FList.Count())
            FList.Items(i)->Visible = checked;
    });
    TfrmAnketa::OkClick();
}

bool TfrmPrintFormSet::Exec(TReportList& list)
{
    TfrmPrintFormSet dlg(list);
    return dlg.ShowModal() == mrOk;
}

} // namespace kel::pos
