/*
 * Builds a modal one-field form and asks it a single question: Exec fills the box from the
 * caller's string, waits for the answer and writes the trimmed text back.
 */
#include "SynFindDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <memory>

namespace kel::pos {

TfrmSynFindDlg::TfrmSynFindDlg(QWidget* owner) : TfrmAnketa(owner)
{
    setObjectName(QStringLiteral("frmSynFindDlg"));
    setWindowTitle(QStringLiteral("Поиск синонимов"));
    auto* lay = new QVBoxLayout(CPanel);
    auto* label = new QLabel(QStringLiteral("Наименование или его часть:"), CPanel);
    edText = new QLineEdit(CPanel);
    edText->setObjectName(QStringLiteral("edText"));
    edText->setMaxLength(120);
    label->setBuddy(edText);
    lay->addWidget(label);
    lay->addWidget(edText);
    resize(360, 120);
    setFocusProxy(edText);
}

bool TfrmSynFindDlg::Exec(QString& Text)
{
    // Made for this one question and freed with it.
    std::unique_ptr<TfrmSynFindDlg> dlg(CreateForm<TfrmSynFindDlg>());
    dlg->edText->setText(Text);
    dlg->edText->selectAll();
    dlg->edText->setFocus(Qt::OtherFocusReason);
    // Any result but mrOk leaves the caller's Text untouched. On OK, input of spaces alone comes
    // back as an empty string with true.
    if (dlg->ShowModal() != mrOk)
        return false;
    Text = dlg->edText->text().trimmed();
    return true;
}

} // namespace kel::pos
