/*
 * Searches Windows-1251 text with PCRE2, accepting expressions whose inline modifiers differ
 * somewhat from PCRE2's own. The setters only store their text; ExecPos compiles a changed
 * expression, after TranslateExpression has rewritten it, and then runs the search. The offsets
 * found stay in PCRE2's match data, and Match applies them to the stored input, so it has
 * something to return only after a successful ExecPos and until the input or expression changes.
 * Case and character classes come from tables built into the program, independent of the process
 * locale.
 */
#include "RegExpr.h"

#include "Cp1251.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstring>
#include <type_traits>

// PCRE2 offsets are mixed freely with string sizes below, so a differing type must stop the build.
static_assert(std::is_same_v<PCRE2_SIZE, std::size_t> && PCRE2_UNSET == ~std::size_t(0));

namespace kel::udf {
namespace {

// Layout of PCRE2's character tables (as pcre2_maketables() builds them).
constexpr int kLcc = 0, kFcc = 256, kCbits = 512, kCtypes = 512 + 320, kTablesLength = kCtypes + 256;
// Each class is a bitmap of 32 bytes, one bit per character code, and these are the byte offsets
// of the ten maps. Together they take the 320 bytes reserved above.
constexpr int kCbitSpace = 0, kCbitXdigit = 32, kCbitDigit = 64, kCbitUpper = 96, kCbitLower = 128,
              kCbitWord = 160, kCbitGraph = 192, kCbitPrint = 224, kCbitPunct = 256, kCbitCntrl = 288;
constexpr unsigned char kCtypeSpace = 0x01, kCtypeLetter = 0x02, kCtypeLcLetter = 0x04, kCtypeDigit = 0x08,
                        kCtypeWord = 0x10;

// Vertical tab is left out, so \s does not match it.
constexpr bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Word characters are ASCII only, so \w and \b treat Cyrillic letters as non-word characters even
// though they have case and count as letters elsewhere in the tables.
constexpr bool isWord(int c) { return isDigit(c) || isAsciiLetter(c) || c == '_'; }
constexpr bool isXdigit(int c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
constexpr bool isPunct(int c) { return c > 0x20 && c < 0x7F && !isDigit(c) && !isAsciiLetter(c); }
constexpr bool isGraph(int c) { return (c > 0x20 && c < 0x7F) || cp1251::isLetter(static_cast<unsigned char>(c)); }

// Fills the four parts in one pass over all byte values: lower-casing, case flipping, class
// bitmaps and type flags. Offsets and flag bits must agree with what PCRE2 expects, as it reads
// the table without checking it.
constexpr std::array<unsigned char, kTablesLength> makeTables()
{
    std::array<unsigned char, kTablesLength> t{};
    for (int c = 0; c < 256; ++c) {
        const auto u = static_cast<unsigned char>(c);
        t[kLcc + c] = cp1251::toLower(u);
        // Swaps the case: a lower-case letter maps to its capital, everything else goes through
        // toLower.
        t[kFcc + c] = cp1251::isLower(u) ? cp1251::toUpper(u) : cp1251::toLower(u);
        // Sets the bit for c in one class map: for '0' (48) that is byte 6, bit 0.
        const auto bit = [&t, c](int cbit) { t[kCbits + cbit + c / 8] |= static_cast<unsigned char>(1u << (c & 7)); };
        if (isSpace(c))
            bit(kCbitSpace);
        if (isXdigit(c))
            bit(kCbitXdigit);
        if (isDigit(c))
            bit(kCbitDigit);
        if (cp1251::isUpper(u))
            bit(kCbitUpper);
        if (cp1251::isLower(u))
            bit(kCbitLower);
        if (isWord(c))
            bit(kCbitWord);
        if (isGraph(c))
            bit(kCbitGraph);
        if (isGraph(c) || c == ' ')
            bit(kCbitPrint);
        if (isPunct(c))
            bit(kCbitPunct);
        if (c < 0x20 || c == 0x7F)
            bit(kCbitCntrl);
        unsigned char type = 0;
        if (isSpace(c))
            type |= kCtypeSpace;
        if (cp1251::isLetter(u))
            type |= kCtypeLetter;
        if (cp1251::isLower(u))
            type |= kCtypeLcLetter;
        if (isDigit(c))
            type |= kCtypeDigit;
        if (isWord(c))
            type |= kCtypeWord;
        t[kCtypes + c] = type;
    }
    return t;
}

// The compile context stores only a pointer to the tables, and compiled patterns go on using it,
// so they need static lifetime.
constexpr std::array<unsigned char, kTablesLength> kTables = makeTables();

// The dot also matches line breaks, and $ matches only at the very end, not before a final
// newline. The two NEVER options stop an expression from switching to UTF mode, in which
// single-byte Cyrillic would be invalid.
constexpr std::uint32_t kCompileOptions =
    PCRE2_DOTALL | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP;
constexpr std::uint32_t kMatchLimit = 10'000'000;   // bounds catastrophic backtracking
constexpr std::uint32_t kHeapLimitKiB = 32 * 1024;  // per search
// The compiled matcher's stack grows up to this; past it the interpreter takes the search over
// at a fraction of the speed (the default 32 KiB stack runs out on long subjects).
constexpr std::size_t kJitStackStart = 32 * 1024, kJitStackMax = 1024 * 1024;

// The ends of the two Cyrillic alphabet ranges in Windows-1251. The letters ё (0xB8) and Ё (0xA8)
// lie outside them, which is why translateClass adds them separately.
constexpr unsigned char kRuA = 0xE0, kRuYa = 0xFF, kRuCapA = 0xC0, kRuCapYa = 0xDF;

// Letters that may stand in an inline group such as "(?i-s)". Both g and r are this dialect's own
// and are translated away before PCRE2 sees them.
bool isModifierLetter(char c)
{
    switch (c) {
    case 'i': case 'm': case 's': case 'x': case 'g': case 'r':
    case 'I': case 'M': case 'S': case 'X': case 'G': case 'R': case '-':
        return true;
    default:
        return false;
    }
}

// "\Q...\E" is copied as it stands (its end included when present).
std::size_t copyQuoted(std::string_view re, std::size_t i, std::string& out)
{
    const std::size_t e = re.find("\\E", i + 2);
    const std::size_t end = e == std::string_view::npos ? re.size() : e + 2;
    out.append(re.substr(i, end - i));
    return end;
}

// A character class starting at re[i] == '['. The ranges а-я and А-Я get ё and Ё added when the
// Russian-ranges modifier is on; a '-' right after a range stays a literal hyphen.
std::size_t translateClass(std::string_view re, std::size_t i, std::string& out, bool russianRanges)
{
    const std::size_t n = re.size();
    std::size_t j = i + 1;
    out += '[';
    if (j < n && re[j] == '^')
        out += re[j++];
    // A ']' directly after "[" or "[^" is an ordinary member and must not end the loop below.
    if (j < n && re[j] == ']')
        out += re[j++];
    int prevLiteral = -1;   // the last plain byte, a possible range start
    bool afterRange = false;
    while (j < n && re[j] != ']') {
        const char c = re[j];
        // An escape is copied together with the character it protects, so "\]" does not close the
        // class. It also clears prevLiteral, so it is not taken for the start of a range.
        if (c == '\\') {
            if (j + 1 < n && re[j + 1] == 'Q') {
                j = copyQuoted(re, j, out);
            } else {
                out.append(re.substr(j, j + 1 < n ? 2 : 1));
                j += 2;
            }
            prevLiteral = -1;
            afterRange = false;
            continue;
        }
        // A named class such as "[:alpha:]" is copied whole, otherwise its "]" would look like the
        // end of the set.
        if (c == '[' && j + 1 < n && re[j + 1] == ':') {
            const std::size_t e = re.find(":]", j + 2);
            if (e != std::string_view::npos) {
                out.append(re.substr(j, e + 2 - j));
                j = e + 2;
                prevLiteral = -1;
                afterRange = false;
                continue;
            }
        }
        // "[a-z-9]" becomes "[a-z\-9]".
        if (c == '-' && afterRange) {
            out += "\\-";
            ++j;
            prevLiteral = -1;
            afterRange = false;
            continue;
        }
        // A hyphen is a range only between two plain bytes; before "]", a backslash or "[" it
        // falls through and is copied as it stands. With Russian ranges on, "[а-я]" comes out as
        // "[а-я\xb8]".
        if (c == '-' && prevLiteral >= 0 && j + 1 < n && re[j + 1] != ']' && re[j + 1] != '\\' && re[j + 1] != '[') {
            const auto last = static_cast<unsigned char>(re[j + 1]);
            out += '-';
            out += re[j + 1];
            j += 2;
            if (russianRanges && prevLiteral == kRuA && last == kRuYa)
                out += "\\xb8";
            else if (russianRanges && prevLiteral == kRuCapA && last == kRuCapYa)
                out += "\\xa8";
            prevLiteral = -1;
            afterRange = true;
            continue;
        }
        out += c;
        prevLiteral = static_cast<unsigned char>(c);
        afterRange = false;
        ++j;
    }
    // An unclosed class is left unclosed, so PCRE2 reports the error itself.
    if (j < n) {
        out += ']';
        ++j;
    }
    return j;
}

} // namespace

const unsigned char* Cp1251CharTables() { return kTables.data(); }

// Copies the expression from left to right and rewrites only character classes and inline modifier
// groups. Anything else, malformed parts included, goes through unchanged for PCRE2 to judge.
std::string TranslateExpression(std::string_view re)
{
    std::string out;
    out.reserve(re.size() + 8);
    // On by default. A change by the r modifier holds for all later classes until the next r,
    // regardless of group nesting.
    bool russianRanges = true;
    const std::size_t n = re.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = re[i];
        // Copying both characters keeps an escaped "[" or "(" from being taken for the start of a
        // construct.
        if (c == '\\') {
            if (i + 1 < n && re[i + 1] == 'Q') {
                i = copyQuoted(re, i, out);
            } else {
                out.append(re.substr(i, i + 1 < n ? 2 : 1));
                i += 2;
            }
            continue;
        }
        if (c == '[') {
            i = translateClass(re, i, out, russianRanges);
            continue;
        }
        if (c == '(' && i + 2 < n && re[i + 1] == '?') {
            // A comment group is copied whole so that brackets inside it are not translated.
            if (re[i + 2] == '#') {
                const std::size_t e = re.find(')', i);
                const std::size_t end = e == std::string_view::npos ? n : e + 1;
                out.append(re.substr(i, end - i));
                i = end;
                continue;
            }
            std::size_t j = i + 2;
            while (j < n && isModifierLetter(re[j]))
                ++j;
            // Taken only when at least one modifier is followed by ")" or ":". Lookaheads, named
            // groups and a plain "(?:" fail this test and are copied as ordinary characters.
            if (j > i + 2 && j < n && (re[j] == ')' || re[j] == ':')) {
                std::string on, off;
                bool negative = false;
                for (std::size_t k = i + 2; k < j; ++k) {
                    // Setting bit 0x20 lower-cases a letter and leaves the hyphen unchanged.
                    const char m = static_cast<char>(re[k] | 0x20);
                    if (re[k] == '-') {
                        negative = true;
                    } else if (m == 'g') {
                        // Greedy on is PCRE2's "ungreedy" off, and the other way round.
                        (negative ? on : off) += 'U';
                    } else if (m == 'r') {
                        russianRanges = !negative;
                    } else {
                        (negative ? off : on) += m;
                    }
                }
                // "(?g-i)" becomes "(?-Ui)" and "(?-g)" becomes "(?U)". A group holding only r
                // disappears, but "(?r:" must still open a group, since its closing bracket
                // follows later.
                if (!on.empty() || !off.empty()) {
                    out += "(?";
                    out += on;
                    if (!off.empty())
                        out += '-' + off;
                    out += re[j];
                } else if (re[j] == ':') {
                    out += "(?:";
                }
                i = j + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

// PCRE2 reports failed allocations by returning null, not by throwing. The object is then still
// constructed, and compile() finds the missing part and records an out-of-memory error.
TRegExpr::TRegExpr()
{
    m_compileContext = pcre2_compile_context_create(nullptr);
    if (m_compileContext) {
        pcre2_set_character_tables(m_compileContext, kTables.data());
        pcre2_set_newline(m_compileContext, PCRE2_NEWLINE_ANYCRLF);
    }
    m_matchContext = pcre2_match_context_create(nullptr);
    if (m_matchContext) {
        pcre2_set_match_limit(m_matchContext, kMatchLimit);
        pcre2_set_heap_limit(m_matchContext, kHeapLimitKiB);
        // A missing stack is tolerated: matching then uses PCRE2's small default one.
        m_jitStack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
        if (m_jitStack)
            pcre2_jit_stack_assign(m_matchContext, nullptr, m_jitStack);
    }
    // One pair of offsets for the whole match and one for each of the kMaxGroup groups.
    m_match = pcre2_match_data_create(kMaxGroup + 1, nullptr);
    if (m_match)
        m_ovector = pcre2_get_ovector_pointer(m_match);
}

// PCRE2's free functions accept null, so a partly built object is released the same way.
TRegExpr::~TRegExpr()
{
    pcre2_code_free(m_code);
    pcre2_match_data_free(m_match);
    pcre2_compile_context_free(m_compileContext);
    pcre2_match_context_free(m_matchContext);
    pcre2_jit_stack_free(m_jitStack);
}

// Setting the same expression again keeps the compiled code. A new one is only marked here, and
// the next ExecPos compiles it.
void TRegExpr::SetExpression(std::string_view expression)
{
    if (expression == m_expression && !m_dirty)
        return;
    m_expression.assign(expression);
    m_dirty = true;
    m_groups = 0;
}

void TRegExpr::SetInputString(std::string_view input)
{
    m_input.assign(input);
    // The old offsets refer to the replaced text and must no longer be readable.
    m_groups = 0;
}

bool TRegExpr::compile()
{
    // Clearing the mark first means a faulty expression is compiled once; later searches fail
    // through m_compileFailed until the expression changes.
    m_dirty = false;
    m_compileFailed = true;
    pcre2_code_free(m_code);
    m_code = nullptr;
    if (!m_compileContext || !m_matchContext || !m_match) {
        m_error = "TRegExpr(comp): out of memory (pos 0)";
        return false;
    }
    const std::string pattern = TranslateExpression(m_expression);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), kCompileOptions, &errorCode,
                           &errorOffset, m_compileContext);
    if (!m_code) {
        PCRE2_UCHAR text[256];
        if (pcre2_get_error_message(errorCode, text, sizeof text) < 0)
            std::strcpy(reinterpret_cast<char*>(text), "unknown error");
        // The position counts from 1 and refers to the translated pattern, which can be longer or
        // shorter than the expression supplied.
        m_error = "TRegExpr(comp): " + std::string(reinterpret_cast<const char*>(text)) + " (pos " +
                  std::to_string(errorOffset + 1) + ")";
        return false;
    }
    // Without executable memory (a hardened server) the interpreter does the work.
    pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE);
    m_compileFailed = false;
    return true;
}

bool TRegExpr::ExecPos(std::int32_t offset)
{
    // Reset first, so that a failing search leaves no groups from an earlier one.
    m_groups = 0;
    ++m_searches;
    if (m_dirty)
        compile();
    if (m_compileFailed)
        return false;   // the compile error stays in m_error
    m_error.clear();
    if (offset < 1)
        offset = 1;
    // The position just past the end is allowed, since an empty match can occur there: with 5
    // characters, offset 6 is searched and 7 is not.
    if (std::size_t(offset) - 1 > m_input.size())
        return false;
    const auto subject = reinterpret_cast<PCRE2_SPTR>(m_input.data());
    // The whole input is passed with a start offset, not a shortened text, so lookbehind, \b and ^
    // still take account of what precedes the offset.
    int rc = pcre2_match(m_code, subject, m_input.size(), PCRE2_SIZE(offset - 1), 0, m_match, m_matchContext);
    // The interpreter does not use the JIT stack, so the same search can be run again without it.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = pcre2_match(m_code, subject, m_input.size(), PCRE2_SIZE(offset - 1), PCRE2_NO_JIT, m_match,
                         m_matchContext);
    // Finding nothing is not an error, and m_error stays empty.
    if (rc == PCRE2_ERROR_NOMATCH)
        return false;
    if (rc < 0) {
        PCRE2_UCHAR text[256];
        if (pcre2_get_error_message(rc, text, sizeof text) < 0)
            std::strcpy(reinterpret_cast<char*>(text), "unknown error");
        m_error = "TRegExpr(exec): " + std::string(reinterpret_cast<const char*>(text));
        return false;
    }
    // 0: more groups matched than the 15 pairs kept; those pairs are all filled.
    m_groups = rc == 0 ? kMaxGroup + 1 : rc;
    return true;
}

// The view points into m_input, so it must be copied before the input is replaced. An unset group
// and an empty one both give an empty view.
std::string_view TRegExpr::Match(int group) const
{
    if (!groupSet(group))
        return {};
    const PCRE2_SIZE* ov = m_ovector;
    // A \K inside a lookaround can place the start after the end; the check keeps the unsigned
    // subtraction below from wrapping.
    if (ov[2 * group + 1] <= ov[2 * group] || ov[2 * group + 1] > m_input.size())
        return {};
    // Offsets lie in start and end pairs, so group 2 is at ov[4] and ov[5].
    return std::string_view(m_input).substr(ov[2 * group], ov[2 * group + 1] - ov[2 * group]);
}

} // namespace kel::udf
