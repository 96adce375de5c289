#pragma once
// The system's reason for a failed call (an errno value) in Russian, for messages whose sentence
// is Russian: the C library's own text follows the locale and is English on most tills.
//   if (::open(p, O_RDONLY) < 0) why = SystemErrorText(errno);   // "отказано в доступе"
#include <QString>

namespace kel {

// A short Russian phrase, lower case, no full stop; a value it has no phrase for is told by its
// number ("системная ошибка 95").
QString SystemErrorText(int error);

} // namespace kel
