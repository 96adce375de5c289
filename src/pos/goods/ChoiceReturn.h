#pragma once
// "Возврат по чеку": the search for one closed sale of a given day in the departments the user
// may work in, by its number, its sum after discount or the name of goods it holds. The sale
// window takes the chosen row's DOC_ID and makes a return bill referring to it.
//   auto* w = CreateForm<TfrmChoiceReturn>();  w->Choice([&](TDataSet& ds) { Return(ds); }, false);
#include "uiframework/choice/ChoiceBaseForm.h"

#include "money/Money.h"

#include <QDate>

#include <optional>

namespace kel::pos {

class TDBDateTimeEditEh;
class TDBEditEh;

class TfrmChoiceReturn : public TfrmChoiceBase {
    Q_OBJECT
public:
    explicit TfrmChoiceReturn(QWidget* owner = nullptr);
    ~TfrmChoiceReturn() override;

    QString FormKey() const override { return QStringLiteral("frmChoiceReturn"); }

    TDBDateTimeEditEh* edCLOSEDATE;   // "Дата чека"
    TDBEditEh* edBILLNO;              // "Чек №"
    TDBEditEh* edBILLSUM;             // "Сумма чека с уч скидки"
    TDBEditEh* edMED_NAME;            // "Название товара"

    // The parameters are not kept between openings: an empty record each time.
    void LoadParams() override;
    void SaveParams() override;

    // The search again (Enter in any of the boxes); without a date the error
    // "Не указана дата чека" follows the (empty) list.
    void RefreshList();

    // What the next opening searches for, from the parameter record.
    static QString BillNoMacro(std::optional<qint64> number);
    static QString SumMacro(std::optional<Money> sum);
    // The name as a LIKE pattern matched literally inside the goods name, upper-cased, with
    // "\" escaping "%", "_" and itself.
    static QString NameMask(const QString& name);

private:
    void BeforeOpenMain();
    void AfterOpenMain();
};

} // namespace kel::pos
