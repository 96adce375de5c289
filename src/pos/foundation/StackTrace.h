#pragma once
// Call stacks for the log: captured cheaply where an exception is made, resolved to module,
// function and offset only when written.
#include <QStringList>

#include <vector>

namespace kel::pos {

// The return addresses of the caller's stack, skipping `skip` frames above the caller.
std::vector<void*> CaptureStack(int skip = 0);
// One line per frame: "(address) module + 0xoffset function + 0xoffset".
QStringList FormatStack(const std::vector<void*>& frames);
// "00007F12A0B4C5D6": the fixed-width address text of the log.
QString FormatAddress(const void* address);

} // namespace kel::pos
