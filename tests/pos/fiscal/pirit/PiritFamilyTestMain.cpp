// The test main of the Pirit family's tests (see FiscalTestMain.h), with the sale child the kill
// test runs.
#include "FiscalTestMain.h"
#include "PiritSaleChild.h"

int main(int argc, char** argv)
{
    return kel::pos::test::FiscalTestMain(argc, argv, kel::pos::test::PiritSaleChildSwitch,
        kel::pos::test::RunPiritSaleChild);
}
