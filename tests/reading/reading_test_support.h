// Fixture access shared by the statement-reading tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace kz::testing {

inline std::filesystem::path reading_fixture(const std::string& name) {
    return std::filesystem::path(KZ_FIXTURES) / "reading" / name;
}

inline std::string fixture_bytes(const std::string& name) {
    std::ifstream in(reading_fixture(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Standard output of a command the test runs on its own fixtures.
inline std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The parts of an .xlsx workbook of one sheet, by name, as spreadsheet
// programs write them (openpyxl needs the content types as well).
inline std::vector<std::pair<std::string, std::string>> xlsx_parts(const std::string& sheet_name,
                                                                   const std::string& sheet, const std::string& strings) {
    const std::string ns = "http://schemas.openxmlformats.org";
    const std::string rels = ns + "/officeDocument/2006/relationships";
    const std::string type = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    return {
        {"[Content_Types].xml",
         "<Types xmlns=\"" + ns + "/package/2006/content-types\"><Default Extension=\"rels\" "
             "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
             "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" ContentType=\"" + type +
             "sheet.main+xml\"/><Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + type +
             "worksheet+xml\"/><Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + type +
             "sharedStrings+xml\"/></Types>"},
        {"_rels/.rels", "<Relationships xmlns=\"" + ns + "/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
                            rels + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + ns + "/spreadsheetml/2006/main\" xmlns:r=\"" + rels +
                                "\"><sheets><sheet name=\"" + sheet_name +
                                "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"" + ns + "/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" + rels +
             "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rels +
             "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet},
        {"xl/sharedStrings.xml", strings},
    };
}

}  // namespace kz::testing
