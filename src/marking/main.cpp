// KelShowDataMatrix: the marking-code utility of the pharmacy.
#include "marking/MarkingProgram.h"

int main(int argc, char** argv) { return kel::marking::RunKelShowDataMatrix(argc, argv); }
