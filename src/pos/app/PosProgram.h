#pragma once
// The program body of KelPos, from process start to the end of the message loop.
namespace kel::pos {

int RunKelPos(int argc, char** argv);

} // namespace kel::pos
