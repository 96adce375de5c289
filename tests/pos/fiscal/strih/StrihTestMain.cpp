// The test main of the Shtrih-M drivers, with the sale child the kill test runs.
#include "FiscalTestMain.h"
#include "fiscal/sim/strih/DrvFRSim.h"
#include "StrihSaleChild.h"

int main(int argc, char** argv)
{
    // The family's drivers talk to the simulated register, in the tests and in their sale child.
    kel::pos::strihsim::UseSimulatedRegister();
    return kel::pos::test::FiscalTestMain(argc, argv, kel::pos::test::StrihSaleChildSwitch, kel::pos::test::RunStrihSaleChild);
}
