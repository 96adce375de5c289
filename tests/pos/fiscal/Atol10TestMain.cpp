// The test main of the ATOL driver 10 editions, with the sale child the kill test runs.
#include "Atol10SaleChild.h"
#include "FiscalTestMain.h"

int main(int argc, char** argv)
{
    return kel::pos::test::FiscalTestMain(argc, argv, kel::pos::test::Atol10SaleChildSwitch, kel::pos::test::RunAtol10SaleChild);
}
