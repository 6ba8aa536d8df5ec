// The file system failing under the library and blobforge: checks run in a
// child process without root's rights, so that directories closed to an
// unprivileged user refuse them, and a small file system that is full.
// Permission bits, other users and mounts are POSIX facilities: on Windows the
// checks that need them report why they cannot run.
#pragma once

#if !defined(_WIN32)
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "support_files.h"

namespace vantle_test {

namespace fs = std::filesystem;

// Writes the bytes as write_file does, the file readable for everyone, so that
// a check run as the unprivileged user can read it whatever the umask.
inline fs::path write_readable(const fs::path& file, const std::string& bytes) {
    write_file(file, bytes);
    fs::permissions(file, fs::perms(0644));
    return file;
}

// What a check run in a child reports back: passed, failed with a reason, or
// could not run here (the reason says why).
struct Verdict {
    enum Kind { passed = 0, failed = 1, skipped = 2 };
    Kind kind = passed;
    std::string reason;
};

// Lists of names in the mismatch lines.
inline std::ostream& operator<<(std::ostream& out, const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
        out << (i == 0 ? "" : ", ") << names[i];
    }
    return out;
}

// Collects the mismatches of one check; an empty list is a pass.
class Mismatches {
public:
    template <typename A, typename B>
    void expect_eq(const std::string& what, const A& actual, const B& expected) {
        if (!(actual == expected)) {
            std::ostringstream line;
            line << what << ": got [" << actual << "], expected [" << expected << "]";
            lines.push_back(line.str());
        }
    }
    void expect(const std::string& what, bool holds) {
        if (!holds) {
            lines.push_back(what);
        }
    }
    Verdict verdict() const {
        if (lines.empty()) {
            return {};
        }
        std::string text;
        for (const auto& line : lines) {
            text += line + "\n";
        }
        return {Verdict::failed, text};
    }

private:
    std::vector<std::string> lines;
};

#if defined(_WIN32)

inline Verdict run_unprivileged(const std::function<Verdict()>&) {
    return {Verdict::skipped, "the check needs POSIX permission bits and another user"};
}

#else

// The uid and gid the checks run as when the tests run as root.
constexpr uid_t nobody = 65534;

// Runs the check in a forked child, as the unprivileged user when the tests run
// as root (root writes and reads past any permission bits, so the faults would
// not happen). The child reports through its exit status and a pipe: gtest's
// assertions would not reach this process, and _exit keeps the child from
// running gtest's or the sanitizers' exit handlers.
inline Verdict run_unprivileged(const std::function<Verdict()>& check) {
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) {
        return {Verdict::failed, std::string("pipe: ") + std::strerror(errno)};
    }
    const pid_t child = fork();
    if (child < 0) {
        return {Verdict::failed, std::string("fork: ") + std::strerror(errno)};
    }
    if (child == 0) {
        close(channel[0]);
        Verdict verdict;
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
             setresuid(nobody, nobody, nobody) != 0)) {
            verdict = {Verdict::skipped,
                       std::string("cannot drop root's rights: ") + std::strerror(errno)};
        } else {
            try {
                verdict = check();
            } catch (const std::exception& error) {
                verdict = {Verdict::failed, std::string("unexpected exception: ") + error.what()};
            } catch (...) {
                verdict = {Verdict::failed, "unexpected exception"};
            }
        }
        if (verdict.kind == Verdict::failed) {
            const std::string line = "unprivileged check failed:\n" + verdict.reason;
            (void)!write(STDERR_FILENO, line.data(), line.size());
        }
        (void)!write(channel[1], verdict.reason.data(), verdict.reason.size());
        close(channel[1]);
        _exit(static_cast<int>(verdict.kind));
    }
    close(channel[1]);
    std::string reason;
    char buffer[512];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        reason.append(buffer, static_cast<size_t>(n));
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) {
        return {Verdict::failed, "the check's process ended abnormally (status " +
                                     std::to_string(status) + ")\n" + reason};
    }
    switch (WEXITSTATUS(status)) {
        case Verdict::passed:
            return {};
        case Verdict::skipped:
            return {Verdict::skipped, reason};
        default:
            return {Verdict::failed, reason};
    }
}

#endif

// Skips the test when the check could not run, fails it with the child's reasons.
#define VANTLE_EXPECT_UNPRIVILEGED(...)                                                          \
    do {                                                                                         \
        const ::vantle_test::Verdict vantle_verdict =                                            \
            ::vantle_test::run_unprivileged(__VA_ARGS__);                                        \
        if (vantle_verdict.kind == ::vantle_test::Verdict::skipped) {                            \
            GTEST_SKIP() << vantle_verdict.reason;                                               \
        }                                                                                        \
        EXPECT_EQ(vantle_verdict.kind, ::vantle_test::Verdict::passed) << vantle_verdict.reason; \
    } while (false)

// Inside a check: skips when the unprivileged user cannot reach the path (a
// temporary or build directory below one closed to others).
inline bool reachable(const fs::path& path, int mode) {
#if defined(_WIN32)
    return _waccess(path.c_str(), mode & ~X_OK) == 0;  // run_unprivileged never runs a check here
#else
    return access(path.c_str(), mode) == 0;
#endif
}

// A tmpfs of a few KiB mounted for as long as it lives. The mount goes into a
// mount namespace of this process's own where possible, so a test that dies
// leaves nothing mounted; it is unmounted lazily if something still uses it.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& size)
        : path_(fs::temp_directory_path() / unique_name("tmpfs")) {
#if defined(_WIN32)
        (void)size;
        why_not_ = "a small full file system is a tmpfs in a Linux mount namespace";
#else
        if (geteuid() != 0) {
            why_not_ = "mounting a file system needs root";
            return;
        }
        fs::create_directories(path_);
        static const bool private_mounts =
            unshare(CLONE_NEWNS) == 0 &&
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        (void)private_mounts;
        const std::string options = "size=" + size + ",mode=0755";
        if (mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            why_not_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
#endif
    }
    ~SmallFileSystem() {
#if !defined(_WIN32)
        if (mounted_ && umount2(path_.c_str(), 0) != 0) {
            umount2(path_.c_str(), MNT_DETACH);
        }
#endif
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const {
        return mounted_;
    }
    const std::string& why_not() const {
        return why_not_;
    }
    const fs::path& path() const {
        return path_;
    }

private:
    fs::path path_;
    bool mounted_ = false;
    std::string why_not_;
};

// Writes to the file until the file system has no room left; false when it
// stopped for another reason.
inline bool fill_up(const fs::path& file) {
#if defined(_WIN32)
    (void)file;
    return false;  // SmallFileSystem is never mounted here
#else
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return false;
    }
    const std::string block(4096, 'f');
    int error = 0;
    for (;;) {
        const ssize_t n = write(fd, block.data(), block.size());
        if (n < 0) {
            error = errno;
            if (error == EINTR) {
                continue;
            }
            break;
        }
    }
    close(fd);
    return error == ENOSPC;
#endif
}

}  // namespace vantle_test
