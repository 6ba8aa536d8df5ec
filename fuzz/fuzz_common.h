// Shared set-up of the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <optional>
#include <streambuf>
#include <string>

#include <nlohmann/json.hpp>

#include <Vantle/vlog>

#include "vinternal.h"  // the library's own: its error lines can be silenced there

namespace fuzz {

// Swallows everything: the loaders report bad input on standard error and every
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
    static std::ostream null_stream(&null_buffer);
    Vantle::set_error_stream(&null_stream);
    Vantle::set_log_function([](const std::string&) {});
}

inline std::string text_of(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The input as JSON; nothing when it is not JSON (or holds a number out of range),
// since then there is nothing for the readers to see.
inline std::optional<nlohmann::json> parse_json(const uint8_t* data, size_t size) {
    try {
        return nlohmann::json::parse(data, data + size);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace fuzz
