// The simulated Sberbank terminal library: Pilot_nt's three exports over the answer record as
// its offset table lays it out (read and written by offset here, not through the register's
// declaration), scripted by terminal.json in its folder.
#include "SimTerminal.h"
#include "text/CodePage.h"

#include <QJsonObject>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace kel::pos::banksim;

namespace {

// The offsets describe a packed record: RCode takes bytes 8 to 10, AMessage 11 to 26, so Ctype at
// 27 and the Check pointer at 31 are not aligned. That is why numbers and the pointer are moved
// with memcpy, not through a cast.
constexpr int offTType = 0, offAMount = 4, offRCode = 8, offAMessage = 11, offCtype = 27, offCheck = 31;
constexpr int lnRCode = 3, lnAMessage = 16;

std::int32_t Int(const unsigned char* r, int off)
{
    std::int32_t v;
    std::memcpy(&v, r + off, 4);
    return v;
}

void PutText(unsigned char* r, int off, int width, const QString& text)
{
    // The whole field is cleared first, so a shorter text leaves no tail of the previous answer.
    // The cut to width counts bytes after conversion; a text that fills the field has no closing
    // zero: "00" in RCode leaves one, a message of 16 characters leaves none.
    std::memset(r + off, 0, std::size_t(width));
    const QByteArray b = kel::toCp1251(text).left(width);
    std::memcpy(r + off, b.constData(), std::size_t(b.size()));
}

void PutSlip(unsigned char* r, const QJsonValue& slip)
{
    // Anything but a string, such as a scripted null, stores a null pointer.
    char* p = nullptr;
    if (slip.isString()) {
        const QByteArray b = kel::toCp1251(slip.toString());
        p = static_cast<char*>(std::malloc(std::size_t(b.size()) + 1));
        // The extra byte copies the closing zero that QByteArray keeps after its data.
        std::memcpy(p, b.constData(), std::size_t(b.size()) + 1);
    }
    std::memcpy(r + offCheck, &p, sizeof p);
}

bool Approved(const QJsonObject& a)
{
    const QString code = a.value(QStringLiteral("code")).toString(QStringLiteral("00"));
    // An empty code needs its own test, since zero zeros out of zero characters would pass the
    // comparison. With result 0, "00" is approved, "05" is not.
    return a.value(QStringLiteral("result")).toInt() == 0 && !code.isEmpty() && code.count(u'0') == code.size();
}

int Answer(unsigned char* r, const QString& call, const QString& op)
{
    const std::int32_t amount = Int(r, offAMount);
    char* check = nullptr;
    // The caller's slip pointer is read before PutSlip overwrites it; the request records whether
    // it arrived cleared.
    std::memcpy(&check, r + offCheck, sizeof check);
    const QJsonObject a = BeginCall({{"call", call},
                                     {"TType", Int(r, offTType)},
                                     {"AMount", amount},
                                     {"Ctype", Int(r, offCtype)},
                                     {"checkClear", check == nullptr}});
    Delay(a);
    PutText(r, offRCode, lnRCode, a.value(QStringLiteral("code")).toString(QStringLiteral("00")));
    PutText(r, offAMessage, lnAMessage, a.value(QStringLiteral("message")).toString(QStringLiteral("ОДОБРЕНО")));
    if (!Approved(a)) {
        // Approve has this kill point of its own, so it is called here only for a refusal.
        KillPoint(a, "beforeApproval");
        PutSlip(r, QJsonValue());
        return a.value(QStringLiteral("result")).toInt();
    }
    Approve(a, op, amount, {});
    // A scripted null slip means none, while an absent key gives the default slip with the amount
    // as received.
    PutSlip(r, a.contains(QStringLiteral("slip")) ? a.value(QStringLiteral("slip"))
                                                   : QJsonValue(QStringLiteral("СБЕРБАНК\r\nОПЛАТА %1\r\nОДОБРЕНО").arg(amount)));
    return a.value(QStringLiteral("result")).toInt();
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int _card_authorize(char* track2, void* answer)
{
    auto* r = static_cast<unsigned char*>(answer);
    const std::int32_t type = Int(r, offTType);
    const QString op = type == 1 ? QStringLiteral("pay") : type == 3 ? QStringLiteral("refund") : QString::number(type);
    Q_UNUSED(track2);
    // Only the presence of track2 is recorded, not its content.
    return Answer(r, track2 ? QStringLiteral("card_authorize(track2)") : QStringLiteral("card_authorize"), op);
}

#ifndef PILOT_SIM_NO_CLOSE_DAY
__attribute__((visibility("default"))) int _close_day(void* answer)
{
    return Answer(static_cast<unsigned char*>(answer), QStringLiteral("close_day"), QStringLiteral("closeDay"));
}
#endif

__attribute__((visibility("default"))) int _TestPinpad()
{
    // This call is not written to the requests, so it uses up no scripted answer.
    return Script().value(QStringLiteral("pinpad")).toInt();
}

} // extern "C"
