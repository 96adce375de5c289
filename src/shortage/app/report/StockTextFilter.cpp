/*
 * Splits the typed text into lower-case words and tests goods against them by search name. Names
 * are compared as stored, so they must already be lower-case, and the name map is held by
 * reference and must outlive the filter.
 */
#include "StockTextFilter.h"

#include <QRegularExpression>

namespace kel::shortage {

namespace {

const QString kLetters = QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщъыьэюяabcdefghijklmnopqrstuvwxyz");

bool is_digit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool is_letter(QChar c) { return kLetters.contains(c); }

} // namespace

StockTextFilter::StockTextFilter(const QString& text, const NameMap& search_names) : names_(search_names)
{
    // Read from the raw text, because trimming removes the leading blank.
    word_start = text.startsWith(QLatin1Char(' '));
    const QString t = trim_controls(text).toLower();
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    if (!t.isEmpty())
        for (const QString& w : t.split(blanks, Qt::SkipEmptyParts))
            words.insert(w);
    // A number is kept both as a word and as a key: "123" finds good 123 and also names containing
    // "123".
    bool ok = false;
    const int n = t.toInt(&ok);
    code = ok ? n : 0;
}

bool StockTextFilter::has_word_start(const QString& name, const QString& word) const
{
    const bool digit = is_digit(word[0]);
    const bool letter = is_letter(word[0]);
    if (!digit && !letter)
        return false;
    // Later occurrences are tried too. A word starts where the kind of character changes: "50" is
    // found in "x50" but not in "150".
    for (qsizetype u = name.indexOf(word); u >= 0; u = name.indexOf(word, u + 1)) {
        if (u == 0)
            return true;
        const QChar before = name[u - 1];
        if (digit ? !is_digit(before) : !is_letter(before))
            return true;
    }
    return false;
}

bool StockTextFilter::matches(std::int32_t good_key) const
{
    if (good_key == code)
        return true;
    if (words.empty())
        return true;
    const auto it = names_.find(good_key);
    const QString name = it == names_.end() ? QString() : it->second;
    for (const QString& w : words) {
        if (word_start ? !has_word_start(name, w) : !name.contains(w))
            return false;
    }
    return true;
}

} // namespace kel::shortage
