#include "ProcessLocale.h"

#include <QLocale>

#include <clocale>

namespace kel::pos {

void RussianRegionSettings()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // The C library formats numbers for fbclient and printf-style code: keep it fixed too.
    std::setlocale(LC_NUMERIC, "C");
}

} // namespace kel::pos
