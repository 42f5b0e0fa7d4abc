// CSV statements as common writers make them, byte for byte, each with what
// a parser plugin must store of it and which rows it must refuse. Each shape
// once stored a wrong amount or sign without a word, refused a file that
// read before, or let one quote take the rest of the file.
#pragma once

#include <string>
#include <vector>

namespace kz::testing {

struct CsvWriterShape {
    const char* writer;
    const char* columns;  // the plugin's table.columns
    std::string bytes;
    std::vector<std::string> stored;    // "date|description|amount" in file order
    std::vector<std::string> not_read;  // "text (reason)"
};

inline const std::vector<CsvWriterShape>& csv_writer_shapes() {
    static const std::vector<CsvWriterShape> shapes = {
        {"sqlite3 .mode list: never quotes, the empty credit after a debit",
         "{date: Date, description: Description, debit: Debit, credit: Credit}",
         "Date,Description,Debit,Credit\n"
         "2026-03-01,SHOP,5.00,\n"
         "2026-03-02,GROCERMART, BERLIN,12.50,\n"
         "2026-03-03,SALARY,,100.00\n",
         {"2026-03-01|SHOP|-5.00", "2026-03-03|SALARY|100.00"},
         {"2026-03-02 | GROCERMART |  BERLIN | 12.50 |  (line 3 has 5 values but the header has 4 columns)"}},
        {"sqlite3 .mode list: an empty reference after the amount",
         "{date: Date, description: Description, amount: Amount}",
         "Date,Description,Amount,Reference\n"
         "2026-03-01,REFUND ORDER 5, 10,3.00,\n"
         "2026-03-02,SHOP,-4.00,R2\n"
         "2026-03-03,FEE,-1.00,\n",
         {"2026-03-02|SHOP|-4.00", "2026-03-03|FEE|-1.00"},
         {"2026-03-01 | REFUND ORDER 5 |  10 | 3.00 |  (line 2 has 5 values but the header has 4 columns)"}},
        {"awk with OFS=\",\": a header with an empty second column",
         "{date: Date, description: Description, amount: Amount}",
         "Date,,Description,Amount\n"
         "2026-03-01,,Car,-12,500.00\n"
         "2026-03-02,,Fee,-2.00\n",
         {"2026-03-02|Fee|-2.00"},
         {"2026-03-01 |  | Car | -12 | 500.00 (line 2 has 5 values but the header has 4 columns)"}},
        {"Python csv.writer: a balance on every row that the header does not name",
         "{date: Date, description: Description, amount: Amount}",
         "Date,Description,Amount\r\n"
         "2026-03-01,Shop,-5.00,95.00\r\n"
         "2026-03-02,\"Refund 5, 10\",3.00,98.00\r\n"
         "2026-03-03,Fee,-1.00,97.00\r\n",
         {"2026-03-01|Shop|-5.00", "2026-03-02|Refund 5, 10|3.00", "2026-03-03|Fee|-1.00"},
         {}},
        {"a trailing empty place on every row but the header, and one odd row",
         "{date: Date, description: Description, amount: Amount}",
         "Date,Description,Amount\n"
         "2026-03-01,Shop,-5.00,\n"
         "2026-03-02,Car,-1,200.00,\n"
         "2026-03-03,Fee,-1.00,\n",
         {"2026-03-01|Shop|-5.00", "2026-03-03|Fee|-1.00"},
         {"2026-03-02 | Car | -1 | 200.00 |  (line 3 has 5 values but the file's other rows have 4)"}},
        {"\", \" between fields, a description beginning with a lone quote",
         "{date: Date, description: Description, amount: Amount}",
         "Date, Description, Amount\n"
         "2026-03-01, Shop, -1.00\n"
         "2026-03-02, Bakery, -3.00\n"
         "2026-03-03, \"Kiosk 24h, -2.00\n"
         "2026-03-04, Fuel, -40.00\n"
         "2026-03-05, \"Refund 5, 10\", 3.00\n",
         {"2026-03-01|Shop|-1.00", "2026-03-02|Bakery|-3.00", "2026-03-03|\"Kiosk 24h|-2.00",
          "2026-03-04|Fuel|-40.00", "2026-03-05|Refund 5, 10|3.00"},
         {}},
        {"quotes meant literally after blanks",
         "{date: Date, description: Description, amount: Amount}",
         "Date,Description,Amount\n"
         "2026-03-02,  \"Best\" Buy outlet, -12.50\n"
         "2026-03-03, Shop, -1.00\n",
         {"2026-03-02|\"Best\" Buy outlet|-12.50", "2026-03-03|Shop|-1.00"},
         {}},
    };
    return shapes;
}

// The plugin that reads a shape: ISO dates, signed amounts or debit and credit.
inline std::string csv_shape_plugin(const CsvWriterShape& shape, const std::string& name = "shape") {
    const std::string sign = std::string(shape.columns).find("debit:") != std::string::npos ? "debitCredit" : "signed";
    return "name: " + name + "\nfileTypes: [csv]\nsign: " + sign + "\ndateFormats: ['%Y-%m-%d']\ntable:\n  columns: " +
           shape.columns + "\n";
}

}  // namespace kz::testing
