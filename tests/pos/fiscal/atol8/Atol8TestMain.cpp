// The test main of the ATOL 8.x drivers on the simulated register, with the sale child the kill
// test runs.
#include "Atol8SaleChild.h"
#include "FiscalTestMain.h"
#include "fiscal/sim/atol8/FprnM45Sim.h"

int main(int argc, char** argv)
{
    // The family's drivers talk to the simulated register, in the tests and in their sale child.
    kel::pos::atol8sim::UseSimulatedRegister();
    return kel::pos::test::FiscalTestMain(argc, argv, kel::pos::test::Atol8SaleChildSwitch, kel::pos::test::RunAtol8SaleChild);
}
