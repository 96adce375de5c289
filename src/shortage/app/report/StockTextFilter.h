#pragma once
// The name filter of the stock table: every typed word must occur in the good's search name
// (with a leading blank: must begin a word of it), or the whole text is the good's key.
//   StockTextFilter f(QStringLiteral(" вит"), data.good_search_names);  bool shown = f.matches(key);
#include "ReportData.h"

#include <QString>

#include <cstdint>
#include <set>

namespace kel::shortage {

class StockTextFilter {
public:
    StockTextFilter(const QString& text, const NameMap& search_names);

    bool matches(std::int32_t good_key) const;

    std::set<QString> words;
    std::int32_t code = 0;
    bool word_start = false;

private:
    bool has_word_start(const QString& name, const QString& word) const;

    const NameMap& names_;
};

} // namespace kel::shortage
