// The test main of the ATOL driver 10 editions, with the sale child the kill test runs.
#include "Atol10Route.h"
#include "Atol10SaleChild.h"
#include "FiscalTestMain.h"

int main(int argc, char** argv)
{
    // The family's drivers talk to the simulated register, in the tests and in their sale child,
    // in process or through the loader and the library face (named in an ini of the process's own
    // folder, which exists once the main has set the process up).
    return kel::pos::test::FiscalTestMain(argc, argv, kel::pos::test::Atol10SaleChildSwitch, kel::pos::test::RunAtol10SaleChild,
                                          kel::pos::test::UseAtol10Route);
}
