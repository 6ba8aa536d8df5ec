// The style's JSON reader, for definitions and for the shape the writer gives, and
// its writer.
#include <Vantle/vstyle>

#include <nlohmann/json.hpp>

#include <Vantle/vhelpers>

#include "vstyle_impl.h"

namespace Vantle {

namespace {

// The pieces between the commas of a group, untrimmed; empty ones stay.
std::vector<std::string> split_pieces(const std::string& inner) {
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    while (true) {
        const auto comma = inner.find(',', start);
        pieces.push_back(inner.substr(start, comma - start));
        if (comma == std::string::npos) {
            return pieces;
        }
        start = comma + 1;
    }
}

// The names that one key stands for: each group "(a,b)" gives one name per piece,
// the first group varying slowest. Worked from a stack rather than by recursion,
// so a key of thousands of groups needs no deep stack. Groups multiply, so the
// names (counting those still to be expanded) are bounded in number, and the
// bytes written while expanding are bounded too.
std::vector<std::string> expand_names(const std::string& name) {
    std::vector<std::string> result;
    std::vector<std::string> pending{name};
    ReaderScope::write_names(name.size());
    while (!pending.empty()) {
        std::string current = std::move(pending.back());
        pending.pop_back();
        const auto o = current.find('(');
        const auto c = o == std::string::npos ? o : current.find(')', o);
        if (c == std::string::npos) {
            result.push_back(std::move(current));
            continue;
        }
        const std::string prefix = current.substr(0, o);
        const std::string suffix = current.substr(c + 1);
        const auto pieces = split_pieces(current.substr(o + 1, c - o - 1));
        for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
            pending.push_back(prefix + *piece + suffix);
            ReaderScope::write_names(pending.back().size());
        }
        if (result.size() + pending.size() > ReaderScope::max_objects) {
            throw ReaderScope::too_many();
        }
    }
    return result;
}

bool begins_with_s_colon(const nlohmann::json& value) {
    return value.is_string() && starts_with(value.get_ref<const std::string&>(), "S:");
}

// Copying a JSON value recurses once per level, so a value that is kept or copied
// whole is refused when it is nested deeper than the readers go.
void require_reader_depth(const nlohmann::json& value) {
    std::vector<std::pair<const nlohmann::json*, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > ReaderScope::max_depth) {
            throw ReaderScope::too_deep();
        }
        if (node->is_structured()) {
            for (const auto& element : *node) {
                pending.emplace_back(&element, depth + 1);
            }
        }
    }
}

// ---- what VTheme::save() writes ----

// The places of the written shape below its top, each with what may stand there.
enum class WrittenPlace { child_style, attribute, state };
using WrittenQueue = std::vector<std::pair<const nlohmann::json*, WrittenPlace>>;

bool is_text(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string();
}

bool is_filled_text(const nlohmann::json& value) {
    return value.is_string() && !value.get_ref<const std::string&>().empty();
}

bool is_filled_object(const nlohmann::json& value) {
    return value.is_object() && !value.empty();
}

// A value that is not empty, as VAttribute::to_json_value writes it.
bool is_written_value(const nlohmann::json& value) {
    if (value.is_number() || value.is_boolean() || value.is_string()) {
        return true;
    }
    if (!value.is_array()) {
        return false;
    }
    for (const auto& element : value) {
        if (!element.is_string()) {
            return false;
        }
    }
    return true;
}

// A non-null VAttribute::to_json_object: a link by one of its paths, the own value,
// states; the states are queued.
bool is_written_attribute_object(const nlohmann::json& object, WrittenQueue& pending) {
    if (!is_filled_object(object) ||
        (object.contains("link") && object.contains("link_relative"))) {
        return false;
    }
    for (const auto& member : object.items()) {
        const std::string& key = member.key();
        const nlohmann::json& value = member.value();
        if (key == "link" || key == "link_relative") {
            if (!is_filled_text(value)) {
                return false;
            }
        } else if (key == "value") {
            if (!is_written_value(value)) {
                return false;
            }
        } else if (key == "states" && is_filled_object(value)) {
            for (const auto& state : value) {
                pending.emplace_back(&state, WrittenPlace::state);
            }
        } else {
            return false;
        }
    }
    return true;
}

// "attributes" or "children" with something in it, or an extension, as a style
// writes them; what the first two hold is queued.
bool is_written_style_member(const std::string& key, const nlohmann::json& value,
                             WrittenQueue& pending) {
    if (starts_with(key, "~")) {
        return true;
    }
    if ((key != "attributes" && key != "children") || !is_filled_object(value)) {
        return false;
    }
    const auto place = key == "attributes" ? WrittenPlace::attribute : WrittenPlace::child_style;
    for (const auto& entry : value) {
        pending.emplace_back(&entry, place);
    }
    return true;
}

