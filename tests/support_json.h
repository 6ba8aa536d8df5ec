// Helpers for the style and attribute tests: a compact text of a style tree, so
// that a table row can say what a definition must build.
#pragma once

#include <Vantle/vattribute>
#include <Vantle/vlink>
#include <Vantle/vstyle>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support_common.h"

namespace vantle_test {

// As describe, but the empty value writes nothing.
inline std::string dump_value(const Vantle::VAttributeValue& value) {
    return value.index() == 0 ? std::string() : describe(value);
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

// The style read from JSON text, with the given file.
inline Vantle::VStyle read_style(const std::string& json, const std::string& file = "f.json") {
    return Vantle::VStyle("S", nlohmann::json::parse(json), file);
}

}  // namespace vantle_test
