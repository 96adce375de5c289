#pragma once
// Text, number, code and date helpers with the system's fixed rules: how money is rounded, how
// EAN codes are completed, how receipt text is wrapped, how a logon barcode reads.
//   Money s = RoundHUP(price * qtty, 2);             // halves away from zero, exact
//   QString code13; if (IsEanCode(scan, code13)) ...
#include "U_propis.h"
#include "money/Money.h"

#include <QChar>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>

#include <cstdint>
#include <initializer_list>

namespace kel::pos {

// ---- strings
inline const QString XmlChars = QStringLiteral("\"&'<>");

QString ReplaceChars(const QString& s, const QString& chars, QChar toChar);
QString RemoveXmlChars(const QString& s, QChar toChar);
QString DeleteChars(const QString& s, const QString& chars);
bool ValidChars(const QString& s, const QString& chars);
// "1"/"да"/"true" and "0"/"нет"/"false" in any letter case; anything else raises.
bool StrToBoolean(const QString& s);
QString BooleanToStr(bool b);
// Case-sensitive match where "*" stands for any run of characters.
bool StrLike(const QString& s, const QString& pattern);
// Comparer for sorting texts as integers; a text that is no number counts as 2147483647.
int SortStringsLikeInt(const QString& a, const QString& b);
// Two-column receipt line: left padded so that right ends at len; nothing is cut.
QString MiddlePad(const QString& left, const QString& right, int len);
QString CenterStrChar(const QString& s, QChar ch, int len);
QString ExtractSubsting(const QString& s, const QString& start, const QString& finish);
QString AddComma(const QString& s, const QString& comma);
QString CoalesceStr(std::initializer_list<QString> values);
QVariant Coalesce(std::initializer_list<QVariant> values);
QVariant NullIf(qint64 value, qint64 nullValue);
QVariant NullIf(Money value, Money nullValue);
QVariant NullIf(const QString& value, const QString& nullValue);
QVariant NullIf(const QDateTime& value, const QDateTime& nullValue);
// Null when the condition holds; pass the else value as a QVariant.
QVariant NullIf(bool condition, const QVariant& elseValue);
qint64 VarToInt(const QVariant& v, qint64 def);

struct TPhoneNumber {
    static QString AddPrefix(const QString& phone);   // "+7" in front of a 10-character number
    static QString TrimPrefix(const QString& phone);  // the last 10 characters
};

// ---- numbers and money
extern const std::int64_t i10[19];
double Degree10(int n);  // n within -18..18
bool IsDegree10(double d);
// Halves away from zero, exactly: on the scaled integer for money, on the shortest decimal
// that reads back as the value for doubles (0.285 gives 0.29, 1.005 gives 1.01).
Money RoundHUP(Money value, int decimals);
double RoundHUP(double value, int decimals);
// A quantity counted in parts of a pack: "2,1/3", "1/3", "-1/3"; "1,5" for packs of 10.
QString FieldQttyGetText(const QVariant& qtty, const QVariant& divisor);

// ---- codes
QString Ean13(const QString& s12);
bool IsEanCode(const QString& code, QString& code13);
bool IsInternalCode(const QString& code, qint64& iid);
bool TryDecodeLoginBarcode(const QString& code, QString& user, QString& pass);
// Two hexadecimal digits per byte, an odd last digit ignored; false for a pair that is 0 or not
// hexadecimal (the logon badges' password form).
bool HexPairsToBytes(QStringView hex, QByteArray& bytes);
// "a.b.c.d" as a << 48 + b << 32 + c << 16 + d; 0 for any other text.
qint64 FileVersion2Int(const QString& s);

// ---- dates
inline const QString SDateFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'");
// "2024-05-01T10:00:00+03:00"; with isUtc, or in a zone at UTC, the "Z" stays.
QString DateToISO8601Short(const QDateTime& date, bool isUtc,
                           const QTimeZone& zone = QTimeZone::systemTimeZone());

// ---- receipt text
QString WrapTextStrong(const QString& s, int maxLen);
// A character 0 for vertChar or horChar means no side or no top and bottom line.
QStringList WrapTextToFrame(const QString& source, int frameWidth, QChar vertChar = QChar(0),
                            QChar horChar = QChar(0));

// ---- keyboard (from the key events the application has seen)
bool IsKeyDown(int qtKey);
bool IsCapsLockOn();
int ActiveKbLayout();  // 1033 English, 1049 Russian, ...
QString GetKbLayoutName(int layout);
QString ActiveKbLayoutName();
// Fed by the application object with every key event it delivers.
void NoteKeyEvent(int type, int qtKey, const QString& text, Qt::KeyboardModifiers modifiers);

// ---- process
// Russian number and date conventions for the whole process, whatever LANG says.
void RussianRegionSettings();

// ---- command line and files
QStringList CmdLineArgs();                    // the program's arguments, argument 0 first
void SetCmdLineArgs(const QStringList& args); // replaces them (tests)
// Position (from 1) of the first argument "-name" or "/name", any letter case; 0 when none.
int FindCmdLineSwitchN(const QString& name);
// The argument after the switch; empty when missing, last, or followed by another switch.
QString FindCmdLineParam(const QString& name);
// The version stamp compiled into a program file, "a.b.c.d"; empty when it has none.
QString GetFileVersion(const QString& fileName);

} // namespace kel::pos
