// KelPos's own start function under the test driver. Before acting it prints what the connection
// module reads as the database name ("dbpath: ..." or "dbpath error: ...") and the fiscal-register
// names the start registered ("kkm: name, ...") and its main-menu commands ("menu: group/caption, ...").
#include "ProgramDriver.h"

#include "PosProgram.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/forms/FrmBase.h"
#include "sale/KkmBase.h"

#include <cstdio>

int main(int argc, char** argv)
{
    kel::test::DrivenWindow window;
    window.objectName = QStringLiteral("frmPosMain");
    window.report = [](QWidget&) {
        try {
            std::printf("dbpath: %s\n", qPrintable(kel::pos::TdmConnect::GetDbPath()));
        } catch (const std::exception& e) {
            std::printf("dbpath error: %s\n", e.what());
        }
        std::printf("kkm: %s\n", kel::pos::KkmClassAliases().join(QStringLiteral(", ")).toUtf8().constData());
        QStringList menu;
        for (int i = 0; i < kel::pos::GetMMItems().Count(); ++i)
            menu << kel::pos::GetMMItems().Items(i)->Category + u'/' + kel::pos::GetMMItems().Items(i)->Caption;
        std::printf("menu: %s\n", menu.join(QStringLiteral(", ")).toUtf8().constData());
    };
    return kel::test::driveProgram(argc, argv, std::move(window), &kel::pos::RunKelPos);
}
