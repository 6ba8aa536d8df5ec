// Replacing a file whole, through an exclusively created temporary file beside it,
// or in place where the directory takes no new file.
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

// The descriptor as a text stream for writing; closed when that fails.
std::FILE* open_stream(int fd) {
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

// Creates the file exclusively and opens it for writing as text. Null when it
// cannot be created; `error` then tells why.
std::FILE* create_exclusive(const fs::path& path, int& error) {
#if defined(_WIN32)
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
#else
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
    error = fd < 0 ? errno : 0;
    return fd < 0 ? nullptr : open_stream(fd);
}

// A new file in `target`'s directory under a name nothing else uses, open for
// writing. The name is short whatever the target's, so that a target of the
// longest name a directory holds can be replaced too. Null when none can be
// made; `error` then tells why.
std::FILE* create_temporary(const fs::path& target, fs::path& temporary, int& error) {
    std::random_device random;
    for (int attempt = 0; attempt < max_temporary_names; ++attempt) {
        std::ostringstream name;
        name << ".vantle-" << std::hex << std::setfill('0') << std::setw(8) << random()
             << std::setw(8) << random() << ".tmp";
        temporary = target.parent_path() / name.str();
        if (std::FILE* file = create_exclusive(temporary, error)) {
            return file;
        }
        if (error != EEXIST) {
            return nullptr;
        }
    }
    return nullptr;
}

// Whether a failed creation was the directory refusing new files, rather than
// the file system failing.
bool refused_by_directory(int error) {
    return error == EACCES || error == EPERM;
}

// Opens the target itself for writing as text and empties it, only when it is
// still a regular file the process may write (not a link or a FIFO put there
// since); null, with the file untouched, otherwise.
std::FILE* open_in_place(const fs::path& target) {
#if defined(_WIN32)
    const int fd = _wopen(target.c_str(), _O_WRONLY | _O_TEXT | _O_NOINHERIT);
    struct _stat64 info {};
    const bool emptied = fd >= 0 && _fstat64(fd, &info) == 0 &&
                         (info.st_mode & _S_IFMT) == _S_IFREG && _chsize(fd, 0) == 0;
    if (fd >= 0 && !emptied) {
        _close(fd);
    }
#else
    // Without blocking, so that a FIFO found here is refused rather than waited on.
    const int fd = open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    const bool emptied = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                         fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 &&
                         ftruncate(fd, 0) == 0;
    if (fd >= 0 && !emptied) {
        close(fd);
    }
#endif
    return emptied ? open_stream(fd) : nullptr;
}

// Writes the existing target in place; its owner and bits stay as they are.
bool write_in_place(const fs::path& target, const std::function<bool(std::FILE*)>& write) {
    std::FILE* out = open_in_place(target);
    if (out == nullptr) {
        return false;
    }
    const bool written = write(out);
    return std::fclose(out) == 0 && written;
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
    const bool replacing = fs::is_regular_file(status);
    fs::path temporary;
    int refusal = 0;
    std::FILE* out = create_temporary(target, temporary, refusal);
    if (out == nullptr) {
        // Nothing was created, so nothing is removed. A directory closed to new
        // files may still hold a file the process may write.
        return replacing && refused_by_directory(refusal) && write_in_place(target, write);
    }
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
