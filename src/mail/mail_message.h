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

struct _GByteArray;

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

// read_mail_message for one message after another in the same memory: the
// parser's copy of the bytes and the decoded attachments go into buffers
// kept from message to message. On a virtual machine the first touch of a
// fresh page costs more than decoding the bytes that fill it, which a fetch
// of hundreds of large messages would otherwise pay for each.
class MailMessageReader {
public:
    MailMessageReader();
    MailMessageReader(const MailMessageReader&) = delete;
    MailMessageReader& operator=(const MailMessageReader&) = delete;
    ~MailMessageReader();

    std::optional<MailMessage> read(std::string_view bytes, std::uint32_t uid);
    // Takes back the attachments of a message done with, for the next one.
    void recycle(MailMessage&& message);

private:
    _GByteArray* input_;             // the bytes as the parser reads them
    std::vector<std::string> spare_;  // decoded attachments given back
    std::string chunk_;               // encoded content on its way to the decoder
};

// The day, month and year of an RFC 5322 date ("Sat, 31 Jan 2026 23:30:00
// -0800"), without any time-zone conversion.
std::optional<std::chrono::year_month_day> header_calendar_date(std::string_view value);

}  // namespace kz
