// Helpers for the tests that load style sets, themes and user styles from disk
// and from compiled-in resources: registered resource texts, the expected
// message texts and the values of loaded styles.
#pragma once

#include <Vantle/vantle>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support_common.h"

namespace vantle_files {

inline std::string read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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

// The record layout the resource registry reads.
struct TestResourceEntry {
    const char* path;
    const unsigned char* data;
    size_t size;
};

// Registers each (virtual path, bytes) pair; the bytes stay alive for the process,
// as the registry requires.
inline void register_resources(const std::vector<std::pair<std::string, std::string>>& files) {
    static std::deque<std::string> kept;
    std::vector<TestResourceEntry> table;
    for (const auto& file : files) {
        kept.push_back(file.first);
        const std::string& path = kept.back();
        kept.push_back(file.second);
        const std::string& bytes = kept.back();
        table.push_back(
            {path.c_str(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
    }
    Vantle::VResourceManager::instance().init(table.data(), table.size());
}

// The value of the style's attribute: "<no style>" or "<no attribute>" when
// either is missing.
inline std::string value_at(Vantle::VStyle* style, const std::string& attribute) {
    if (style == nullptr) {
        return "<no style>";
    }
    Vantle::VAttribute* found = style->find_attribute(attribute);
    if (found == nullptr) {
        return "<no attribute>";
    }
    return vantle_test::describe(found->value());
}

// The names of the style's child styles, in child order, whatever their file.
inline std::vector<std::string> style_names(const Vantle::VStyle* style) {
    std::vector<std::string> names;
    for (const Vantle::VStyle* child : style->find_children<Vantle::VStyle>(false)) {
        names.push_back(child->object_name());
    }
    return names;
}

}  // namespace vantle_files
