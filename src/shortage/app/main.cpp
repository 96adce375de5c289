// ruzirizir, the shortage-list report of a pharmacy chain.
#include "shortage/app/ShortageProgram.h"

int main(int argc, char** argv) { return kel::shortage::RunRuzirizir(argc, argv); }
