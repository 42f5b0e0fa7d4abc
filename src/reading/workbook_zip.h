// The ZIP container of the XML and binary workbook formats, with the caps
// that suit a statement workbook.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "reading/xml_pull.h"
#include "zip/zip_reader.h"

namespace kz {

ZipLimits workbook_zip_limits();

// The part's bytes, none when the archive lacks it, or the reader's text.
std::expected<std::optional<std::string>, std::string> read_workbook_part(const ZipReader& zip,
                                                                          std::string_view name);

// The part's bytes in pieces, none when the archive lacks it, or the
// reader's text.
std::expected<std::optional<ZipEntryStream>, std::string> stream_workbook_part(const ZipReader& zip,
                                                                               std::string_view name);

// The part's pieces for the XML scanner; the stream must outlive it.
XmlSource part_source(ZipEntryStream& part);

// What is left of a part read in pieces, read to its end so that a damaged
// part is reported as such; its fault's text, if any.
std::optional<std::string> finish_workbook_part(ZipEntryStream& part);

// A relationship target resolved against the folder of the part that names
// it ("xl/"): "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", an
// absolute "/xl/x.xml" gives "xl/x.xml"; ".." steps are resolved.
std::string resolve_part_target(std::string_view base_folder, std::string_view target);

}  // namespace kz
