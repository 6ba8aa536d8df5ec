// Shared set-up of the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <streambuf>
#include <string>

#include <Vantle/vlog>

namespace fuzz {

// Swallows everything: the loaders report bad input on std::cerr and every
// destroyed object logs a line, which would drown libFuzzer's own output.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

inline void silence() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    static NullBuffer null_buffer;
    std::cerr.rdbuf(&null_buffer);
    Vantle::set_log_function([](const std::string&) {});
}

inline std::string text_of(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzz
