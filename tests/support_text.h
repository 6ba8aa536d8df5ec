// Expected texts: paths as the library's messages write them, the JSON
// library's own descriptions, and the text behind bytes written in text mode.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace vantle_test {

// A path as the library's messages write it: in double quotes, with a backslash
// before each quote and backslash.
inline std::string quoted(const std::string& text) {
    std::string result = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            result += '\\';
        }
        result += c;
    }
    return result + "\"";
}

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

// The description of the JSON library's refusal of the text while parsing it (a
// syntax error, or a number beyond the range of a double), or the empty text when
// the text parses.
inline std::string parse_error_of(const std::string& text) {
    try {
        const nlohmann::json parsed = nlohmann::json::parse(text);
        (void)parsed;
    } catch (const nlohmann::json::exception& error) {
        return error.what();
    }
    return std::string();
}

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

// `count` copies of `part`, one after the other.
inline std::string repeated(const std::string& part, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += part;
    }
    return text;
}

}  // namespace vantle_test
