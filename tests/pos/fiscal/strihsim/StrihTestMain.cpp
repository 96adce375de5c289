// The test main of the Shtrih-M drivers, with the sale child the kill test runs.
#include "FiscalTestMain.h"
#include "StrihSaleChild.h"

int main(int argc, char** argv)
{
    return kel::pos::test::FiscalTestMain(argc, argv, kel::pos::test::StrihSaleChildSwitch, kel::pos::test::RunStrihSaleChild);
}
