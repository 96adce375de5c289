#pragma once
// The program body of KelShowDataMatrix, from process start to the end of the message loop.
namespace kel::marking {

int RunKelShowDataMatrix(int argc, char** argv);

} // namespace kel::marking
