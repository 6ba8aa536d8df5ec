// Styles, attributes and themes for the tests: built from JSON text, and written
// as compact texts that a table row can state, so that a row says what a
// definition must build; and the keys of the maps the library answers with.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include <Vantle/vattribute>
#include <Vantle/vlink>
#include <Vantle/vstyle>
#include <Vantle/vtheme>

namespace vantle_test {

// ---- built from text ----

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

// The style S read from JSON text, with the given file.
inline Vantle::VStyle read_style(const std::string& json, const std::string& file = "f.json") {
    return Vantle::VStyle("S", nlohmann::json::parse(json), file);
}

// A theme whose attribute Primary holds the text.
inline std::unique_ptr<Vantle::VTheme> theme_with_primary(const std::string& name,
                                                          const std::string& primary) {
    auto theme = std::make_unique<Vantle::VTheme>(name, "P");
    theme->find_attribute("Primary")->set_value(primary);
    return theme;
}

// ---- written as text ----

// 12, true, 'text', ['a','b'], or - for the empty value.
inline std::string describe(const Vantle::VAttributeValue& value) {
    std::ostringstream out;
    switch (value.index()) {
        case 1:
            out << std::get<double>(value);
            break;
        case 2:
            out << (std::get<bool>(value) ? "true" : "false");
            break;
        case 3:
            out << "'" << std::get<std::string>(value) << "'";
            break;
        case 4: {
            out << "[";
            const auto& texts = std::get<std::vector<std::string>>(value);
            for (size_t i = 0; i < texts.size(); ++i) {
                out << (i == 0 ? "" : ",") << "'" << texts[i] << "'";
            }
            out << "]";
            break;
        }
        default:
            out << "-";
            break;
    }
    return out.str();
}

// As describe, but the empty value writes nothing.
inline std::string dump_value(const Vantle::VAttributeValue& value) {
    return value.index() == 0 ? std::string() : describe(value);
}

// The attribute's value as a text, resolved.
inline std::string text_of(Vantle::VAttribute* attribute) {
    return attribute->as<std::string>({}, nullptr);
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
    return describe(found->value());
}

// name=value@absolute|relative[state,...]: the value part only when the value is
// not empty, the link part only when there is a link, the states (the attribute's
// own overrides, in child order) only when there are some. The value is value(),
// which is the own value while the link is unresolved.
inline std::string dump_attribute(Vantle::VAttribute* attribute) {
    std::string text = attribute->object_name();
    const std::string value = dump_value(attribute->value());
    if (!value.empty()) {
        text += "=" + value;
    }
    if (const Vantle::VLink* link = attribute->link()) {
        text += "@" + link->path() + "|" + link->relative_path();
    }
    const auto states = attribute->find_children<Vantle::VAttribute>(false);
    if (!states.empty()) {
        text += "[";
        for (size_t i = 0; i < states.size(); ++i) {
            text += (i == 0 ? "" : ",") + dump_attribute(states[i]);
        }
        text += "]";
    }
    return text;
}

// The children of the style in child order, whatever their file: attributes as
// above, child styles as name^base{children}, the ^base part only when the child
// has a base name.
inline std::string dump(const Vantle::VStyle* style) {
    std::string text;
    for (const auto& object : style->Vantle::VObject::children()) {
        text += text.empty() ? "" : ",";
        if (auto* attribute = dynamic_cast<Vantle::VAttribute*>(object.get())) {
            text += dump_attribute(attribute);
        } else if (auto* child = dynamic_cast<Vantle::VStyle*>(object.get())) {
            text += child->object_name();
            if (!child->base_name().empty()) {
                text += "^" + child->base_name();
            }
            text += "{" + dump(child) + "}";
        }
    }
    return text;
}

// The names of the style's direct children, attributes and styles, in child order.
inline std::vector<std::string> child_names(const Vantle::VStyle* style) {
    std::vector<std::string> names;
    for (const auto& object : style->Vantle::VObject::children()) {
        names.push_back(object->object_name());
    }
    return names;
}

// The names of the style's child styles, in child order, whatever their file.
inline std::vector<std::string> style_names(const Vantle::VStyle* style) {
    std::vector<std::string> names;
    for (const Vantle::VStyle* child : style->find_children<Vantle::VStyle>(false)) {
        names.push_back(child->object_name());
    }
    return names;
}

// The keys of a map the library answers with, in the map's order.
template <class Map>
std::vector<std::string> keys_of(const Map& map) {
    std::vector<std::string> keys;
    for (const auto& entry : map) {
        keys.push_back(entry.first);
    }
    return keys;
}

}  // namespace vantle_test
