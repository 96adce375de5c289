#pragma once
// The print manager's reads of PRINT_FORMS on the read transaction: the forms under a folder
// (sub-folders included) and one form's template with its sort text.
//   dm->LoadRepList("POS\Отчеты\", list);   dm->LoadRep("POS\Отчеты\Чек", report, sort);
#include <QObject>
#include <QString>

namespace kel::pos {

class TIBCQueryEx;
class TKelReport;
class TReportList;

class TdmPrintMenu : public QObject {
public:
    explicit TdmPrintMenu(QObject* owner = nullptr);

    TIBCQueryEx* qrRepList;
    TIBCQueryEx* qrRep;

    // Fills the list with every live form under the full folder in name order: RepName is the
    // stored name without the folder, Creator as stored, all visible.
    void LoadRepList(const QString& fullFolder, TReportList& list);
    // Loads the template into the report and returns the form's sort text; a form that is not
    // there (or deleted): "Печатная форма <full name> не найдена".
    void LoadRep(const QString& fullRepName, TKelReport& report, QString& sortFields);
};

} // namespace kel::pos
