/*
 * Reads the codes of a party into lines of text and counts what is in stock and what has gone out.
 * LoadTagList needs the schema version its query was made with, since the same limits, 1646 and
 * 1772, decide which fields it reads. Full codes met on the way go into the map that BuildTagLine
 * consults.
 */
#include "marking/core/TagList.h"

#include "marking/core/MainConnection.h"

namespace kel::marking {

StateNames MakeStateNames()
{
    return {
        {QStringLiteral("N"), QStringLiteral("новый")},
        {QStringLiteral("O"), QStringLiteral("заявка на поставку")},
        {QStringLiteral("A"), QStringLiteral("принят")},
        {QStringLiteral("R"), QStringLiteral("отказ")},
        {QStringLiteral("P"), QStringLiteral("частично продан")},
        {QStringLiteral("F"), QStringLiteral("продан полностью")},
        {QStringLiteral("T"), QStringLiteral("заявлен на отгрузку")},
    };
}

QString TagQuerySql(int sysverno)
{
    if (sysverno < 1646)
        return QStringLiteral("SELECT SGTIN, SID, STATE, ERR_TEXT FROM TAG_STOCK WHERE SID=?");
    if (sysverno < 1772)
        return QStringLiteral("SELECT SGTIN, SID, STATE, ERR_TEXT, BAD_STATE FROM TAG_STOCK WHERE SID=?");
    return QStringLiteral("SELECT SGTIN, SID, STATE, ERR_TEXT, FULL_TAG, BAD_STATE FROM TAG_STOCK WHERE SID=?");
}

bool IsGoneOut(const QString& state) { return state == QLatin1String("F") || state == QLatin1String("T"); }

QString BuildTagLine(const TagRow& row, int sysverno, const StateNames& names, const FullTagMap& tags)
{
    // Four characters stand between the SGTIN and the state name, all blank or with the mark in
    // the middle, the place MarkFullCodeKnown fills in later.
    QString line = row.SGTIN + QLatin1Char(' ');
    line += tags.count(row.SGTIN) ? QStringLiteral("кх ") : QStringLiteral("   ");
    if (const auto it = names.find(row.STATE); it != names.end())
        line += it->second;
    line += QLatin1Char(' ');
    if (sysverno >= 1646 && !row.BAD_STATE.isEmpty())
        line += QStringLiteral("БРАК ");
    line += row.ERR_TEXT;
    return line;
}

void StoreFullTag(const QString& text, FullTagMap& tags)
{
    QString plain = text;
    plain.remove(QStringLiteral("[GS]"));
    const auto m = FullCodePattern().match(plain);
    // The key must equal the SGTIN column's text, or BuildTagLine will not find the code.
    if (m.hasMatch())
        tags.insert_or_assign(m.captured(1) + m.captured(2), plain);
}

QString SgtinOfLine(const QString& line)
{
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    return blank < 0 ? QString() : line.left(blank);
}

QString TagListLoad::statusText() const
{
    return QStringLiteral("Остаток: %1, Выбыл: %2").arg(in_stock).arg(gone_out);
}

void LoadTagList(DataSet& ds, int sysverno, bool hide_sold, const StateNames& names, TagListLoad& load,
                 FullTagMap& tags)
{
    for (; !ds.eof(); ds.next()) {
        TagRow row;
        row.SGTIN = ds.field("SGTIN").asString();
        row.STATE = ds.field("STATE").asString();
        row.ERR_TEXT = ds.field("ERR_TEXT").asString();
        const bool sold = IsGoneOut(row.STATE);
        // Storing comes before the line is built, so a row's own full code already gives it the
        // mark.
        if (sysverno >= 1772)
            StoreFullTag(ds.field("FULL_TAG").asString(), tags);
        if (sysverno >= 1646)
            row.BAD_STATE = ds.field("BAD_STATE").asString();
        if (!(hide_sold && sold))
            load.lines.append(BuildTagLine(row, sysverno, names, tags));
        // Hidden rows count too: with hide_sold, 3 codes in A and 2 in F give 3 lines and
        // "Остаток: 3, Выбыл: 2".
        ++(sold ? load.gone_out : load.in_stock);
    }
}

} // namespace kel::marking
