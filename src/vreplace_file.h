// Replacing a file whole, for the library's theme files and blobforge's output: the
// new text goes into a file of a fresh, short name in the file's directory, which
// then takes its place, so a failed or interrupted write leaves the earlier file as
// it was. Only where that directory takes no new file is the file written in place.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>

namespace Vantle {

// The file a write to `path` reaches: symlinks followed to the end of their chain
// (where the last one may point at nothing yet), so that a link stays a link.
// False for a ring, or a link that cannot be read or tested.
bool follow_links(std::filesystem::path path, std::filesystem::path& target);

// What a replacement does when the file system refuses the replaced file's
// permission bits: fail, or go on with the bits a new file gets.
enum class Permissions { kept_or_fail, kept_if_possible };

// Replaces `target`, whose status is `status`, by what `write` puts into a file
// created exclusively in its directory and opened as text (nothing that stands at
// the chosen name already is ever written). A regular file replaced keeps its
// owner and group as far as the process may set them, and its permission bits as
// `permissions` says. False, with the target as it was and no temporary file left,
// when `write` or anything else fails. Where the directory refuses the temporary
// file, a regular target the process may write is emptied and written in place,
// keeping its owner and bits; a failed write then leaves it incomplete.
bool replace_file(const std::filesystem::path& target, const std::filesystem::file_status& status,
                  Permissions permissions, const std::function<bool(std::FILE*)>& write);

}  // namespace Vantle
