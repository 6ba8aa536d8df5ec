// The style sets the benchmarks load, as JSON texts, and the helpers that hang them
// under the controller's root.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <Vantle/vantle>

namespace bench {

// Every destroyed object logs a line; the benchmarks measure the library, not stdout.
inline void silence_log() {
    Vantle::set_log_function([](const std::string&) {});
}

inline const char* theme_colour(int i) {
    static const char* const names[] = {"Foreground", "Gradient", "Primary", "Secondary",
                                        "Tertiary"};
    return names[i % 5];
}

// `attributes` attributes in styles of ten, each linked to one of the theme's five
// colours: the shape of the first benchmarks.
inline nlohmann::json styles_of_ten(int attributes) {
    nlohmann::json set = nlohmann::json::object();
    for (int style = 0; style * 10 < attributes; ++style) {
        nlohmann::json definition = nlohmann::json::object();
        for (int i = 0; i < 10 && style * 10 + i < attributes; ++i) {
            definition["a" + std::to_string(i)] = std::string("L:Theme/") + theme_colour(style + i);
        }
        set["S" + std::to_string(style)] = std::move(definition);
    }
    return set;
}

inline std::string widget_name(int i) {
    return "Widget" + std::to_string(i);
}

// A style as a real set writes it: ten attributes (one with two states, one in a
// child style's pair), four links (three through the theme, one by absolute path to
// the style before), and one style in ten inherits from an earlier one.
inline nlohmann::json realistic_style(int i) {
    nlohmann::json style = {
        {"background",
         {{"->", "L:Theme/Primary"}, {":hover", "L:Theme/Secondary"}, {":pressed", "#202020"}}},
        {"foreground", "L:Theme/Foreground"},
        {"border", i > 0 ? "L:" + widget_name(i - 1) + "/accent" : std::string("#000000")},
        {"accent", "#3a6ea5"},
        {"radius", i % 8},
        {"enabled", true},
        {"font", "Sans"},
        {"gradient", {"0:#ffffff", "1:#000000"}},
        {"Label", {{"color", "#101010"}, {"size", 12}}},
    };
    if (i % 10 == 5) {
        style["->"] = "S:set.json/" + widget_name(i - 5);
    }
    return style;
}

// Ten attributes a style: `attributes` / 10 styles.
inline nlohmann::json realistic_set(int attributes) {
    nlohmann::json set = nlohmann::json::object();
    for (int i = 0; i * 10 < attributes; ++i) {
        set[widget_name(i)] = realistic_style(i);
    }
    return set;
}

// The realistic set in `parts` files, style i in file i % parts, each included on
// its own as a host includes several files: the root's children are then not in
// name order (Widget0, Widget10, ..., Widget1, Widget11, ...).
inline std::vector<nlohmann::json> realistic_parts(int attributes, int parts) {
    std::vector<nlohmann::json> files(static_cast<std::size_t>(parts), nlohmann::json::object());
    for (int i = 0; i * 10 < attributes; ++i) {
        files[static_cast<std::size_t>(i % parts)][widget_name(i)] = realistic_style(i);
    }
    return files;
}

// One style of `attributes` attributes, each linked to the theme's attribute of its
// own name, and the theme that holds them all: design-token sized.
inline nlohmann::json wide_style(int attributes) {
    nlohmann::json style = nlohmann::json::object();
    for (int i = 0; i < attributes; ++i) {
        style["t" + std::to_string(i)] = "L:Theme/t" + std::to_string(i);
    }
    return style;
}

inline nlohmann::json wide_theme(int attributes, const std::string& value) {
    nlohmann::json theme = nlohmann::json::object();
    for (int i = 0; i < attributes; ++i) {
        theme["t" + std::to_string(i)] = value;
    }
    return theme;
}

// Registers the text under the virtual path once, for as long as the process runs,
// and returns the prefix that selects it.
inline std::string register_text(const std::string& path, std::string text) {
    struct Entry {
        const char* path;
        const unsigned char* data;
        size_t size;
    };
    static std::deque<std::pair<std::string, std::string>> kept;
    kept.emplace_back(path, std::move(text));
    const auto& stored = kept.back();
    const Entry entry{stored.first.c_str(),
                      reinterpret_cast<const unsigned char*>(stored.second.data()),
                      stored.second.size()};
    Vantle::VResourceManager::instance().init(&entry, 1);
    return path;
}

}  // namespace bench
