#pragma once
// The number and date conventions of the whole process, set once at start.
//   RussianRegionSettings();                         // before any text is formatted

namespace kel::pos {

// Russian number and date conventions for the whole process, whatever LANG says.
void RussianRegionSettings();

} // namespace kel::pos
