/*
 * Builds the wrapper from the registry's credential sets without naming a database; the caller
 * owns it and sets the path before connecting.
 */
#include "marking/core/SecondDatabase.h"

#include "marking/core/MainConnection.h"

namespace kel::marking {

std::unique_ptr<deskdb::FirebirdDatabase> MakeSecondDatabase(const RegStore& registry)
{
    deskdb::FirebirdDatabase::Options options;
    options.select_errors = deskdb::FirebirdDatabase::SelectErrors::Report;
    options.read_only = false;
    return std::make_unique<deskdb::FirebirdDatabase>(
        deskdb::CredentialSets::read(registry, kDatabaseSettingsKey), options);
}

} // namespace kel::marking
