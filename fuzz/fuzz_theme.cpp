// Themes from JSON text handed over by a host: never throws, whatever the text,
// reads a definition as a style does unless it is a saved theme, and the text a
// theme saves loads back as the same theme.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include <Vantle/vattribute>
#include <Vantle/vcontroller>
#include <Vantle/vlink>
#include <Vantle/vtheme>

#include "fuzz_common.h"

namespace {

// The path by which a link leads: the absolute one when it has one, which is the
// one a save keeps; empty without a link or for a link of two empty paths.
std::string leading_path(const Vantle::VLink* link) {
    if (link == nullptr || (link->path().empty() && link->relative_path().empty())) {
        return std::string();
    }
    return link->path().empty() ? "relative " + link->relative_path() : "absolute " + link->path();
}

template <class Map, class Same>
bool same_entries(const Map& a, const Map& b, Same same) {
    if (a.size() != b.size()) {
        return false;
    }
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x->first != y->first || !same(x->second, y->second)) {
            return false;
        }
    }
    return true;
}

// Same names, own values (no link of a theme from text is resolved), links and
// states. The readers bound the depth, so recursion is safe here.
bool same_attribute(Vantle::VAttribute* a, Vantle::VAttribute* b) {
    return a->value() == b->value() && leading_path(a->link()) == leading_path(b->link()) &&
           same_entries(a->states(false), b->states(false), &same_attribute);
}

bool same_style(Vantle::VStyle* a, Vantle::VStyle* b) {
    return a->extensions() == b->extensions() &&
           same_entries(a->attributes(-1), b->attributes(-1), &same_attribute) &&
           same_entries(a->children(), b->children(), &same_style);
}

// A theme reads its definition as any style does, unless the definition is the
// very shape its save gives back: the written shape is read only where it is whole.
bool read_as_a_style_or_saved(Vantle::VTheme& theme, const nlohmann::json& text) {
    const auto entry = text.items().begin();
    try {
        Vantle::VStyle style(entry.key(), entry.value(), "");
        if (same_style(&theme, &style)) {
            return true;
        }
    } catch (...) {
        // The style reader refused what the theme's took: only a saved shape may be.
    }
    return theme.to_json_object().begin().value() == entry.value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::silence();
    std::unique_ptr<Vantle::VTheme> theme;
    try {
        theme = Vantle::VController::instance().load_theme(fuzz::text_of(data, size));
    } catch (...) {
        // load_theme promises null for every failure.
        __builtin_trap();
    }
    if (!theme) {
        return 0;
    }
    (void)theme->display_id();
    (void)theme->uuid();
    (void)theme->lineage();
    (void)theme->directory();
    // load_theme parsed the same text into an object with an entry.
    if (!read_as_a_style_or_saved(*theme, *fuzz::parse_json(data, size))) {
        __builtin_trap();
    }
    std::string saved;
    try {
        saved = theme->to_json_object().dump(4);
    } catch (const nlohmann::json::type_error&) {
        // Texts that are not valid UTF-8 are refused by the writer.
    }
    if (!saved.empty()) {
        // A saved theme reads back as itself: the same content, and saved again, the
        // same text.
        const auto again = Vantle::VController::instance().load_theme(saved);
        if (!again || !same_style(theme.get(), again.get()) ||
            again->to_json_object().dump(4) != saved) {
            __builtin_trap();
        }
    }
    Vantle::VTheme copy(*theme);
    if (copy.display_id() != theme->display_id()) {
        __builtin_trap();
    }
    return 0;
}
