#pragma once
// The replies of the InSystems bonus-card service. Every reply is one JSON object read into one
// of these classes; keys are the field names, matched without regard to letter case, keys not
// listed are ignored. Dates travel as ISO 8601 texts and are read as UTC (IsoDate); a result
// owns its value and a list its items.
//   TCardResult r;  FromJson(reply, r);
//   if (r.Code != 1) throw EInSysError(r.Message);
//   const TCard* card = r.Value && !r.Value->Items.empty() ? &r.Value->Items.front() : nullptr;
#include "loyalty/rest/JsonFields.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

namespace kel::pos {

// An ISO 8601 text read as UTC; an empty or unreadable text, and the zero date, give an
// invalid QDateTime.
QDateTime IsoDate(const QString& Text);

struct TBaseResult : TJsonObject {
    int Code = 0;          // 1 = success
    QString Message;
    void Describe(TJsonFields& f) override;
};

struct TPerson : TJsonObject {
    QString Id, NameId, IdContractor;
    QString Created;       // date
    QString Name, Surname, Patronymic, FullName;
    int Gender = 0;        // 1 male, 2 female, 0 not given
    QString Birthday;      // date
    bool BirthdayEntered = false;
    QString Phone, EMail;
    bool IsAllowToGetSMS = false;
    QString Comment;
    QString FirstChildName, SecondChildName, ThirdChildName;
    QString FirstChildBirthday, SecondChildBirthday, ThirdChildBirthday;   // dates
    void Describe(TJsonFields& f) override;
};

struct TCard : TJsonObject {
    QString Activated;
    Money Amount;          // the bonus balance
    QString BlockReason;
    QString Created;
    QString Id;
    bool IsActive = false;
    bool IsBlocked = false;
    QString NameId, Number, ScanCode;
    QString ValidTo;
    std::unique_ptr<TPerson> Owner;
    void Describe(TJsonFields& f) override;
};

struct TCache : TJsonObject {
    QString Comment, Date, Id, IdCard, IdDp, IdUser;
    Money Sum;
    QString SysKey;
    int Type = 0;          // only Id is used
    void Describe(TJsonFields& f) override;
};

struct TCardList : TJsonObject {
    std::vector<TCard> Items;
    void Describe(TJsonFields& f) override;
};
struct TPersonList : TJsonObject {
    std::vector<TPerson> Items;
    void Describe(TJsonFields& f) override;
};
struct TCacheList : TJsonObject {
    std::vector<TCache> Items;
    void Describe(TJsonFields& f) override;
};

struct TCardResult : TBaseResult {
    std::unique_ptr<TCardList> Value;
    void Describe(TJsonFields& f) override;
};
struct TGetCardResult : TBaseResult {
    std::unique_ptr<TCard> Value;
    void Describe(TJsonFields& f) override;
};
struct TPersonResult : TBaseResult {
    std::unique_ptr<TPerson> Value;
    void Describe(TJsonFields& f) override;
};
struct TPersonListResult : TBaseResult {
    std::unique_ptr<TPersonList> Value;
    void Describe(TJsonFields& f) override;
};
struct TCacheResult : TBaseResult {
    std::unique_ptr<TCache> Value;
    void Describe(TJsonFields& f) override;
};
// Declared by the service; the module does not request it.
struct TCacheListResult : TBaseResult {
    std::unique_ptr<TCacheList> Value;
    void Describe(TJsonFields& f) override;
};

} // namespace kel::pos
