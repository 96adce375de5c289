#pragma once
// Shows an error raised inside a dialog's handler (OK, a scan) without ending the dialog: the
// application's exception handler when the program has one, a warning box otherwise.
//   try { tb->Post(); } catch (...) { ShowDialogError(std::current_exception()); return; }
#include <exception>

namespace kel::pos {

void ShowDialogError(std::exception_ptr e);

class TDataSet;
// The OK of a one-record dialog: posts the record; a refused post is shown and gives false, so
// that the dialog stays open.
bool PostOrShowError(TDataSet* record);

} // namespace kel::pos
