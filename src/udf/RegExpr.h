#pragma once
// The regular-expression engine behind the rex_* functions: PCRE2 on Windows-1251 bytes,
// speaking the expression language and defaults the database's expressions were written for:
// letter case counts; "." also matches line breaks; "^" and "$" mean the whole text; greedy
// repetition; \w is [0-9A-Za-z_]; \s is space, tab, LF, CR and FF; the ranges а-я and А-Я
// also take in ё and Ё; inline modifiers (?i) (?m) (?s) (?x) (?g) (?r) and their negations.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;
struct pcre2_real_compile_context_8;
struct pcre2_real_match_context_8;
struct pcre2_real_jit_stack_8;

namespace kel::udf {

class TRegExpr {
public:
    static constexpr int kMaxGroup = 14;   // groups 0 (whole match) to 14

    TRegExpr();
    ~TRegExpr();
    TRegExpr(const TRegExpr&) = delete;
    TRegExpr& operator=(const TRegExpr&) = delete;

    const std::string& Expression() const { return m_expression; }
    void SetExpression(std::string_view expression);   // compiled on the next search when it changed
    const std::string& InputString() const { return m_input; }
    void SetInputString(std::string_view input);        // the engine keeps its own copy

    // Leftmost match starting at or after offset (1-based). False when nothing matches, and also
    // when the expression does not compile or the search exceeds its limits (see LastError()).
    bool ExecPos(std::int32_t offset);

    // After a successful search; positions count from 1 at the start of the whole text.
    // -1 when the group took no part in the match or lies outside 0..14.
    std::int32_t MatchPos(int group) const
    {
        return groupSet(group) ? std::int32_t(m_ovector[2 * group] + 1) : -1;
    }
    std::int32_t MatchLen(int group) const
    {
        if (!groupSet(group))
            return -1;
        return m_ovector[2 * group + 1] > m_ovector[2 * group] ? std::int32_t(m_ovector[2 * group + 1] - m_ovector[2 * group]) : 0;
    }
    std::string_view Match(int group) const;   // empty when the group took no part

    // Why the last search failed other than by not matching: "TRegExpr(comp): <reason> (pos <n>)"
    // for an expression that does not compile, "TRegExpr(exec): <reason>" for a search that hit
    // a limit; empty otherwise.
    const std::string& LastError() const { return m_error; }

    std::uint64_t SearchCount() const { return m_searches; }   // searches run so far (for tests)

private:
    static constexpr std::size_t kUnset = ~std::size_t(0);   // PCRE2_UNSET

    bool compile();
    bool groupSet(int group) const
    {
        return group >= 0 && group < m_groups && m_ovector[2 * group] != kUnset && m_ovector[2 * group + 1] != kUnset;
    }

    std::string m_expression;
    std::string m_input;
    std::string m_error;
    bool m_dirty = true;          // the expression changed since the last compile
    bool m_compileFailed = false;
    int m_groups = 0;             // ovector pairs filled by the last successful search
    std::uint64_t m_searches = 0;
    pcre2_real_code_8* m_code = nullptr;
    pcre2_real_match_data_8* m_match = nullptr;
    pcre2_real_compile_context_8* m_compileContext = nullptr;
    pcre2_real_match_context_8* m_matchContext = nullptr;
    pcre2_real_jit_stack_8* m_jitStack = nullptr;   // the compiled matcher's own stack
    const std::size_t* m_ovector = nullptr;   // the match data's pairs, fixed for its lifetime
};

// The expression rewritten for PCRE2 (Windows-1251 ranges and the (?g)/(?r) modifiers); exposed
// for tests.
std::string TranslateExpression(std::string_view expression);

// PCRE2 character tables for Windows-1251 with the rules above; exposed for tests.
const unsigned char* Cp1251CharTables();

} // namespace kel::udf
