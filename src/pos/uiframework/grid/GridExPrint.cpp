// The grid frame's output tools: copy to the clipboard, the printed grid with its title, the
// spreadsheet export, the column chooser, auto width and the highlighting dialog.
#include "GridExFrame.h"

#include "Finally.h"

#include "Clipboard.h"
#include "ColumnsDlg.h"
#include "GridExport.h"
#include "PrintDBGridEh.h"

#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"
#include "foundation/forms/MixFuncWin.h"
#include "uiframework/highlight/PaintGrid.h"

#include <QApplication>

#include <vector>

namespace kel::pos {

namespace {

constexpr int kPrintAskAbove = 3000;   // more rows than this are printed only when confirmed

} // namespace

QString TfrGridEx::GetPrintTitle() const
{
    if (TfrmBase* form = OwnerForm())
        return form->GetPrintTitle();
    return window() ? window()->windowTitle() : QString();
}

void TfrGridEx::GetColText(TGridColumn& column, int /*row*/, QString& text)
{
    // Numbers are shown with no-break spaces between digit groups; a spreadsheet reads them
    // only without.
    if (const TField* f = column.Field(); f && IsNumericType(f->DataType()))
        text.remove(QChar(0x00A0));
}

void TfrGridEx::actGridCopyExecute()
{
    if (SelectedCount() > 0) {
        TGridColumns& cols = Grid->Columns();
        std::vector<TGetCellTextEvent> own;
        own.reserve(std::size_t(cols.Count()));
        for (int i = 0; i < cols.Count(); ++i) {
            own.push_back(cols[i]->OnGetCellText);
            // The column's own text comes first, so that the copy holds what the grid shows.
            cols[i]->OnGetCellText = [this, prev = own.back()](TGridColumn& c, int row, QString& text) {
                if (prev)
                    prev(c, row, text);
                GetColText(c, row, text);
            };
        }
        // Every column gets its own hook back, also after a failed copy.
        TFinally restore{[&] {
            for (int i = 0; i < cols.Count() && i < int(own.size()); ++i)
                cols[i]->OnGetCellText = own[std::size_t(i)];
        }};
        Grid->CopySelectedRows();
        return;
    }
    TField* f = Grid->SelectedField();
    if (f && FDS && FDS->Active() && !FDS->IsEmpty() && !f->IsNull())
        Clipboard().SetText(f->DisplayText().remove(QChar(0x00A0)));
}

void TfrGridEx::actPrintGridExecute()
{
    if (FDS && FDS->Active() && FDS->RecordCount() > kPrintAskAbove && SelectedCount() == 0)
        ConfirmAbort(QStringLiteral("Вывести на печать %1 позиций?").arg(FDS->RecordCount()), QMessageBox::No);
    if (!PrintGrid)
        PrintGrid = new TPrintDBGridEh(Grid, this);
    const QString title = GetPrintTitle();
    if (title.isEmpty()) {
        PrintGrid->BeforeGridText.clear();
    } else {
        QString html = title.toHtmlEscaped();
        html.replace(u'\n', QStringLiteral("<br>"));
        PrintGrid->BeforeGridText =
            QStringLiteral("<div align=\"center\" style=\"font-family:'Arial'; font-size:10pt; font-weight:bold\">%1"
                           "<br>&nbsp;</div>").arg(html);
    }
    PrintGrid->Preview();
}

void TfrGridEx::actExportExcelExecute()
{
    QString header = GetPrintTitle();
    header.remove(u'\n');
    TDataSet* ds = FDS.data();
    if (ds)
        ds->DisableControls();
    TFinally enable{[ds] {
        if (ds)
            ds->EnableControls();
    }};
    if (glOpenOffice) {
        TGTOO_Params params = Def_GTOO_Params();
        params.Grid = Grid;
        GridehToOpenOffice(params);
    } else {
        ExcelCopyGridDDE(Grid, QString(), header);
    }
}

void TfrGridEx::actColumnAutoWidthExecute()
{
    TGridColumn* image = FindImageCol();
    const int imageWidth = image ? image->Width() : 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TFinally done{[&] {
        QApplication::restoreOverrideCursor();
        if (image)
            image->SetWidth(imageWidth);
    }};
    Grid->OptimizeAllColsWidth(0, 3000);
}

void TfrGridEx::actColumnSetExecute()
{
    if (!TfrmColumnsDlg::ExecDlg(Grid))
        return;
    UpdateImageCol();
    SaveGrid();
}

void TfrGridEx::actPaintGridExecute()
{
    PaintGrid->Customize();
    UpdateImageCol();
}

void TfrGridEx::UpdateOutputActions()
{
    // The output actions stay enabled: without rows each of them has nothing to do and does
    // nothing.
}

void TfrGridEx::InitOutputPart()
{
    auto on = [this](QAction* a, void (TfrGridEx::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    on(actGridCopy, &TfrGridEx::actGridCopyExecute);
    on(actPrintGrid, &TfrGridEx::actPrintGridExecute);
    on(actExportExcel, &TfrGridEx::actExportExcelExecute);
    on(actColumnAutoWidth, &TfrGridEx::actColumnAutoWidthExecute);
    on(actColumnSet, &TfrGridEx::actColumnSetExecute);
    on(actPaintGrid, &TfrGridEx::actPaintGridExecute);
}

} // namespace kel::pos
