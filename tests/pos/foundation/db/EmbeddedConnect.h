#pragma once
// The connection module over an embedded test database, opened as the logon leaves it.
//   con = OpenEmbeddedConnect(owner.get(), db->path());
#include "foundation/db/Connect.h"

#include <QObject>
#include <QString>

namespace kel::pos::test {

inline TdmConnect* OpenEmbeddedConnect(QObject* owner, const QString& path)
{
    auto* con = new TdmConnect(owner);
    con->Connect->SetServer(QString());
    con->Connect->SetDatabase(path);
    con->Connect->SetUsername(QStringLiteral("SYSDBA"));
    con->Connect->Open();
    return con;
}

} // namespace kel::pos::test
