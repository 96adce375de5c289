/*
 * Starts RunKelPos and returns its result as the exit status.
 */
#include "PosProgram.h"
#include "Version.h"
#include "foundation/FileVersion.h"

KEL_FILE_VERSION_STAMP(KELPOS_FILE_VERSION)

int main(int argc, char** argv) { return kel::pos::RunKelPos(argc, argv); }
