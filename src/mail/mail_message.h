// What the fetch needs of one downloaded message, read with GMime: the date
// written in its Date header, its decoded subject, its From addresses and
// its statement attachments.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kz {

// A statement file carried by a message: a name safe as a file name, and
// the part's bytes with the transfer encoding undone.
struct StatementAttachment {
    std::string name;
    std::string bytes;
};

struct MailMessage {
    // The calendar date as written, whatever the time-zone offset: a message
    // of 31 January at -0800 belongs to January. None without a readable,
    // possible date.
    std::optional<std::chrono::year_month_day> received;
    std::string subject;
    std::vector<std::string> from;  // the addr-specs of the From header
    std::vector<StatementAttachment> attachments;
};

// None when the MIME parser refuses the bytes. `uid` names PDF parts that
// carry no file name ("attachment-{uid}-{index}.pdf").
std::optional<MailMessage> read_mail_message(std::string_view bytes, std::uint32_t uid);

// The day, month and year of an RFC 5322 date ("Sat, 31 Jan 2026 23:30:00
// -0800"), without any time-zone conversion.
std::optional<std::chrono::year_month_day> header_calendar_date(std::string_view value);

}  // namespace kz
