/*
 * Builds a client questionnaire in code: the constructor creates the edit controls in CPanel and
 * ties them to fields of the record behind dsData. Typed values then travel through the data
 * controls, so nothing is copied between widgets and record here. One local helper names and binds
 * a control, a second adds a captioned row, and a third makes the box of one child. FormCreate
 * then settles which control is active first.
 */
#include "InSysClient.h"

#include "loyalty/rest/PhoneEdit.h"
#include "uiframework/dbctrls/DBComboBoxEh.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>

namespace kel::pos {

TfrmInSysClient::TfrmInSysClient(QWidget* owner) : TfrmAnketaDb(owner)
{
    setObjectName(QStringLiteral("frmInSysClient"));
    setWindowTitle(QStringLiteral("Анкета клиента Инсистемс"));

    auto* form = new QFormLayout(CPanel);
    // The single place where a widget meets its field. A widget that AsDBControl does not
    // recognise gets its object name but no binding, and nothing here reports it, so a new control
    // must be a data control to show its field.
    const auto bind = [this](QWidget* ed, const char* name, const char* field) {
        ed->setObjectName(QString::fromLatin1(name));
        if (TDBControlEh* c = AsDBControl(ed)) {
            c->SetDataSource(dsData);
            c->SetDataField(QString::fromLatin1(field));
        }
    };
    const auto add = [&](QWidget* ed, const char* name, const char* field, const QString& caption) {
        bind(ed, name, field);
        auto* label = new QLabel(caption, CPanel);
        label->setBuddy(ed);
        form->addRow(label, ed);
    };
    edName = new TDBEditEh(CPanel);
    add(edName, "edName", "Name", QStringLiteral("Имя"));
    edSurname = new TDBEditEh(CPanel);
    add(edSurname, "edSurname", "Surname", QStringLiteral("Фамилия"));
    edPatronymic = new TDBEditEh(CPanel);
    add(edPatronymic, "edPatronymic", "Patronymic", QStringLiteral("Отчество"));
    edPhone = new TDBPhoneEditEh(CPanel);
    add(edPhone, "edPhone", "Phone", QStringLiteral("Телефон"));
    edEMail = new TDBEditEh(CPanel);
    add(edEMail, "edEMail", "EMail", QStringLiteral("EMail"));
    // The box carries its own caption, so it goes through bind alone and its row has an empty
    // label.
    chIsAllowToGetSMS = new TDBCheckBoxEh(CPanel);
    chIsAllowToGetSMS->setText(QStringLiteral("Рассылка СМС"));
    bind(chIsAllowToGetSMS, "chIsAllowToGetSMS", "IsAllowToGetSMS");
    form->addRow(QString(), chIsAllowToGetSMS);
    edBirthday = new TDBDateTimeEditEh(CPanel);
    add(edBirthday, "edBirthday", "Birthday", QStringLiteral("День рождения"));
    cbGender = new TDBComboBoxEh(CPanel);
    // The order of InSysGenderItems matters: М belongs to the stored 1 and Ж to 2, so swapping the
    // texts would change what existing records show.
    cbGender->SetItems(InSysGenderItems);
    cbGender->SetListOnly(true);
    add(cbGender, "cbGender", "Gender", QStringLiteral("Пол"));

    // The pointers box, name and birthday come in by reference, so the lambda fills the form's own
    // members. The inner controls are children of the box, which makes Qt delete them with it.
    const auto child = [&](QGroupBox*& box, const char* boxName, const QString& caption, TDBEditEh*& name,
                           const char* nameObj, const char* nameField, TDBDateTimeEditEh*& birthday,
                           const char* birthdayObj, const char* birthdayField) {
        box = new QGroupBox(caption, CPanel);
        box->setObjectName(QString::fromLatin1(boxName));
        auto* inner = new QFormLayout(box);
        name = new TDBEditEh(box);
        bind(name, nameObj, nameField);
        inner->addRow(new QLabel(QStringLiteral("Имя"), box), name);
        birthday = new TDBDateTimeEditEh(box);
        bind(birthday, birthdayObj, birthdayField);
        inner->addRow(new QLabel(QStringLiteral("День рождения"), box), birthday);
        form->addRow(box);
    };
    child(gbChild1, "gbChild1", QStringLiteral("1ый ребенок"), edFirstChildName, "edFirstChildName", "FirstChildName",
          edFirstChildBirthday, "edFirstChildBirthday", "FirstChildBirthday");
    child(gbChild2, "gbChild2", QStringLiteral("2ой ребенок"), edSecondChildName, "edSecondChildName", "SecondChildName",
          edSecondChildBirthday, "edSecondChildBirthday", "SecondChildBirthday");
    child(gbChild3, "gbChild3", QStringLiteral("3ий ребенок"), edThirdChildName, "edThirdChildName", "ThirdChildName",
          edThirdChildBirthday, "edThirdChildBirthday", "ThirdChildBirthday");
    edComment = new TDBEditEh(CPanel);
    add(edComment, "edComment", "Comment", QStringLiteral("Примечание"));
    resize(420, 560);

    // It opens on the first name, new owner or not.
    edName->setFocus(Qt::OtherFocusReason);
    FInsertControl = edName;
}

TfrmInSysClient::~TfrmInSysClient() = default;

void TfrmInSysClient::FormCreate()
{
    // The base goes first, so edName is what FActiveControl holds at the end, whatever the base
    // has set.
    TfrmAnketaDb::FormCreate();
    FActiveControl = edName;
}

} // namespace kel::pos
