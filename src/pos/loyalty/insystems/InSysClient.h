#pragma once
// The InSystems client questionnaire "Анкета клиента Инсистемс": registers or edits the card's
// owner over the module's one-record client table. OK posts the record; the module's check
// before the post (required names, the full name, the company, the service's request) runs
// then, and a failure keeps the questionnaire open.
//   std::unique_ptr<TfrmInSysClient> f(CreateForm<TfrmInSysClient>());  bool ok = f->Exec(tbClient);
#include "uiframework/anketa/AnketaDb.h"

#include <QStringList>

class QGroupBox;

namespace kel::pos {

class TDBCheckBoxEh;
class TDBComboBoxEh;
class TDBDateTimeEditEh;
class TDBEditEh;
class TDBPhoneEditEh;

// The texts of the gender box; 1 and 2 are stored for them.
inline const QStringList InSysGenderItems{QStringLiteral("М"), QStringLiteral("Ж")};

class TfrmInSysClient : public TfrmAnketaDb {
    Q_OBJECT
public:
    explicit TfrmInSysClient(QWidget* owner = nullptr);
    ~TfrmInSysClient() override;

    TDBEditEh* edName;
    TDBEditEh* edSurname;
    TDBEditEh* edPatronymic;
    TDBPhoneEditEh* edPhone;
    TDBEditEh* edEMail;
    TDBCheckBoxEh* chIsAllowToGetSMS;
    TDBDateTimeEditEh* edBirthday;
    TDBComboBoxEh* cbGender;
    QGroupBox* gbChild1;
    TDBEditEh* edFirstChildName;
    TDBDateTimeEditEh* edFirstChildBirthday;
    QGroupBox* gbChild2;
    TDBEditEh* edSecondChildName;
    TDBDateTimeEditEh* edSecondChildBirthday;
    QGroupBox* gbChild3;
    TDBEditEh* edThirdChildName;
    TDBDateTimeEditEh* edThirdChildBirthday;
    TDBEditEh* edComment;

protected:
    void FormCreate() override;
};

} // namespace kel::pos
