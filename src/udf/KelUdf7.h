#pragma once
// The external functions of KelUdf7 as the Firebird server calls them: C linkage, every argument
// by pointer, texts NUL-terminated Windows-1251. declare.sql holds the matching declarations.
// Texts returned as char* from the "freed by the server" functions come from ib_util_malloc;
// PhoneCharFilter, FormatDateA, Ean13Str and Ean13Num rewrite their argument and return it.
#include <ibase.h>

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define KEL_UDF_EXPORT __attribute__((visibility("default")))
#else
#define KEL_UDF_EXPORT
#endif

extern "C" {

KEL_UDF_EXPORT std::int32_t Test();
KEL_UDF_EXPORT std::int32_t IDIV(const std::int32_t* a, const std::int32_t* b);
KEL_UDF_EXPORT std::int32_t IMOD(const std::int32_t* a, const std::int32_t* b);
KEL_UDF_EXPORT std::int64_t IMOD64(const std::int64_t* a, const std::int64_t* b);
KEL_UDF_EXPORT std::int32_t NOK(const std::int32_t* a, const std::int32_t* b);
KEL_UDF_EXPORT std::int64_t TruncA(const double* x);
KEL_UDF_EXPORT double AbsA(const double* x);
KEL_UDF_EXPORT double MaxValue(const double* a, const double* b);
KEL_UDF_EXPORT std::int32_t Bin_And(const std::int32_t* a, const std::int32_t* b);
KEL_UDF_EXPORT std::int32_t Bin_Or(const std::int32_t* a, const std::int32_t* b);
KEL_UDF_EXPORT std::int32_t Bin_Shl(const std::int32_t* a, const std::int32_t* b);

KEL_UDF_EXPORT void RoundPrice2(const PARAMDSC* value, std::int32_t* step1, std::int32_t* step2,
                                std::int32_t* mode, PARAMDSC* result);
KEL_UDF_EXPORT void RoundPrice(const PARAMDSC* value, std::int32_t* step1, std::int32_t* step2,
                               std::int32_t* mode, PARAMDSC* result);

KEL_UDF_EXPORT std::int32_t IsWordPresentA(const char* word, const char* text, const char* delimiters);
KEL_UDF_EXPORT std::int32_t WordCountA(const char* text, const char* delimiters);
KEL_UDF_EXPORT char* ExtractWordA(const char* text, const char* delimiters, const std::int32_t* n);
KEL_UDF_EXPORT char* Num2Str(const double* x);
KEL_UDF_EXPORT char* PhoneCharFilter(char* text);
KEL_UDF_EXPORT char* FormatDateA(const ISC_TIMESTAMP* timestamp, char* buffer);
KEL_UDF_EXPORT char* Ean13Str(char* text);
KEL_UDF_EXPORT std::int64_t* Ean13Num(std::int64_t* number);
KEL_UDF_EXPORT char* BadSeriaA(const char* text);
KEL_UDF_EXPORT std::int32_t IsEqual(const char* a, const char* b);
KEL_UDF_EXPORT std::int32_t IndMatch(const std::int32_t* n, const char* a, const char* b);

KEL_UDF_EXPORT char* rex_match(const char* text, const char* expression, const std::int32_t* group,
                               const std::int32_t* offset);
KEL_UDF_EXPORT std::int32_t rex_match_start(const char* text, const char* expression, const std::int32_t* group,
                                            const std::int32_t* offset);
KEL_UDF_EXPORT std::int32_t rex_match_end(const char* text, const char* expression, const std::int32_t* group,
                                          const std::int32_t* offset);
KEL_UDF_EXPORT std::int32_t rex_match_len(const char* text, const char* expression, const std::int32_t* group,
                                          const std::int32_t* offset);

} // extern "C"

namespace kel::udf {
// Room of the in-place text buffers as declare.sql declares them: FormatDateA writes at most this
// many bytes and a NUL, Ean13Str writes 13 and a NUL.
constexpr std::size_t kFormatDateMaxLength = 255;
constexpr std::size_t kEan13Length = 13;
} // namespace kel::udf
