#pragma once
// The program body of ruzirizir, from process start to the end of the message loop.
namespace kel::shortage {

int RunRuzirizir(int argc, char** argv);

} // namespace kel::shortage
