// The file system around a test: a scratch directory, whole-file reads and
// writes, directory listings, the current directory, and a file locked against
// reading.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace vantle_test {

// A name no other test process uses: parallel runs differ in pid, reused pids
// in the random part, names of one process in the counter.
inline std::string unique_name(const std::string& what) {
    static std::atomic<int> counter{0};
    static const std::string process =
        std::to_string(getpid()) + "-" + std::to_string(std::random_device{}());
    return "vantle-" + what + "-" + process + "-" + std::to_string(counter++);
}

// The bytes of a file, unchanged; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the bytes, making the directories on the way. A new file gets the
// bits any new file of the process gets.
inline std::filesystem::path write_file(const std::filesystem::path& file,
                                        const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    return file;
}

// The names in a directory, sorted; "<unreadable>" when it cannot be listed.
inline std::vector<std::string> entries_of(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    if (error) {
        return {"<unreadable>"};
    }
    std::sort(names.begin(), names.end());
    return names;
}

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

    // The relative path ("/" between its parts, UTF-8 like every text of the
    // library) below the directory, with the system's own separators, as a
    // directory listing gives it.
    std::filesystem::path file(const std::string& relative) const {
        return (path_ / std::filesystem::u8path(relative)).make_preferred();
    }

    // Writes the bytes to the relative path, making the directories on the way.
    std::filesystem::path write(const std::string& relative, const std::string& bytes) const {
        return write_file(file(relative), bytes);
    }

    std::filesystem::path make_dir(const std::string& relative) const {
        const std::filesystem::path dir = file(relative);
        std::filesystem::create_directories(dir);
        return dir;
    }

private:
    std::filesystem::path path_;
};

// Makes `dir` the current directory until it goes out of scope.
class CurrentDir {
public:
    explicit CurrentDir(const std::filesystem::path& dir) : old(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~CurrentDir() {
        std::error_code ignored;
        std::filesystem::current_path(old, ignored);
    }
    CurrentDir(const CurrentDir&) = delete;
    CurrentDir& operator=(const CurrentDir&) = delete;

private:
    std::filesystem::path old;
};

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

}  // namespace vantle_test
