#pragma once
// The width a grid column needs to show its title whole, and with its cells (the first 3000
// rows) and its footer too, at the grid's fonts and its style's margins.
//   const TColumnNeeds need = ColumnNeeds(grid, id);
//   if (c->Width() < need.Content) c->SetWidth(need.Content);
namespace kel::pos {

class TDBGridEh;

struct TColumnNeeds {
    int Title = 0;     // the title's lines, with room for a sort marker
    int Content = 0;   // the title, the cells and the shown footer
};

TColumnNeeds ColumnNeeds(TDBGridEh* grid, int column);

} // namespace kel::pos
