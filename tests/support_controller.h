// Helpers for the theme, controller and link-resolution tests: stream capture,
// scratch directories, whole-file reads, and a log of fired signals.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include <Vantle/vattribute>
#include <Vantle/vhelpers>
#include <Vantle/vstyle>

namespace ControllerTest {

// Redirects a standard stream into a buffer for as long as it lives.
class CaptureStream {
public:
    explicit CaptureStream(std::ostream& stream)
        : stream(stream), old(stream.rdbuf(buffer.rdbuf())) {}
    ~CaptureStream() { stream.rdbuf(old); }
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    std::string text() const { return buffer.str(); }

private:
    std::ostream& stream;
    std::ostringstream buffer;
    std::streambuf* old;
};

// A fresh directory under the system's temporary directory, removed with its content.
class TempDir {
public:
    TempDir()
        : path_(std::filesystem::temp_directory_path() /
                ("vantle-controller-" + Vantle::generate_uuid())) {
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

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

// The bytes of a file, unchanged.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// The names of the entries of a directory, sorted.
inline std::vector<std::string> entries_of(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A style read from JSON text, as the loaders build them.
inline std::unique_ptr<Vantle::VStyle> style_from(const std::string& name, const std::string& json,
                                                  const std::filesystem::path& file = {}) {
    return std::make_unique<Vantle::VStyle>(name, nlohmann::json::parse(json), file);
}

// Records "<label>" for every change signal of the attributes it watches, in order.
// Declare it before the objects it watches, so it outlives the signals they fire
// while they are destroyed.
class ChangeLog {
public:
    void watch(Vantle::VAttribute* attribute, const std::string& label) {
        attribute->on_change([this, label] { events.push_back(label); });
    }

    long count(const std::string& label) const {
        return std::count(events.begin(), events.end(), label);
    }

    std::vector<std::string> events;
};

}  // namespace ControllerTest
