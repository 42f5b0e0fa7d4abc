// The statements folder of an account: one folder per institution, one per
// month below it, and every file named with the account's and the sender's
// prefix. Files written by earlier runs are found by that prefix, so the
// layout is a stored format.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/atomic_file.h"
#include "app/error.h"
#include "config/config_file.h"
#include "records/received_file.h"

namespace kz {

// Appends `text`, each control character and each of "*/:<>?\| replaced by "_".
void filter_file_name_chars(std::string& out, std::string_view text);

// A text safe as one file or folder name; never empty ("unnamed").
std::string sanitize_file_name(std::string_view text);

// The name of a file that came from outside (an attachment, a picked file)
// as it is saved: sanitize_file_name without the bidirectional format
// characters, which could make the name show a false extension.
std::string sanitize_attachment_name(std::string_view text);

// A name split at its last "." unless that is its first character: the stem
// and the extension with its ".".
std::pair<std::string_view, std::string_view> split_extension(std::string_view name);

// The sender's institution, or its address when the institution is blank.
std::string_view institution_or_address(const WatchedSender& sender);

// The most bytes of one file or folder name that the usual file systems take.
inline constexpr std::size_t kMostNameBytes = 255;

// The longest beginning of `text` of at most `bytes` bytes that ends on a
// whole UTF-8 character.
std::string_view whole_characters_within(std::string_view text, std::size_t bytes);

// The name of the sender's institution folder: sanitize_file_name of the
// institution (or address), cut on whole characters to kMostNameBytes.
// A name that fits is unchanged, so folders written before are found.
std::string institution_folder_name(const WatchedSender& sender);

// The account's name in its statement files: the label its files were
// first saved with (`file_label`) when it kept one, else its label, else its
// e-mail address.
std::string_view file_label_of(const EmailAccount& account);

// "{account} - {institution} - ". A prefix too long to begin any name that
// fits (one that was therefore never written) has both parts cut short.
std::string statement_file_prefix(const EmailAccount& account, const WatchedSender& sender);

// `prefix` followed by `name`, the name of a statement file as it is saved.
// When the two pass kMostNameBytes, the stem of `name` is cut on whole
// characters so that they fit, its extension kept: every later fetch of the
// same attachment gives the same name. A name that fits is unchanged.
std::string statement_file_name(std::string_view prefix, std::string_view name);

// The trimmed save path joined with the sender's institution folder.
std::filesystem::path sender_folder(const EmailAccount& account, const WatchedSender& sender);

// Whether a month folder of one of the account's senders holds an entry
// named with that sender's prefix: files the account would lose sight of
// were its prefix to change.
bool has_statement_files(const EmailAccount& account);

// A PDF, CSV or Excel file name, by its last extension in any ASCII case.
bool is_statement_file_name(std::string_view name);

using SavedFile = std::pair<std::filesystem::path, SaveOutcome>;

// The saves of one fetch. Each numbered name of a folder is read once and
// remembered by its bytes' hash, so a message with thousands of attachments
// of one name saves in linear time instead of reading every earlier number
// again for each.
//
// A new file is written at once but named only once every file written
// with it has been flushed (finish_writes, or flush_in_background for the
// fetch's groups): the disk writes the files of a group together, and a name
// never shows bytes that are not all there. The names are made durable by
// one sync of each folder written to, in sync_folders(), which the caller
// runs after finish_writes() and before it reports the files saved. Should
// the caller stop early, the saver finishes both when it goes. At most
// twice kMostPendingFiles files are open at once, written and not yet named.
class AttachmentSaver {
public:
    using Report = std::function<void(Result<SavedFile>)>;
    static constexpr std::size_t kMostPendingFiles = 16;

    AttachmentSaver() = default;
    AttachmentSaver(const AttachmentSaver&) = delete;
    AttachmentSaver& operator=(const AttachmentSaver&) = delete;
    ~AttachmentSaver();

    // Writes `bytes` into `folder` under `name`, or under "name (n).ext"
    // when that name holds other bytes; a file already holding exactly these
    // bytes is reused. A numbered name that would pass kMostNameBytes has
    // its stem cut after its last " - ", so the statement prefix stays.
    Result<SavedFile> save(const std::filesystem::path& folder, std::string_view name, std::string_view bytes);

    // The same, with the outcome given to `report`: at once when the bytes
    // were found saved or the save failed, else by finish_writes().
    void save_later(const std::filesystem::path& folder, std::string_view name, std::string_view bytes,
                    Report report);

    // Finishes the writes under `name` in `folder` still waiting for theirs,
    // so the name can be looked at.
    void settle(const std::filesystem::path& folder, std::string_view name);

    // Flushes every file written by save_later, then names and reports each.
    void finish_writes();

    // Names and reports the files whose flush began at the last call, then
    // begins flushing, on another thread, the files written since: the disk
    // finishes one group of files while the next group downloads.
    void flush_in_background();

    // Makes the names of the files saved so far durable.
    void sync_folders();

private:
    using Key = std::pair<std::filesystem::path, std::string>;  // folder, name
    struct Numbers {
        std::unordered_multimap<std::size_t, std::uint64_t> by_hash;  // hash of the bytes -> n
        std::uint64_t next = 1;                                        // the first n not looked at yet
    };
    struct Pending {
        Key key;
        std::size_t digest;
        UnnamedFile file;
        Report report;
    };
    // The saved or equal file of number n, or none when n holds other bytes.
    Result<std::optional<SavedFile>> compare_taken(Numbers& numbers, const std::filesystem::path& path,
                                                   std::string_view bytes, std::size_t digest);
    Result<SavedFile> name_pending(Pending& pending);
    static std::vector<Result<void>> flush_each(std::vector<Pending>& batch);
    void name_flushed(std::vector<Pending>& batch, std::vector<Result<void>>& flushed);
    void name_in_flight();

    std::set<std::filesystem::path> unsynced_;
    // Folders already cleared of the temporaries of writers that no longer run.
    std::set<std::filesystem::path> swept_;
    std::map<Key, Numbers> seen_;
    std::vector<Pending> pending_;
    // Being flushed by another thread, untouched here until the flush is over.
    std::vector<Pending> in_flight_;
    std::vector<Key> in_flight_keys_;
    std::future<std::vector<Result<void>>> in_flight_flushed_;
};

// One save on its own (AttachmentSaver for a single file).
Result<SavedFile> save_attachment(const std::filesystem::path& folder, std::string_view name, std::string_view bytes);

// The file that already holds the statement of these bytes, if one does.
using StoredStatementLookup = std::function<std::optional<std::filesystem::path>(std::string_view bytes)>;

// Copies a file picked by hand into the sender's folder for `month`. Never
// fails as a whole: a problem is reported in the record. The month must have
// been checked by the caller: it is joined as a folder name. A file whose
// statement `stored` finds kept elsewhere is not copied: it is reported
// alreadySaved with that file's path, since a second copy would be a second
// file of one statement.
ReceivedFile import_statement_file(const EmailAccount& account, const WatchedSender& sender,
                                   std::string_view month, const std::filesystem::path& path,
                                   const StoredStatementLookup& stored = {});

}  // namespace kz
