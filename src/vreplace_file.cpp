// Replacing a file whole, through an exclusively created temporary file beside it.
#include "vreplace_file.h"

#include <cerrno>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Vantle {

namespace fs = std::filesystem;

namespace {

// Links a write follows at most, as the kernel does before it gives up on a ring.
constexpr int max_link_hops = 40;
// Names tried for a temporary file before giving up.
constexpr int max_temporary_names = 100;

// Creates the file exclusively and opens it for writing as text. Null when it
// cannot be created; `taken` then tells whether the name was in use.
std::FILE* create_exclusive(const fs::path& path, bool& taken) {
#if defined(_WIN32)
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
#else
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
    taken = fd < 0 && errno == EEXIST;
    if (fd < 0) {
        return nullptr;
    }
#if defined(_WIN32)
    std::FILE* file = _fdopen(fd, "w");
    if (file == nullptr) {
        _close(fd);
    }
#else
    std::FILE* file = fdopen(fd, "w");
    if (file == nullptr) {
        close(fd);
    }
#endif
    return file;
}

// A new file in `target`'s directory under a name nothing else uses, open for
// writing. The name is short whatever the target's, so that a target of the
// longest name a directory holds can be replaced too.
std::FILE* create_temporary(const fs::path& target, fs::path& temporary) {
    std::random_device random;
    for (int attempt = 0; attempt < max_temporary_names; ++attempt) {
        std::ostringstream name;
        name << ".vantle-" << std::hex << std::setfill('0') << std::setw(8) << random()
             << std::setw(8) << random() << ".tmp";
        temporary = target.parent_path() / name.str();
        bool taken = false;
        if (std::FILE* file = create_exclusive(temporary, taken)) {
            return file;
        }
        if (!taken) {
            return nullptr;
        }
    }
    return nullptr;
}

// Gives the open file the owner and group of the file it replaces, or the group
// alone, as far as the process may set them; what it may not set stays the
// process's. Windows keeps no owners of this kind.
void keep_owner(std::FILE* file, const fs::path& target) {
#if defined(_WIN32)
    (void)file;
    (void)target;
#else
    struct stat info {};
    if (stat(target.c_str(), &info) != 0) {
        return;
    }
    const int fd = fileno(file);
    if (fchown(fd, info.st_uid, info.st_gid) != 0) {
        (void)!fchown(fd, static_cast<uid_t>(-1), info.st_gid);
    }
#endif
}

// Gives the open file the permission bits of the file it replaces; false when the
// file system refuses them. Windows keeps no bits but the read-only flag, and a
// read-only file cannot be replaced. Comes after keep_owner, since a change of
// owner may clear the set-user-ID and set-group-ID bits.
bool keep_permissions(std::FILE* file, fs::perms perms) {
#if defined(_WIN32)
    (void)file;
    (void)perms;
    return true;
#else
    return fchmod(fileno(file), static_cast<mode_t>(perms & fs::perms::mask)) == 0;
#endif
}

}  // namespace

bool follow_links(fs::path path, fs::path& target) {
    std::error_code error;
    for (int hops = 0; hops <= max_link_hops; ++hops) {
        const fs::file_status status = fs::symlink_status(path, error);
        if (error && status.type() != fs::file_type::not_found) {
            return false;
        }
        if (!fs::is_symlink(status)) {
            target = path;
            return true;
        }
        const fs::path link = fs::read_symlink(path, error);
        if (error) {
            return false;
        }
        path = path.parent_path() / link;  // an absolute link replaces the directory
    }
    return false;
}

bool replace_file(const fs::path& target, const fs::file_status& status, Permissions permissions,
                  const std::function<bool(std::FILE*)>& write) {
    fs::path temporary;
    std::FILE* out = create_temporary(target, temporary);
    if (out == nullptr) {
        return false;  // nothing was created, so nothing is removed
    }
    const bool replacing = fs::is_regular_file(status);
    if (replacing) {
        keep_owner(out, target);
    }
    const bool kept = !replacing || keep_permissions(out, status.permissions());
    bool written = (kept || permissions == Permissions::kept_if_possible) && write(out);
    written = std::fclose(out) == 0 && written;
    std::error_code error;
    if (written) {
        fs::rename(temporary, target, error);
    }
    if (!written || error) {
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace Vantle
