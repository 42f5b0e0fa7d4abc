// Putting a file in a target's place in Kavero's folder, which Kavero and a
// sync tool may write at any moment, without overwriting what they wrote.
// The file is exchanged with the target in one step (renameat2 with
// RENAME_EXCHANGE) and what came out is checked afterwards, so a change
// that arrived at any moment before the exchange is seen: it is put back at
// once by a second exchange, and nothing of it is lost. A target that is not
// there takes the file by a rename that never replaces anything.
//
// Where the file system has neither (some FUSE and network file systems),
// the target is checked first and renamed over, with its identity and times
// looked at once more just before the rename: the moment left open is then
// only that between the look and the rename.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/error.h"

namespace kz {

// Whether what a target holds (none: there is no file) may be replaced.
using Replaceable = std::function<bool(const std::optional<std::string>& bytes)>;

// Puts `incoming` in `target`'s place while what the target holds is
// `replaceable`. True once done: what it replaced may then lie at
// `incoming`'s name (where it was exchanged), for the caller to remove or
// keep. False when the target held something else: the target is then as it
// was (or as a later change left it), and `incoming` has its name still,
// holding the incoming file (or an earlier change that a later one
// replaced). What cannot be read in the target's place (a link, a FIFO, a
// folder) is an error, and is put back as well.
Result<bool> swap_in_if(const std::filesystem::path& incoming, const std::filesystem::path& target,
                        const Replaceable& replaceable);

// Takes the file away from `target` while it is `removable`: true once it is
// gone (or was not there); false, leaving it (or what took its place
// meanwhile), when not.
Result<bool> remove_if(const std::filesystem::path& target, const Replaceable& removable);

}  // namespace kz
