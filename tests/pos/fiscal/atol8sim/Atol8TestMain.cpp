// The test main of the ATOL 8.x drivers on the simulated register, with the sale child the kill
// test runs.
#include "Atol8SaleChild.h"
#include "FiscalTestMain.h"

int main(int argc, char** argv)
{
    return kel::pos::test::FiscalTestMain(argc, argv, kel::pos::test::Atol8SaleChildSwitch, kel::pos::test::RunAtol8SaleChild);
}
