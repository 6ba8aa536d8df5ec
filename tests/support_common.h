// Helpers every area's tests use: standard stream and log capture, scratch
// directories, and the text of an attribute value.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include <Vantle/vattribute>
#include <Vantle/vlog>

namespace vantle_test {

// A name no other test process uses: parallel runs differ in pid, reused pids
// in the random part, directories of one process in the counter.
inline std::string unique_name(const std::string& what) {
    static std::atomic<int> counter{0};
    static const std::string process =
        std::to_string(getpid()) + "-" + std::to_string(std::random_device{}());
    return "vantle-" + what + "-" + process + "-" + std::to_string(counter++);
}

// Redirects a standard stream into a buffer for as long as it lives; the
// destructor puts the old buffer back also when a test throws out of the scope.
class CaptureStream {
public:
    explicit CaptureStream(std::ostream& stream)
        : stream(stream), old(stream.rdbuf(buffer.rdbuf())) {}
    ~CaptureStream() { stream.rdbuf(old); }
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    std::string text() const { return buffer.str(); }
    void clear() { buffer.str(std::string()); }

private:
    std::ostream& stream;
    std::ostringstream buffer;
    std::streambuf* old;
};

// Collects the library's log lines while it lives. The sink is a plain function,
// so the lines go to one process-wide list; the previous sink is not known, so
// the default one is put back.
class LogCapture {
public:
    LogCapture() {
        lines().clear();
        Vantle::set_log_function(&LogCapture::record);
    }
    ~LogCapture() { Vantle::set_log_function(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static std::vector<std::string>& lines() {
        static std::vector<std::string> recorded;
        return recorded;
    }
    static void clear() { lines().clear(); }

private:
    static void record(const std::string& line) { lines().push_back(line); }
};

// Gives every directory of the tree back to its owner, so the tree can be
// removed after a test took rights away.
inline void unlock_tree(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (fs::directory_iterator it(dir, ignored), end; !ignored && it != end;
         it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            unlock_tree(it->path());
        }
    }
}

// A fresh directory under the system's temporary directory that others may read
// and search (checks run as an unprivileged user need to reach it), removed with
// its content whatever rights the test left on it.
class TempDir {
public:
    TempDir() : path_(std::filesystem::temp_directory_path() / unique_name("dir")) {
        std::filesystem::create_directories(path_);
        std::filesystem::permissions(path_, std::filesystem::perms(0755));
    }
    ~TempDir() {
        unlock_tree(path_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes the bytes to the relative path ("/" between its parts), making the
    // directories on the way. The path comes back with the system's own
    // separators, as a directory listing gives it.
    std::filesystem::path write(const std::string& relative, const std::string& bytes) const {
        const std::filesystem::path file = native(relative);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
        return file;
    }

    std::filesystem::path make_dir(const std::string& relative) const {
        const std::filesystem::path dir = native(relative);
        std::filesystem::create_directories(dir);
        return dir;
    }

private:
    // The relative path is UTF-8, like every text of the library.
    std::filesystem::path native(const std::string& relative) const {
        return (path_ / std::filesystem::u8path(relative)).make_preferred();
    }

    std::filesystem::path path_;
};

// The system's own separator of path parts, as a text.
inline std::string separator() {
    return std::string(1, static_cast<char>(std::filesystem::path::preferred_separator));
}

// A file name that shows the quoted form of paths in messages: it holds a double
// quote and a backslash, where the system allows them in names. Windows allows
// neither, and there every path shows the backslashes of its separators anyway.
inline std::string awkward_name(const std::string& tail) {
#if defined(_WIN32)
    return "we'ird " + tail;
#else
    return "we\"ird\\" + tail;
#endif
}

// Locks an existing file for as long as it lives, so that it cannot be read.
// POSIX takes its permission bits away, which root reads past; Windows keeps it
// open without sharing, as another program holding it would, which also keeps it
// from being replaced.
class LockedFile {
public:
    explicit LockedFile(const std::filesystem::path& file) : file_(file) {
#if defined(_WIN32)
        handle_ = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            why_unlocked_ = "cannot hold the file open";
        }
#else
        std::filesystem::permissions(file, std::filesystem::perms::none);
        if (geteuid() == 0) {
            why_unlocked_ = "every file is readable for root";
        }
#endif
    }
    ~LockedFile() {
#if defined(_WIN32)
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
#else
        std::error_code ignored;
        std::filesystem::permissions(file_, std::filesystem::perms(0644), ignored);
#endif
    }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // Empty when the file is locked; else why it is not.
    const std::string& why_unlocked() const {
        return why_unlocked_;
    }

private:
    std::filesystem::path file_;
    std::string why_unlocked_;
#if defined(_WIN32)
    HANDLE handle_;
#endif
};

// The text that a text-mode stream turned into these bytes, for files and output
// that the library and blobforge write as text: Windows ends each line with a
// carriage return and a line feed, other systems with the line feed alone. A line
// feed without its carriage return is kept as the four characters <LF>, so that
// a comparison with the expected text shows it.
inline std::string from_text_mode(const std::string& bytes) {
#if defined(_WIN32)
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            continue;  // the line feed comes next
        }
        const bool bare = bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r');
        text += bare ? std::string("<LF>") : std::string(1, bytes[i]);
    }
    return text;
#else
    return bytes;
#endif
}

// 12, true, 'text', ['a','b'], or - for the empty value.
inline std::string describe(const Vantle::VAttributeValue& value) {
    std::ostringstream out;
    switch (value.index()) {
        case 1:
            out << std::get<double>(value);
            break;
        case 2:
            out << (std::get<bool>(value) ? "true" : "false");
            break;
        case 3:
            out << "'" << std::get<std::string>(value) << "'";
            break;
        case 4: {
            out << "[";
            const auto& texts = std::get<std::vector<std::string>>(value);
            for (size_t i = 0; i < texts.size(); ++i) {
                out << (i == 0 ? "" : ",") << "'" << texts[i] << "'";
            }
            out << "]";
            break;
        }
        default:
            out << "-";
            break;
    }
    return out.str();
}

}  // namespace vantle_test
