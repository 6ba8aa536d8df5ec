// The attribute's JSON reader, for definitions and for the shape the writer gives,
// and its writer.
#include <Vantle/vattribute>

#include <nlohmann/json.hpp>

#include <Vantle/vhelpers>

#include "vattribute_impl.h"

namespace Vantle {

// ---- JSON ----

namespace {

// The text of the member, or the empty text without one.
std::string text_member(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() ? found->get<std::string>() : std::string();
}

// The texts of a JSON array of texts.
std::vector<std::string> texts_of(const nlohmann::json& array) {
    std::vector<std::string> texts;
    texts.reserve(array.size());
    for (const auto& text : array) {
        texts.push_back(text.get<std::string>());
    }
    return texts;
}

// A value as to_json_value writes it: null for none, a number, a flag, a text
// (taken as it is, also one beginning with "L:"), or an array of texts (also an
// empty one).
VAttributeValue written_value(const nlohmann::json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return value.is_array() ? VAttributeValue(texts_of(value)) : VAttributeValue();
}

}  // namespace

VAttribute::Impl::Impl(VAttribute* owner, const nlohmann::json& definition) : attribute(owner) {
    if (!definition.is_object()) {
        init_value(definition);
        return;
    }
    take_link_paths(remove_substring(text_member(definition, "link"), "L:"),
                    remove_substring(text_member(definition, "link_relative"), "L:"));
    if (definition.contains("->")) {
        init_value(definition["->"]);
    }
}

void VAttribute::Impl::take_link_paths(const std::string& absolute_link_path,
                                       const std::string& relative_link_path) {
    if (!absolute_link_path.empty() || !relative_link_path.empty()) {
        take_link(absolute_link_path, relative_link_path);
    }
}

// The inverse of to_json_object, and of the style writer's plain value for an
// attribute whose JSON holds only "value", for JSON the theme's reader has found
// to be in that shape: the link paths and state names as they were written, the
// own value (beside a link too) by written_value, the states one level deeper.
void VAttribute::Impl::read_written(const nlohmann::json& written) {
    if (!written.is_object()) {
        own_value = written_value(written);
        return;
    }
    take_link_paths(text_member(written, "link"), text_member(written, "link_relative"));
    const auto value = written.find("value");
    if (value != written.end()) {
        own_value = written_value(*value);
    }
    const auto states = written.find("states");
    if (states == written.end()) {
        return;
    }
    const ReaderScope scope;
    for (const auto& state : states->items()) {
        ReaderScope::make_objects(1);
        Internal::read_written_attribute(attribute, state.key(), state.value());
    }
}

VAttribute* Internal::read_written_attribute(VObject* parent, const std::string& name,
                                             const nlohmann::json& written) {
    auto* attribute = create_child<VAttribute>(parent, name);
    attribute->impl->read_written(written);
    return attribute;
}

void VAttribute::Impl::init_value(const nlohmann::json& value) {
    if (value.is_number()) {
        own_value = value.get<double>();
    } else if (value.is_boolean()) {
        own_value = value.get<bool>();
    } else if (value.is_string()) {
        const auto& str_val = value.get_ref<const std::string&>();
        if (starts_with(str_val, "L:")) {
            take_link(remove_substring(str_val, "L:"), std::string());
        } else {
            own_value = str_val;
        }
    } else if (value.is_array() && !value.empty() && value.front().is_string()) {
        own_value = texts_of(value);  // gradient stops
    }
}

VAttribute::VAttribute(const std::string& name, const nlohmann::json& definition)
    : impl(new Impl(this, definition)) {
    Internal::set_kind(this, ObjectKind::attribute);
    set_object_name(name);
    if (!definition.is_object()) {
        return;
    }
    try {
        const ReaderScope scope;
        for (const auto& member : definition.items()) {
            const std::string& key = member.key();
            if (key == "->" || key == "link" || key == "link_relative") {
                continue;
            }
            ReaderScope::make_objects(1);
            create_child<VAttribute>(this, key.substr(1), member.value());
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws.
        Internal::set_kind(this, ObjectKind::object);
        delete impl;
        throw;
    }
}

nlohmann::json VAttribute::to_json_object() const {
    nlohmann::json j;
    if (impl->link) {
        if (!impl->link->path().empty()) {
            j["link"] = impl->link->path();
        } else if (!impl->link->relative_path().empty()) {
            j["link_relative"] = impl->link->relative_path();
        }
    }
    // Beside a link too: it is what the attribute gives while its link finds nothing.
    if (impl->own_value.index() != 0) {
        j["value"] = to_json_value();
    }
    const auto overrides = states(true);
    if (!overrides.empty()) {
        nlohmann::json overrides_json_object;
        for (const auto& entry : overrides) {
            overrides_json_object[entry.first] = entry.second->to_json_object();
        }
        j["states"] = overrides_json_object;
    }
    return j;
}

nlohmann::json VAttribute::to_json_value() const {
    struct ValueToJson {
        nlohmann::json operator()(std::monostate) const { return nullptr; }
        nlohmann::json operator()(double number) const { return number; }
        nlohmann::json operator()(bool flag) const { return flag; }
        nlohmann::json operator()(const std::string& text) const { return text; }
        nlohmann::json operator()(const std::vector<std::string>& texts) const {
            nlohmann::json j_array = nlohmann::json::array();
            for (const auto& text : texts) {
                j_array.push_back(text);
            }
            return j_array;
        }
    };
    return std::visit(ValueToJson{}, impl->own_value);
}

}  // namespace Vantle