// A child style as its parent writes it: null without content, else its members.
bool is_written_child(const nlohmann::json& value, WrittenQueue& pending) {
    if (value.is_null()) {
        return true;
    }
    if (!is_filled_object(value)) {
        return false;
    }
    for (const auto& member : value.items()) {
        if (!is_written_style_member(member.key(), member.value(), pending)) {
            return false;
        }
    }
    return true;
}

bool is_written_in_place(const nlohmann::json& value, WrittenPlace place, WrittenQueue& pending) {
    switch (place) {
        case WrittenPlace::child_style:
            return is_written_child(value, pending);
        case WrittenPlace::attribute:
            if (!value.is_object()) {
                return value.is_null() || is_written_value(value);
            }
            // The style writer gives an attribute of a value alone as that value.
            return !(value.size() == 1 && value.contains("value")) &&
                   is_written_attribute_object(value, pending);
        case WrittenPlace::state:
            return value.is_null() || is_written_attribute_object(value, pending);
    }
    return false;
}

// Whether a theme's definition is, at every level, what VTheme::save() can write:
// "_meta" of exactly the texts "publisher" and "uuid", and styles, attributes and
// states as their writers give them. Anything else a host wrote by hand, and the
// definition reader takes it. Walked from a queue, so depth costs no stack.
bool is_written_shape(const nlohmann::json& data) {
    if (!data.is_object()) {
        return false;
    }
    const auto meta = data.find("_meta");
    if (meta == data.end() || !meta->is_object() || meta->size() != 2 ||
        !is_text(*meta, "publisher") || !is_text(*meta, "uuid")) {
        return false;
    }
    WrittenQueue pending;
    for (const auto& member : data.items()) {
        if (member.key() != "_meta" &&
            !is_written_style_member(member.key(), member.value(), pending)) {
            return false;
        }
    }
    while (!pending.empty()) {
        const auto [value, place] = pending.back();
        pending.pop_back();
        if (!is_written_in_place(*value, place, pending)) {
            return false;
        }
    }
    return true;
}

