// Helpers for the theme, controller and link-resolution tests: the current
// directory, whole-file reads, themes and styles from text, and a log of fired
// signals.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include <Vantle/vattribute>
#include <Vantle/vhelpers>
#include <Vantle/vstyle>
#include <Vantle/vtheme>

#include "support_common.h"

namespace ControllerTest {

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

// A style read from JSON text and added as the last child of `parent`.
inline Vantle::VStyle* add_style_from(Vantle::VStyle* parent, const std::string& name,
                                      const std::string& json) {
    Vantle::VStyle* style = style_from(name, json).release();
    parent->add_child(std::unique_ptr<Vantle::VStyle>(style));
    return style;
}

// A theme whose attribute Primary holds the text.
inline std::unique_ptr<Vantle::VTheme> theme_with_primary(const std::string& name,
                                                          const std::string& primary) {
    auto theme = std::make_unique<Vantle::VTheme>(name, "P");
    theme->find_attribute("Primary")->set_value(primary);
    return theme;
}

inline std::string text_of(Vantle::VAttribute* attribute) {
    return attribute->as<std::string>({}, nullptr);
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
