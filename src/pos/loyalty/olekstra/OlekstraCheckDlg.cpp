#include "OlekstraCheckDlg.h"

#include "foundation/db/GridColumns.h"
#include "foundation/db/MemTable.h"
#include "uiframework/grid/DBGridEh.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

namespace kel::pos {

TfrmOlekstraCheckDlg::TfrmOlekstraCheckDlg(QWidget* owner) : TfrmBase(owner)
{
    setObjectName(QStringLiteral("frmOlekstraCheckDlg"));
    setWindowTitle(QStringLiteral("Олекстра Контрольные вопросы"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(560, 300);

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
    // Three text lines a row.
    grCheck->View()->setWordWrap(true);
    grCheck->View()->verticalHeader()->setDefaultSectionSize(grCheck->View()->fontMetrics().lineSpacing() * 3 + 6);
    grCheck->OnKeyPress = [this](QKeyEvent* e, bool& handled) {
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
    layout->addWidget(grCheck, 1);
    layout->addLayout(buttons);
}

TfrmOlekstraCheckDlg::~TfrmOlekstraCheckDlg() = default;

void TfrmOlekstraCheckDlg::Fill(const QStringList& Questions)
{
    tbCheck->Close();
    tbCheck->Open();
    for (const QString& q : Questions)
        tbCheck->AppendRecord({q, false});
    tbCheck->First();
}

void TfrmOlekstraCheckDlg::FormShow()
{
    TfrmBase::FormShow();
    if (TGridColumn* c = grCheck->Columns().ColumnByField(QStringLiteral("YES")))
        grCheck->SetCurrentColumn(c->ID());
    grCheck->setFocus();
}

int TfrmOlekstraCheckDlg::ShowModal() { return FModal.Run(this); }

void TfrmOlekstraCheckDlg::closeEvent(QCloseEvent* e)
{
    // The row being edited is kept.
    if (tbCheck->State() == dsEdit || tbCheck->State() == dsInsert)
        tbCheck->Post();
    TfrmBase::closeEvent(e);
    FModal.Closed(e);
}

bool TfrmOlekstraCheckDlg::AllYes()
{
    if (tbCheck->State() == dsEdit || tbCheck->State() == dsInsert)
        tbCheck->Post();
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
