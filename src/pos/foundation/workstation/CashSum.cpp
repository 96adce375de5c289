#include "CashSum.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace kel::pos {

QLineEdit* AddCashEdit(QFormLayout* form, QWidget* parent, const QString& name, const QString& caption)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QStringLiteral("lb") + name.mid(2));
    l->setBuddy(e);
    form->addRow(l, e);
    return e;
}

} // namespace kel::pos
