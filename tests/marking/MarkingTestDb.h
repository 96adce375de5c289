#pragma once
// The smallest database that shows the marking-code utility's behaviour: the organisation row
// and the departments, parties and codes of testdb/50-marking.sql and 51-marking-data.sql.
#include "TestDatabase.h"

#include "fb/Result.h"
#include "fb/Transaction.h"

#include <QStringList>

namespace kel::marking::test {

inline QStringList markingAreas()
{
    return {QStringLiteral("00-organization"), QStringLiteral("50-marking"), QStringLiteral("51-marking-data")};
}

inline void executeOn(const QString& path, const QString& sql, const fb::Params& params = {})
{
    fb::ConnectParams p;
    p.database = path;
    p.user = QStringLiteral("SYSDBA");
    fb::Attachment att = fb::Attachment::attach(p);
    {
        fb::Transaction tr(att);
        tr.execute(sql, params);
        tr.commit();
    }
    att.detach();
}

} // namespace kel::marking::test