bool has_state_key(const nlohmann::json& object) {
    for (const auto& member : object.items()) {
        const std::string& key = member.key();
        if (!key.empty() && (key[0] == ':' || key[0] == '?')) {
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- reader ----

// The record is null while the reader builds it: the children it makes already
// hang under this style, which must not look into a record not there yet.
VStyle::VStyle(const std::string& name, const nlohmann::json& data,
               const std::filesystem::path& file)
    : impl(nullptr) {
    Internal::set_kind(this, ObjectKind::style);
    impl = new Impl(this, data, file, false);
    set_object_name(name);
}

VStyle::VStyle(const std::string& name, const nlohmann::json& data,
               const std::filesystem::path& file, ThemeDefinition)
    : impl(nullptr) {
    Internal::set_kind(this, ObjectKind::style);
    impl = new Impl(this, data, file, true);
    set_object_name(name);
}

VStyle::VStyle(const std::string& name, const std::string& key, const nlohmann::json& value,
               const std::filesystem::path& file)
    : impl(nullptr) {
    Internal::set_kind(this, ObjectKind::style);
    impl = new Impl(this, key, value, file);
    set_object_name(name);
}

VStyle::Impl::Impl(VStyle* owner, const nlohmann::json& data, const std::filesystem::path& file,
                   bool theme)
    : file_path(file) {
    const ReaderScope scope;
    if (theme && is_written_shape(data)) {
        read_written(owner, data);
    } else {
        read_definition(owner, data);
    }
}

// The definition that holds the single member (key, value), read without being
// built: a copy of the value per "/" of a key would multiply a deep value.
VStyle::Impl::Impl(VStyle* owner, const std::string& key, const nlohmann::json& value,
                   const std::filesystem::path& file)
    : file_path(file) {
    const ReaderScope scope;
    if (key == "_meta") {
        read_publisher(value);
    }
    read_member(owner, key, value);
}

void VStyle::Impl::read_definition(VStyle* owner, const nlohmann::json& data) {
    if (data.is_string()) {
        std::tie(base_file, base_name) = parse_include(data.get<std::string>());
        return;
    }
    if (!data.is_object()) {
        return;
    }
    if (data.contains("_meta")) {
        read_publisher(data["_meta"]);
    }
    for (const auto& member : data.items()) {
        read_member(owner, member.key(), member.value());
    }
}

void VStyle::Impl::add_extension(const std::string& key, const nlohmann::json& value) {
    require_reader_depth(value);
    extensions[key] = value;
}

void VStyle::Impl::read_publisher(const nlohmann::json& meta) {
    if (meta.is_object() && meta.contains("_publisher")) {
        publisher = meta["_publisher"].get<std::string>();
    }
}

void VStyle::Impl::read_member(VStyle* owner, const std::string& key, const nlohmann::json& value) {
    if (key.empty()) {
        return;
    }
    if (key == "->") {
        std::tie(base_file, base_name) = parse_include(value.get<std::string>());
        return;
    }
    if (key[0] == '~') {
        add_extension(key, value);
        return;
    }
    const auto p = key.find('/');
    if (p != std::string::npos) {
        const std::string head = key.substr(0, p);
        const std::string rest = key.substr(p + 1);
        ReaderScope::make_objects(1);
        ReaderScope::write_names(head.size() + rest.size());
        owner->add_child(std::unique_ptr<VStyle>(new VStyle(head, rest, value, file_path)));
        return;
    }
    if (!value.is_object()) {
        if (begins_with_s_colon(value)) {
            make_styles(owner, key, value);
        } else {
            make_attributes(owner, key, value);
        }
        return;
    }
    if (value.contains("->")) {
        if (begins_with_s_colon(value["->"])) {
            make_styles(owner, key, value);
        } else {
            make_attributes(owner, key, value);
        }
        return;
    }
    if (has_state_key(value)) {
        make_attributes(owner, key, value);
    } else {
        make_styles(owner, key, value);
    }
}

std::pair<std::filesystem::path, std::string> VStyle::Impl::parse_include(
    const std::string& text) const {
    const std::string t = text.substr(2);
    const auto e = t.find(".json");
    if (e == std::string::npos) {
        // No file part: the whole reference names the base, which is looked up by
        // name alone.
        return {std::filesystem::path(), t};
    }
    const std::string file_part = t.substr(0, e + 5);
    const std::string name = t.substr(e + 6);
    if (file_part.find('/') != std::string::npos) {
        return {path_from_text(file_part), name};
    }
    return {file_path.parent_path() / path_from_text(file_part), name};
}

void VStyle::Impl::make_styles(VStyle* owner, const std::string& key,
                               const nlohmann::json& value) const {
    const auto names = expand_names(key);
    ReaderScope::make_objects(names.size());
    for (const auto& name : names) {
        create_child<VStyle>(owner, name, value, file_path);
    }
}

void VStyle::Impl::make_attributes(VStyle* owner, const std::string& key,
                                   const nlohmann::json& value) const {
    const auto names = expand_names(key);
    ReaderScope::make_objects(names.size());
    for (const auto& name : names) {
        create_child<VAttribute>(owner, name, value);
    }
}

// ---- reader of the written shape ----

// Only for a definition is_written_shape accepts. Attributes come from
// "attributes" by the inverse of their written JSON, child styles from "children"
// in this same shape (null for one without content), and extensions from where
// they stand. "_meta" is the theme's metadata only: it makes no child.
void VStyle::Impl::read_written(VStyle* owner, const nlohmann::json& data) {
    if (data.is_null()) {
        return;
    }
    for (const auto& member : data.items()) {
        const std::string& key = member.key();
        const nlohmann::json& value = member.value();
        if (starts_with(key, "~")) {
            add_extension(key, value);
        } else if (key == "attributes") {
            for (const auto& attribute : value.items()) {
                ReaderScope::make_objects(1);
                ReaderScope::write_names(attribute.key().size());
                Internal::read_written_attribute(owner, attribute.key(), attribute.value());
            }
        } else if (key == "children") {
            for (const auto& child : value.items()) {
                make_written_child(owner, child.key(), child.value());
            }
        }
    }
}

// Like a child of a definition: one level deeper, with the file of this style, and
// named only once it is read.
void VStyle::Impl::make_written_child(VStyle* owner, const std::string& name,
                                      const nlohmann::json& written) const {
    ReaderScope::make_objects(1);
    ReaderScope::write_names(name.size());
    auto* child = create_child<VStyle>(owner);
    child->impl->file_path = file_path;
    {
        const ReaderScope scope;
        child->impl->read_written(child, written);
    }
    child->set_object_name(name);
}

// ---- writer ----

nlohmann::json VStyle::to_json_object() const {
    nlohmann::json item;
    nlohmann::json attributes_object;
    nlohmann::json children_object;
    for (const auto& entry : attributes(-1)) {
        nlohmann::json j = entry.second->to_json_object();
        if (j.is_object() && j.size() == 1 && j.contains("value")) {
            attributes_object[entry.first] = std::move(j["value"]);
        } else {
            attributes_object[entry.first] = std::move(j);
        }
    }
    for (const auto& entry : children()) {
        children_object[entry.first] = entry.second->to_json_object();
    }
    // Moved, not copied: a copy at every level would make deep trees quadratic.
    if (!attributes_object.empty()) {
        item["attributes"] = std::move(attributes_object);
    }
    if (!children_object.empty()) {
        item["children"] = std::move(children_object);
    }
    if (impl->extensions.is_object()) {
        for (const auto& member : impl->extensions.items()) {
            item[member.key()] = member.value();
        }
    }
    return item;
}

}  // namespace Vantle
