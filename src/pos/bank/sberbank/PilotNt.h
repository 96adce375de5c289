#pragma once
// The Sberbank terminal library (Pilot_nt) as the register calls it: C exports, one packed
// answer record. Texts are cp1251; the slip is allocated by the library and freed by the caller
// with free().
#include <cstddef>
#include <cstdint>

namespace kel::pos::PilotNtAbi {

#pragma pack(push, 1)
struct Ranswer {
    std::int32_t TType;      // 1 payment, 3 refund, 7 close of day
    std::int32_t AMount;     // kopecks
    char RCode[3];           // "0" first means success
    char AMessage[16];
    std::int32_t Ctype;      // card type, passed as 0
    char* Check;             // the slip, zero-terminated
};
#pragma pack(pop)
static_assert(offsetof(Ranswer, TType) == 0);
static_assert(offsetof(Ranswer, AMount) == 4);
static_assert(offsetof(Ranswer, RCode) == 8);
static_assert(offsetof(Ranswer, AMessage) == 11);
static_assert(offsetof(Ranswer, Ctype) == 27);
static_assert(offsetof(Ranswer, Check) == 31);
static_assert(sizeof(Ranswer) == 39);

extern "C" {
using card_authorize_t = int (*)(char* track2, Ranswer* answer);
using close_day_t = int (*)(Ranswer* answer);
using TestPinpad_t = int (*)();
}

} // namespace kel::pos::PilotNtAbi
