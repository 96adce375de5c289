#include "OlekstraWarnDlg.h"

#include "foundation/db/GridColumns.h"
#include "foundation/db/MemTable.h"
#include "uiframework/grid/DBGridEh.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

namespace kel::pos {

TfrmOlekstraWarnDlg::TfrmOlekstraWarnDlg(QWidget* owner) : TfrmBase(owner)
{
    setObjectName(QStringLiteral("frmOlekstraWarnDlg"));
    setWindowTitle(QStringLiteral("Олекстра Предупреждения"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(640, 320);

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
    grWarn->View()->setWordWrap(true);
    grWarn->View()->verticalHeader()->setDefaultSectionSize(grWarn->View()->fontMetrics().lineSpacing() * 3 + 6);
    // Bold navy column titles.
    grWarn->View()->horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section { color: navy; font-weight: bold; }"));
    grWarn->OnKeyPress = [this](QKeyEvent* e, bool& handled) {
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
    layout->addWidget(grWarn, 1);
    layout->addLayout(buttons);
}

TfrmOlekstraWarnDlg::~TfrmOlekstraWarnDlg() = default;

void TfrmOlekstraWarnDlg::Fill(const QStringList& Entries)
{
    tbWarn->Close();
    tbWarn->Open();
    for (const QString& entry : Entries) {
        const QString text = entry.section(QChar(8), 1, 1);
        const QString item = entry.section(QChar(8), 2, 2);
        tbWarn->AppendRecord({text, item.isEmpty() ? QStringLiteral("Чеку в целом") : item});
    }
    tbWarn->First();
}

int TfrmOlekstraWarnDlg::ShowModal() { return FModal.Run(this); }

void TfrmOlekstraWarnDlg::closeEvent(QCloseEvent* e)
{
    TfrmBase::closeEvent(e);
    FModal.Closed(e);
}

void TfrmOlekstraWarnDlg::Exec(const QStringList& Entries)
{
    std::unique_ptr<TfrmOlekstraWarnDlg> dlg(CreateForm<TfrmOlekstraWarnDlg>(nullptr));
    dlg->Fill(Entries);
    dlg->ShowModal();
}

} // namespace kel::pos
