#pragma once
// A data-aware edit of a mobile phone: shown and typed as +7(000)000-00-00, stored as the ten
// digits after "+7" (a partly typed number as the digits typed so far, an empty one as null).
//   auto* ed = new TDBPhoneEditEh(panel);  ed->SetDataSource(ds);  ed->SetDataField("PHONE");
#include "uiframework/dbctrls/DBEditsEh.h"

namespace kel::pos {

class TDBPhoneEditEh : public TDBEditEh {
    Q_OBJECT
public:
    static constexpr int MaxLength = 16;
    explicit TDBPhoneEditEh(QWidget* parent = nullptr);

    // The digits typed after "+7".
    QString Digits() const;

protected:
    void ShowValue() override;
    void WriteValue() override;
    // An empty number is typed from its first digit, wherever the focus put the cursor.
    void focusInEvent(QFocusEvent* e) override;
};

} // namespace kel::pos
