// The InSystems replies: their field lists and the service's date form.
#include "InSysTypes.h"

#include <QTimeZone>

namespace kel::pos {

// Reads the service's date text into a UTC time, or gives an invalid QDateTime when the text is
// empty, unreadable or a zero date. Callers must test isValid.
QDateTime IsoDate(const QString& Text)
{
    const QString t = Text.trimmed();
    if (t.isEmpty())
        return {};
    QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!d.isValid())
        d = QDateTime::fromString(t, Qt::ISODate);
    // Just the first ten characters are tried here, so a text with an unreadable time part still
    // gives its day, at midnight UTC.
    if (!d.isValid()) {
        // A date alone ("1980-05-17").
        const QDate day = QDate::fromString(t.left(10), Qt::ISODate);
        if (!day.isValid())
            return {};
        d = QDateTime(day, QTime(0, 0), QTimeZone::utc());
    }
    // A text without an offset is UTC.
    if (d.timeSpec() == Qt::LocalTime)
        d = QDateTime(d.date(), d.time(), QTimeZone::utc());
    // "2020-03-01T01:30:00+03:00" becomes 2020-02-29 22:30 here, so the day can change. The zero
    // dates are tested on the UTC value; a year 1 moved back by its offset falls below 1, which
    // the <= covers.
    d = d.toUTC();
    // The zero date of the service's platform (0001-01-01) and of Delphi (1899-12-30) mean none.
    if (d.date().year() <= 1 || d.date() == QDate(1899, 12, 30))
        return {};
    return d;
}

// Binds the code and message that the replies share. The result types below call this themselves,
// since their own Describe replaces it.
void TBaseResult::Describe(TJsonFields& f)
{
    f.Field("FCode", Code);
    f.Field("FMessage", Message);
}

// The quoted names are keys of the JSON and carry an F that the members lack, so renaming a member
// must not touch its key.
void TPerson::Describe(TJsonFields& f)
{
    f.Field("FId", Id);
    f.Field("FNameId", NameId);
    f.Field("FIdContractor", IdContractor);
    f.Field("FCreated", Created);
    f.Field("FName", Name);
    f.Field("FSurname", Surname);
    f.Field("FPatronymic", Patronymic);
    f.Field("FFullName", FullName);
    f.Field("FGender", Gender);
    f.Field("FBirthday", Birthday);
    f.Field("FBirthdayEntered", BirthdayEntered);
    f.Field("FPhone", Phone);
    f.Field("FEMail", EMail);
    f.Field("FIsAllowToGetSMS", IsAllowToGetSMS);
    f.Field("FComment", Comment);
    f.Field("FFirstChildName", FirstChildName);
    f.Field("FSecondChildName", SecondChildName);
    f.Field("FThirdChildName", ThirdChildName);
    f.Field("FFirstChildBirthday", FirstChildBirthday);
    f.Field("FSecondChildBirthday", SecondChildBirthday);
    f.Field("FThirdChildBirthday", ThirdChildBirthday);
}

void TCard::Describe(TJsonFields& f)
{
    f.Field("FActivated", Activated);
    f.Field("FAmount", Amount);
    f.Field("FBlockReason", BlockReason);
    f.Field("FCreated", Created);
    f.Field("FId", Id);
    f.Field("FIsActive", IsActive);
    f.Field("FIsBlocked", IsBlocked);
    f.Field("FNameId", NameId);
    f.Field("FNumber", Number);
    f.Field("FScanCode", ScanCode);
    f.Field("FValidTo", ValidTo);
    f.Field("FOwner", Owner);
}

void TCache::Describe(TJsonFields& f)
{
    f.Field("FComment", Comment);
    f.Field("FDate", Date);
    f.Field("FId", Id);
    f.Field("FIdCard", IdCard);
    f.Field("FIdDp", IdDp);
    f.Field("FIdUser", IdUser);
    f.Field("FSum", Sum);
    f.Field("FSysKey", SysKey);
    f.Field("FType", Type);
}

// A list travels as an object with its entries under FItems, not as a bare array.
void TCardList::Describe(TJsonFields& f) { f.Field("FItems", Items); }
void TPersonList::Describe(TJsonFields& f) { f.Field("FItems", Items); }
void TCacheList::Describe(TJsonFields& f) { f.Field("FItems", Items); }

// The base call adds FCode and FMessage; without it this type would describe FValue alone.
void TCardResult::Describe(TJsonFields& f)
{
    TBaseResult::Describe(f);
    f.Field("FValue", Value);
}
void TGetCardResult::Describe(TJsonFields& f)
{
    TBaseResult::Describe(f);
    f.Field("FValue", Value);
}
void TPersonResult::Describe(TJsonFields& f)
{
    TBaseResult::Describe(f);
    f.Field("FValue", Value);
}
void TPersonListResult::Describe(TJsonFields& f)
{
    TBaseResult::Describe(f);
    f.Field("FValue", Value);
}
void TCacheResult::Describe(TJsonFields& f)
{
    TBaseResult::Describe(f);
    f.Field("FValue", Value);
}
// A new reply type follows this pattern: the base fields first, then its payload under FValue.
void TCacheListResult::Describe(TJsonFields& f)
{
    TBaseResult::Describe(f);
    f.Field("FValue", Value);
}

} // namespace kel::pos
