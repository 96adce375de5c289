/*
 * Builds the labelled edit rows of cash forms and posts their record after rounding the amount to
 * whole cents.
 */
#include "CashSum.h"

#include "DialogError.h"
#include "foundation/db/DataSet.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace kel::pos {

QLineEdit* AddCashEdit(QFormLayout* form, QWidget* parent, const QString& name, const QString& caption)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    auto* l = new QLabel(caption, parent);
    // The two-letter prefix is swapped, so "edSum" gets the label "lbSum".
    l->setObjectName(QStringLiteral("lb") + name.mid(2));
    l->setBuddy(e);
    form->addRow(l, e);
    return e;
}

bool PostCashRecord(TDataSet* record, TField* amount)
{
    try {
        if (!amount->IsNull()) {
            const Money typed = amount->AsMoney();
            // Written back only when rounding changes it: 12.345 becomes 12.35, while 12.30 leaves
            // the field untouched. A Null amount goes to the post as it is.
            if (const Money cents = typed.round(2); cents != typed)
                amount->SetAsMoney(cents);
        }
    } catch (...) {
        ShowDialogError(std::current_exception());
        return false;
    }
    return PostOrShowError(record);
}

} // namespace kel::pos
