// Small helpers for the tests of the object tree, signals and helpers.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

namespace VantleTest {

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
    TempDir() {
        // Tests run in parallel processes: a random part keeps their directories apart.
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() /
                ("vantle-basic-" + std::to_string(std::random_device{}()) + "-" +
                 std::to_string(stamp) + "-" + std::to_string(counter++));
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

}  // namespace VantleTest
