#pragma once
// One run of a report: checks every reference of the template against the datasets and
// variables, then walks the data and lays the bands out on pages.
#include <QString>
#include <QStringList>

namespace kel::pos {

class TKelReport;
class TRepNode;
struct TPreparedReport;

// A memo's text taken apart: literal pieces and the references in [ ].
struct TRepSegment {
    enum TKind { Literal, Field, Variable, Date, Time, Page, TotalPages, Line, Sum };
    TKind Kind = Literal;
    QString Text;       // the literal, or the reference as written
    QString DataSet;    // Field, Sum
    QString Alias;      // Field, Sum
};

// Splits a text at its [ ] references; with expressions off the whole text is one literal. An
// empty Kind-less reference list means no references. Throws nothing: a reference it cannot
// read comes back as a Variable named by the whole text (refused later as unknown).
std::vector<TRepSegment> ParseRepText(const QString& text, bool allowExpressions);

// Fills prepared with the pages; throws EReportUnsupported before anything is laid out.
void RunReport(TKelReport& report, TPreparedReport& prepared);

} // namespace kel::pos
