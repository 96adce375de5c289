#pragma once
// libxlsxwriter, loaded at run time with its own symbols first. It writes the zip container
// through the system's minizip, whose function names QuaZip (linked into the same programs for
// the Calc export and the updates) exports too: linked the ordinary way, libxlsxwriter's zip
// calls land in QuaZip and crash. Loaded with RTLD_DEEPBIND it binds to its own minizip.
//   const XlsxWriterApi& x = XlsxWriter();   // throws when the library is missing
//   lxw_workbook* b = x.workbook_new_opt(path, &options);
#include <xlsxwriter.h>

namespace kel::pos {

// The functions the export calls.
#define KEL_LXW_FUNCTIONS(X) \
    X(workbook_new_opt) \
    X(workbook_add_worksheet) \
    X(workbook_add_format) \
    X(workbook_close) \
    X(lxw_workbook_free) \
    X(workbook_validate_sheet_name) \
    X(lxw_strerror) \
    X(format_set_bold) \
    X(format_set_align) \
    X(format_set_text_wrap) \
    X(format_set_num_format) \
    X(format_set_left) \
    X(format_set_top) \
    X(format_set_right) \
    X(format_set_bottom) \
    X(worksheet_write_blank) \
    X(worksheet_write_string) \
    X(worksheet_write_number) \
    X(worksheet_write_formula) \
    X(worksheet_set_header) \
    X(worksheet_set_footer) \
    X(worksheet_repeat_rows) \
    X(worksheet_set_column)

struct XlsxWriterApi {
#define KEL_LXW_FN(name) decltype(&::name) name = nullptr;
    KEL_LXW_FUNCTIONS(KEL_LXW_FN)
#undef KEL_LXW_FN
};

// The loaded library; the first call loads it. Throws kel::pos::Exception when it cannot.
const XlsxWriterApi& XlsxWriter();

} // namespace kel::pos
