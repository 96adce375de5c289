// The test main of the ATOL driver 10 editions, with the sale child the kill test runs.
#include "Atol10SaleChild.h"
#include "FiscalTestMain.h"
#include "fiscal/sim/atol10/FptrSim.h"

int main(int argc, char** argv)
{
    // The family's drivers talk to the simulated register, in the tests and in their sale child.
    kel::pos::atol10sim::UseSimulatedRegister();
    return kel::pos::test::FiscalTestMain(argc, argv, kel::pos::test::Atol10SaleChildSwitch, kel::pos::test::RunAtol10SaleChild);
}
