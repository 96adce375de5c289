/*
 * Fixes the byte layout of the record that the register and the library share. The caller zeroes a
 * TUserAuthInt, fills the operation, currency, amount and, for a cancel, rrn, and passes its
 * address through ProcessOw_t. The answer comes back in the same memory, so request fields may
 * hold different values after the call. The compile-time checks below stop the build if a field
 * moves.
 */
#pragma once
// The Arcus terminal library (ArcCom) as the register calls it: one C export taking one packed
// request-and-answer record of 974 bytes. Texts are cp1251, zero-terminated when shorter than
// their field. The slip is left in check.txt beside the library.
#include <cstddef>
#include <cstdint>

namespace kel::pos::ArcComAbi {

// Field widths in bytes, not characters to display. Changing one shifts every field behind it, and
// some serve several fields: lnPayData sizes three in a row.
constexpr int lnTrack2 = 60;
constexpr int lnPan = 20;
constexpr int lnExpiry = 5;
constexpr int LnadditionalPaymentData = 80;
constexpr int lnAmount = 13;
constexpr int lnCurrency = 4;
constexpr int lnTerminalID = 9;
constexpr int lnRetrievalReference = 13;
constexpr int lnAuthIdentResponse = 9;
constexpr int lnResponseCode = 4;
constexpr int lnCardType = 80;
constexpr int lnDate = 7;
constexpr int lnTime = 7;
constexpr int lnPayData = 50;
constexpr int lnReceivedTextMsg = 80;
constexpr int lnAID = 80;
constexpr int lnApplicationLabel = 80;
constexpr int lnTVR = 80;
constexpr int LnEncData = 64;
constexpr int lnProcCode = 7;
constexpr int lnSpdhTerminalID = 17;
constexpr int lnTrack2Credit = 50;
constexpr int lnPinblock = 17;
constexpr int lnPayId = 3;
constexpr int lnMtid = 5;

#pragma pack(push, 1)
// Packing matters at the end of the record: system_res starts at 906, which is not a multiple of
// 4, so natural alignment would move it to 908 and grow the record from 974 to 976 bytes.
struct TUserAuthInt {
    std::int32_t handle;
    std::int32_t abg_id;
    std::int32_t operType;
    char track2[lnTrack2];
    char pan[lnPan];
    char expiry[lnExpiry];
    char pay_acc[20];
    char additional_payment_data[LnadditionalPaymentData];
    char amount[lnAmount];
    char original_amount[lnAmount];
    char currency[lnCurrency];
    char terminalID[lnTerminalID];
    // Goes both ways: the reference of the operation to cancel on the way in, the reference of
    // this operation on the way out.
    char rrn[lnRetrievalReference];
    char authCode[lnAuthIdentResponse];
    // Four bytes hold the approval code "000" and its terminating zero.
    char responseCode[lnResponseCode];
    char cardType[lnCardType];
    char date[lnDate];
    char time[lnTime];
    char payment_data[lnPayData];
    char data_to_print[lnPayData];
    char home_operator[lnPayData];
    char received_text_message[lnReceivedTextMsg];
    char text_message[lnReceivedTextMsg];
    char AID[lnAID];
    char ApplicationLabel[lnApplicationLabel];
    char TVR[lnTVR];
    std::int32_t system_res;
    char enc_data[LnEncData];
};
#pragma pack(pop)
// Each offset is the previous one plus that field's width: track2 starts at 12, after three 4-byte
// integers, pan at 12 + 60 = 72, expiry at 72 + 20 = 92. A new or resized field needs these
// numbers worked out again.
static_assert(offsetof(TUserAuthInt, abg_id) == 4);
static_assert(offsetof(TUserAuthInt, operType) == 8);
static_assert(offsetof(TUserAuthInt, track2) == 12);
static_assert(offsetof(TUserAuthInt, pan) == 72);
static_assert(offsetof(TUserAuthInt, expiry) == 92);
static_assert(offsetof(TUserAuthInt, pay_acc) == 97);
static_assert(offsetof(TUserAuthInt, additional_payment_data) == 117);
static_assert(offsetof(TUserAuthInt, amount) == 197);
static_assert(offsetof(TUserAuthInt, original_amount) == 210);
static_assert(offsetof(TUserAuthInt, currency) == 223);
static_assert(offsetof(TUserAuthInt, terminalID) == 227);
static_assert(offsetof(TUserAuthInt, rrn) == 236);
static_assert(offsetof(TUserAuthInt, authCode) == 249);
static_assert(offsetof(TUserAuthInt, responseCode) == 258);
static_assert(offsetof(TUserAuthInt, cardType) == 262);
static_assert(offsetof(TUserAuthInt, date) == 342);
static_assert(offsetof(TUserAuthInt, time) == 349);
static_assert(offsetof(TUserAuthInt, payment_data) == 356);
static_assert(offsetof(TUserAuthInt, data_to_print) == 406);
static_assert(offsetof(TUserAuthInt, home_operator) == 456);
static_assert(offsetof(TUserAuthInt, received_text_message) == 506);
static_assert(offsetof(TUserAuthInt, text_message) == 586);
static_assert(offsetof(TUserAuthInt, AID) == 666);
static_assert(offsetof(TUserAuthInt, ApplicationLabel) == 746);
static_assert(offsetof(TUserAuthInt, TVR) == 826);
static_assert(offsetof(TUserAuthInt, system_res) == 906);
static_assert(offsetof(TUserAuthInt, enc_data) == 910);
static_assert(sizeof(TUserAuthInt) == 974);

extern "C" {
using ProcessOw_t = int (*)(TUserAuthInt* data);
}

} // namespace kel::pos::ArcComAbi
