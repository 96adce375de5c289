/*
 * Supplies the frame, the OK button and the closing behaviour of a modal list window. A derived
 * class builds its grid and table and passes both to LayOut, which must happen before the window
 * is shown, because btnOK and FRows are null until then. OK and Enter in the grid end in the same
 * click handler, which gives the modal loop mrOk.
 */
#include "OlekstraListDlg.h"

#include "foundation/db/MemTable.h"
#include "uiframework/grid/DBGridEh.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace kel::pos {

TfrmOlekstraListDlg::TfrmOlekstraListDlg(const char* Name, const QString& Title, int Width, int Height,
                                         QWidget* owner)
    : TfrmBase(owner)
{
    setObjectName(QString::fromLatin1(Name));
    setWindowTitle(Title);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(Width, Height);
}

TfrmOlekstraListDlg::~TfrmOlekstraListDlg() = default;

void TfrmOlekstraListDlg::LayOut(TDBGridEh* Grid, TMemTable* Rows)
{
    FRows = Rows;
    // Three text lines a row.
    Grid->View()->setWordWrap(true);
    // With a line spacing of 16 pixels a row is 16 * 3 + 6 = 54 pixels high.
    Grid->View()->verticalHeader()->setDefaultSectionSize(Grid->View()->fontMetrics().lineSpacing() * 3 + 6);
    Grid->OnKeyPress = [this](QKeyEvent* e, bool& handled) {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            handled = true;
            btnOK->click();
        }
    };

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, [this] { FModal.SetResult(this, mrOk); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(Grid, 1);
    layout->addLayout(buttons);
}

int TfrmOlekstraListDlg::ShowModal() { return FModal.Run(this); }

void TfrmOlekstraListDlg::closeEvent(QCloseEvent* e)
{
    // The row being edited is kept.
    if (FRows)
        FRows->TryPost();
    // The base class handles the event first, so the modal loop gets it as the base left it.
    TfrmBase::closeEvent(e);
    FModal.Closed(e);
}

} // namespace kel::pos
