#pragma once
// KelShowDataMatrix's second connection (the code re-binding window): the shared database
// wrapper, set up the way this program uses it. Its failures come back as false with the
// message in last_error, and it may write. The credential sets are the values "User1",
// "Password1", "User2", "Password2" under SOFTWARE\KEL\KelShowDataMatrix\Database.
//   auto db = kel::marking::MakeSecondDatabase(registry);
//   db->set_database(db_path, 2);  if (!db->connect()) show(db->last_error);
#include "deskdb/FirebirdDatabase.h"

#include <memory>

namespace kel {
class RegStore;
}

namespace kel::marking {

std::unique_ptr<deskdb::FirebirdDatabase> MakeSecondDatabase(const RegStore& registry);

} // namespace kel::marking
