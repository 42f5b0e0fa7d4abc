/*
 * Openers for three workbook formats that ignore their bytes and yield no workbook; they cannot be
 * linked together with workbook_xls.cpp or workbook_ods.cpp, which define the same functions.
 */
#include "reading/workbook.h"
namespace kz {
std::unique_ptr<Workbook> open_xls_workbook(std::string_view) { return nullptr; }
std::unique_ptr<Workbook> open_xlsb_workbook(std::string_view) { return nullptr; }
std::unique_ptr<Workbook> open_ods_workbook(std::string_view) { return nullptr; }
}
