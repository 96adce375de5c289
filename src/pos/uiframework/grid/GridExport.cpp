#include "GridExport.h"

#include "foundation/KelExcept.h"

namespace kel::pos {

// The spreadsheet writers are not part of this build yet: the frame's export action reports it
// as any failed export.

void ExcelCopyGridDDE(TDBGridEh* /*grid*/, const QString& /*sheetName*/, const QString& /*header*/)
{
    throw Exception(QStringLiteral("Экспорт в Excel недоступен: модуль экспорта не подключён"));
}

TGTOO_Params Def_GTOO_Params()
{
    TGTOO_Params p;
    p.ASheetName = QStringLiteral("Лист 1");
    return p;
}

void GridehToOpenOffice(const TGTOO_Params& /*params*/)
{
    throw Exception(QStringLiteral("Экспорт в OpenOffice недоступен: модуль экспорта не подключён"));
}

} // namespace kel::pos
