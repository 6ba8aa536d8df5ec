// What the library writes while a test runs: a standard stream caught in a
// buffer, and the lines of its log.
#pragma once

#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <Vantle/vlog>

namespace vantle_test {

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

}  // namespace vantle_test
