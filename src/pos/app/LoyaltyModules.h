#pragma once
// The loyalty services KelPos knows: each external-discount system under its number and the
// bonus clients the bonus factory chooses from. Called once at the program's start, before
// the modules are created; the frameworks in discount/ never name a service themselves.
namespace kel::pos {

void RegisterLoyaltyModules();

} // namespace kel::pos
