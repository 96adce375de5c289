/*
 * Makes a writable database object from the credentials read out of the registry store, with
 * select errors set to be reported; the caller owns it.
 */
#include "marking/Firebirddatabase.h"

#include "marking/MainConnection.h"

namespace kel::marking {

std::unique_ptr<shortage::FirebirdDatabase> MakeSecondDatabase(const RegStore& registry)
{
    shortage::FirebirdDatabase::Options options;
    options.select_errors = shortage::FirebirdDatabase::SelectErrors::Report;
    options.read_only = false;
    return std::make_unique<shortage::FirebirdDatabase>(
        shortage::CredentialSets::read(registry, kDatabaseSettingsKey), options);
}

} // namespace kel::marking
