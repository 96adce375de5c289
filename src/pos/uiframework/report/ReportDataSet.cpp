/*
 * Resolves aliases to fields and walks the rows for a report, keeping a row count of its own
 * beside the dataset's position. Initialize opens a closed dataset and remembers it, so Finalize
 * leaves one that was already open as it was, unless CloseDataSource is set. Between the two,
 * First, Next and Prior call the owner's handler in place of the dataset's move.
 */
#include "ReportDataSet.h"

#include "foundation/db/DataSet.h"

namespace kel::pos {

TKelReportDataSet::TKelReportDataSet(QObject* owner) : QObject(owner) {}

TField* TKelReportDataSet::FieldOfAlias(const QString& alias) const
{
    if (!FDataSet)
        return nullptr;
    if (FFieldAliases.isEmpty())
        return FDataSet->FindField(alias);
    for (const QString& line : FFieldAliases) {
        // The split is at the first '=', so "NAME=A=B" maps alias "A=B" to field NAME; a line
        // without '=' is skipped.
        const int eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        if (line.mid(eq + 1) == alias)
            return FDataSet->FindField(line.left(eq));
    }
    return nullptr;
}

QStringList TKelReportDataSet::Aliases() const
{
    QStringList out;
    if (FFieldAliases.isEmpty()) {
        if (FDataSet)
            for (TField* f : FDataSet->FieldList())
                out << f->FieldName();
        return out;
    }
    for (const QString& line : FFieldAliases) {
        const int eq = line.indexOf(u'=');
        if (eq >= 0)
            out << line.mid(eq + 1);
    }
    return out;
}

void TKelReportDataSet::First()
{
    FRecNo = 0;
    if (OnFirst)
        OnFirst();
    else if (FDataSet)
        FDataSet->First();
}

void TKelReportDataSet::Next()
{
    ++FRecNo;
    if (OnNext)
        OnNext();
    else if (FDataSet)
        FDataSet->Next();
}

void TKelReportDataSet::Prior()
{
    if (FRecNo > 0)
        --FRecNo;
    if (OnPrior)
        OnPrior();
    else if (FDataSet)
        FDataSet->Prior();
}

bool TKelReportDataSet::Eof() const
{
    if (!FDataSet || !FDataSet->Active())
        return true;
    bool eof = FDataSet->Eof();
    // The handler receives the dataset's own answer and may overrule it either way.
    if (OnCheckEOF)
        OnCheckEOF(eof);
    return eof;
}

void TKelReportDataSet::Initialize()
{
    FRecNo = 0;
    FOpenedHere = false;
    if (FDataSet && !FDataSet->Active()) {
        FDataSet->Open();
        FOpenedHere = true;
    }
}

void TKelReportDataSet::Finalize()
{
    if (FDataSet && FDataSet->Active() && (FCloseDataSource || FOpenedHere))
        FDataSet->Close();
    FOpenedHere = false;
}

} // namespace kel::pos
