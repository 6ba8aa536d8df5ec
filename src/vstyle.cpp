#include <Vantle/vstyle>

#include <algorithm>

#include <nlohmann/json.hpp>

#include <Vantle/vhelpers>

#include "vinternal.h"

namespace Vantle {

struct VANTLE_HIDDEN VStyle::Impl {
    VStyle* base = nullptr;
    std::filesystem::path base_file;
    std::string base_name;
    std::string publisher;
    std::filesystem::path file_path;
    nlohmann::json extensions;
    VStyle* applied_style = nullptr;
    VConnector<> style_applied;

    // The styles this one is applied onto, so they can forget it when it goes.
    std::vector<VStyle*> applied_onto;
    // The styles that inherit from this one, so they can forget it when it goes.
    std::vector<VStyle*> inheritors;
    // Set while finalize runs, so a ring of bases ends instead of starting again.
    bool finalizing = false;

    Impl() = default;
    // `theme`: a definition in the written shape is read back as that shape.
    Impl(VStyle* owner, const nlohmann::json& data, const std::filesystem::path& file, bool theme);
    Impl(const Impl& other);

    void set_applied_style(VStyle* owner, VStyle* style);
    void set_base(VStyle* owner, VStyle* style);
    void merge_base(VStyle* base, VStyle* owner);
    // clone_to of what the merge copies, refused when the copy would take the tree
    // deeper than the readers allow.
    template <class T>
    static void clone_within_bound(T* source, VObject* parent);

    // The definition reader.
    Impl(VStyle* owner, const std::string& key, const nlohmann::json& value,
         const std::filesystem::path& file);
    void read_definition(VStyle* owner, const nlohmann::json& data);
    void read_publisher(const nlohmann::json& meta);
    void read_member(VStyle* owner, const std::string& key, const nlohmann::json& value);
    void add_extension(const std::string& key, const nlohmann::json& value);
    std::pair<std::filesystem::path, std::string> parse_include(const std::string& text) const;
    void make_styles(VStyle* owner, const std::string& key, const nlohmann::json& value) const;
    void make_attributes(VStyle* owner, const std::string& key, const nlohmann::json& value) const;

    // The reader of the shape to_json_object writes.
    void read_written(VStyle* owner, const nlohmann::json& data);
    void make_written_child(VStyle* owner, const std::string& name,
                            const nlohmann::json& written) const;
};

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

// Whether a theme's definition has the shape VStyle::to_json_object writes:
// besides "_meta" and the extensions, nothing but "attributes" and "children",
// each an object. A hand-written definition has attribute members of its own.
bool is_written_shape(const nlohmann::json& data) {
    if (!data.is_object()) {
        return false;
    }
    for (const auto& member : data.items()) {
        const std::string& key = member.key();
        if (key == "_meta" || starts_with(key, "~")) {
            continue;
        }
        if ((key != "attributes" && key != "children") || !member.value().is_object()) {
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
        return {std::filesystem::path(file_part), name};
    }
    return {file_path.parent_path() / file_part, name};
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

// Attributes come from "attributes" by the inverse of their written JSON, child
// styles from "children" in this same shape (null for one without content), and
// extensions from where they stand. "_meta" is metadata only: it makes no child.
void VStyle::Impl::read_written(VStyle* owner, const nlohmann::json& data) {
    if (!data.is_object()) {
        return;
    }
    if (data.contains("_meta")) {
        read_publisher(data["_meta"]);
    }
    for (const auto& member : data.items()) {
        const std::string& key = member.key();
        const nlohmann::json& value = member.value();
        if (starts_with(key, "~")) {
            add_extension(key, value);
        } else if (key == "attributes" && value.is_object()) {
            for (const auto& attribute : value.items()) {
                ReaderScope::make_objects(1);
                ReaderScope::write_names(attribute.key().size());
                Internal::read_written_attribute(owner, attribute.key(), attribute.value());
            }
        } else if (key == "children" && value.is_object()) {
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

// ---- construction ----

VStyle::Impl::Impl(const Impl& other)
    : base_file(other.base_file),
      base_name(other.base_name),
      publisher(other.publisher),
      file_path(other.file_path),
      extensions(other.extensions) {}

VStyle::VStyle() : impl(new Impl) {}

VStyle::VStyle(const std::string& name) : impl(new Impl) {
    set_object_name(name);
}

VStyle::VStyle(const std::string& name, const nlohmann::json& data,
               const std::filesystem::path& file)
    : impl(new Impl(this, data, file, false)) {
    set_object_name(name);
}

VStyle::VStyle(const std::string& name, const nlohmann::json& data,
               const std::filesystem::path& file, ThemeDefinition)
    : impl(new Impl(this, data, file, true)) {
    set_object_name(name);
}

VStyle::VStyle(const std::string& name, const std::string& key, const nlohmann::json& value,
               const std::filesystem::path& file)
    : impl(new Impl(this, key, value, file)) {
    set_object_name(name);
}

// A copy has a record of its own with the same values; the base and the applied
// style are shared as pointers, and the copy's slots start empty.
VStyle::VStyle(const VStyle& other)
    : VObject(other), impl(new Impl(*other.impl)), finalized(other.finalized) {
    impl->set_base(this, other.impl->base);
    impl->set_applied_style(this, other.impl->applied_style);
}

VStyle& VStyle::operator=(const VStyle& other) {
    if (this == &other) {
        return *this;
    }
    VObject::operator=(other);
    Impl* replacement = new Impl(*other.impl);
    impl->set_base(this, nullptr);
    impl->set_applied_style(this, nullptr);
    std::swap(replacement->applied_onto, impl->applied_onto);
    std::swap(replacement->inheritors, impl->inheritors);
    delete impl;
    impl = replacement;
    impl->set_base(this, other.impl->base);
    impl->set_applied_style(this, other.impl->applied_style);
    finalized = other.finalized;
    return *this;
}

VStyle::~VStyle() {
    ObjectWatch::note_destroyed(this);
    impl->set_base(this, nullptr);
    impl->set_applied_style(this, nullptr);
    for (VStyle* style : impl->applied_onto) {
        style->impl->applied_style = nullptr;
    }
    for (VStyle* style : impl->inheritors) {
        style->impl->base = nullptr;
    }
    delete impl;
}

void VStyle::Impl::set_base(VStyle* owner, VStyle* style) {
    if (base != nullptr) {
        auto& list = base->impl->inheritors;
        list.erase(std::find(list.begin(), list.end(), owner));
    }
    base = style;
    if (style != nullptr) {
        style->impl->inheritors.push_back(owner);
    }
}

void VStyle::Impl::set_applied_style(VStyle* owner, VStyle* style) {
    if (applied_style != nullptr) {
        auto& list = applied_style->impl->applied_onto;
        list.erase(std::find(list.begin(), list.end(), owner));
    }
    applied_style = style;
    if (style != nullptr) {
        style->impl->applied_onto.push_back(owner);
    }
}

// ---- navigation ----

VStyle* VStyle::parent() const {
    return dynamic_cast<VStyle*>(VObject::parent());
}

std::map<std::string, VStyle*> VStyle::children() const {
    std::map<std::string, VStyle*> children;
    const std::string own_file_name = file_name();
    for (VStyle* child : find_children<VStyle>(false)) {
        if (child->file_name() == own_file_name) {
            children[Internal::name_of(child)] = child;
        }
    }
    return children;
}

VStyle* VStyle::child(int index) const {
    const auto map = children();
    if (index < 0 || static_cast<size_t>(index) >= map.size()) {
        return nullptr;
    }
    return std::next(map.begin(), index)->second;
}

size_t VStyle::child_count() const {
    return children().size();
}

int VStyle::index() const {
    const VStyle* parent_style = parent();
    if (parent_style == nullptr) {
        return 0;
    }
    int position = 0;
    for (const auto& entry : parent_style->children()) {
        if (entry.second == this) {
            return position;
        }
        ++position;
    }
    return 0;
}

VStyle* VStyle::find_item(const std::string& path) {
    return find_item(split<std::deque<std::string>>(path, '/'));
}

VStyle* VStyle::find_item(std::deque<std::string> names) {
    if (names.empty()) {
        return nullptr;
    }
    VStyle* current = this;
    for (const auto& name : names) {
        current = Internal::find_child(current, name);
        if (current == nullptr) {
            return nullptr;
        }
    }
    return current;
}

std::string VStyle::path() const {
    std::deque<std::string> path_names{object_name()};
    for (const VStyle* ancestor = parent(); ancestor != nullptr; ancestor = ancestor->parent()) {
        const std::string& name = Internal::name_of(ancestor);
        if (!name.empty()) {
            path_names.push_front(name);
        }
    }
    std::string joined_names;
    for (const auto& name : path_names) {
        joined_names += name + "/";
    }
    joined_names.pop_back();
    return joined_names;
}

// ---- base ----

VStyle* VStyle::base() const {
    return impl->base;
}

void VStyle::inherit(VStyle* base) {
    impl->set_base(this, base);
}

std::string VStyle::base_name() const {
    return impl->base_name;
}

bool VStyle::has_unresolved_base() const {
    return impl->base == nullptr && !impl->base_file.empty() && !impl->base_name.empty();
}

std::set<VStyle*> VStyle::dependencies() {
    std::set<VStyle*> dependencies;
    if (impl->base != nullptr) {
        dependencies.insert(impl->base);
    }
    for (const auto& entry : children()) {
        const auto below = entry.second->dependencies();
        dependencies.insert(below.begin(), below.end());
    }
    return dependencies;
}

// ---- publisher, extensions, file ----

std::string VStyle::publisher() const {
    return impl->publisher;
}

void VStyle::set_publisher(const std::string& publisher) {
    impl->publisher = publisher;
}

nlohmann::json VStyle::extension(const std::string& key) const {
    if (has_extension(key)) {
        return impl->extensions.at(key);
    }
    return nullptr;
}

const nlohmann::json& VStyle::extensions() const {
    return impl->extensions;
}

bool VStyle::has_extension(const std::string& key) const {
    return impl->extensions.is_object() && impl->extensions.contains(key);
}

std::string VStyle::file_name() const {
    return impl->file_path.filename().string();
}

// ---- attributes ----

std::map<std::string, VAttribute*> VStyle::attributes(int type) const {
    std::map<std::string, VAttribute*> result;
    for (VAttribute* attribute : find_children<VAttribute>(false)) {
        result[Internal::name_of(attribute)] = attribute;
    }
    if (type < 0) {
        return result;
    }
    // Filtered after the later namesakes have replaced the earlier ones.
    for (auto it = result.begin(); it != result.end();) {
        it = it->second->type_index() == static_cast<size_t>(type) ? std::next(it)
                                                                   : result.erase(it);
    }
    return result;
}

VAttribute* VStyle::find_attribute(const std::string& name) {
    // The last-added namesake is the one attributes(-1) keeps.
    const auto& list = VObject::children();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (Internal::name_of(it->get()) == name) {
            if (auto* attribute = dynamic_cast<VAttribute*>(it->get())) {
                return attribute;
            }
        }
    }
    return nullptr;
}

std::vector<std::string> VStyle::attribute_group_names() const {
    std::vector<std::string> groups;
    for (const auto& entry : attributes(-1)) {
        const auto dot = entry.first.find('.');
        if (dot == std::string::npos) {
            continue;
        }
        const std::string group = entry.first.substr(0, dot);
        if (std::find(groups.begin(), groups.end(), group) == groups.end()) {
            groups.push_back(group);
        }
    }
    return groups;
}

// ---- applying, cloning and inheriting ----

VStyle* VStyle::style() const {
    return impl->applied_style;
}

void VStyle::on_style_applied(std::function<void()> slot) {
    impl->style_applied.connect(std::move(slot));
}

void VStyle::apply_style(VStyle* style) {
    if (style == nullptr) {
        return;
    }
    // Slots of the attributes and child styles may destroy this style, the applied
    // one or any of their children: the walk goes on over what is left.
    const ObjectWatch watch;
    impl->set_applied_style(this, style);
    const auto style_attributes = style->attributes(-1);
    if (!style_attributes.empty()) {
        for (const auto& entry : attributes(-1)) {
            const auto found = style_attributes.find(entry.first);
            if (found != style_attributes.end() && watch.alive(entry.second) &&
                watch.alive(found->second)) {
                entry.second->set_style_attribute(found->second);
                if (!watch.alive(this)) {
                    return;
                }
            }
        }
    }
    if (watch.alive(style)) {
        const auto style_children = style->children();
        if (!style_children.empty()) {
            for (const auto& entry : children()) {
                const auto found = style_children.find(entry.first);
                if (found != style_children.end() && watch.alive(entry.second) &&
                    watch.alive(found->second)) {
                    entry.second->apply_style(found->second);
                    if (!watch.alive(this)) {
                        return;
                    }
                }
            }
        }
    }
    impl->style_applied.execute();
}

void VStyle::clear_style() {
    const ObjectWatch watch;
    if (VStyle* applied = impl->applied_style) {
        const auto applied_attributes = applied->attributes(-1);
        if (!applied_attributes.empty()) {
            for (const auto& entry : attributes(-1)) {
                if (applied_attributes.count(entry.first) != 0 && watch.alive(entry.second)) {
                    entry.second->clear_style_attribute();
                    if (!watch.alive(this)) {
                        return;
                    }
                }
            }
        }
        // An applied style that a slot destroyed took its overlays with it.
        if (watch.alive(applied)) {
            const auto applied_children = applied->children();
            if (!applied_children.empty()) {
                for (const auto& entry : children()) {
                    if (applied_children.count(entry.first) != 0 && watch.alive(entry.second)) {
                        entry.second->clear_style();
                        if (!watch.alive(this)) {
                            return;
                        }
                    }
                }
            }
        }
        impl->set_applied_style(this, nullptr);
    }
    impl->style_applied.execute();
}

void VStyle::clone_to(VObject* parent) {
    // The copy is appended before the children are listed, so a parent inside this
    // subtree would copy itself without end.
    if (is_within(parent, this)) {
        return;
    }
    auto* copy = create_child<VStyle>(parent, object_name());
    if (copy == nullptr) {
        return;
    }
    copy->impl->file_path = impl->file_path;
    copy->impl->extensions = impl->extensions;
    if (!impl->publisher.empty()) {
        copy->impl->publisher = impl->publisher;
    }
    const ObjectWatch watch;
    for (VAttribute* attribute : find_children<VAttribute>(false)) {
        if (!watch.alive(this) || !watch.alive(copy)) {
            return;
        }
        if (watch.alive(attribute)) {
            attribute->clone_to(copy);
        }
    }
    for (VStyle* child : find_children<VStyle>(false)) {
        if (!watch.alive(this) || !watch.alive(copy)) {
            return;
        }
        if (watch.alive(child)) {
            child->clone_to(copy);
        }
    }
}

void VStyle::finalize() {
    if (finalized || impl->finalizing) {
        return;
    }
    const ObjectWatch watch;
    impl->finalizing = true;
    if (impl->base != nullptr && !impl->base->finalized) {
        impl->base->finalize();
        if (!watch.alive(this)) {
            return;
        }
    }
    for (const auto& entry : children()) {
        if (watch.alive(entry.second)) {
            entry.second->finalize();
        }
        if (!watch.alive(this)) {
            return;
        }
    }
    if (impl->base != nullptr && watch.alive(impl->base)) {
        impl->merge_base(impl->base, this);
        if (!watch.alive(this)) {
            return;
        }
    }
    impl->finalizing = false;
    finalized = true;
}

template <class T>
void VStyle::Impl::clone_within_bound(T* source, VObject* parent) {
    if (!has_tree_room(parent, source)) {
        throw tree_too_deep();
    }
    source->clone_to(parent);
}

void VStyle::Impl::merge_base(VStyle* base, VStyle* owner) {
    std::map<std::string, VAttribute*> own_attrs;
    for (VAttribute* attribute : owner->find_children<VAttribute>(false)) {
        own_attrs[Internal::name_of(attribute)] = attribute;
    }
    std::map<std::string, VStyle*> own_children;
    for (VStyle* child : owner->find_children<VStyle>(false)) {
        own_children[Internal::name_of(child)] = child;
    }
    // The attribute operations fire signals whose slots may destroy either side.
    const ObjectWatch watch;
    for (const auto& entry : base->attributes(-1)) {
        if (!watch.alive(owner) || !watch.alive(base)) {
            return;
        }
        VAttribute* base_attribute = entry.second;
        if (!watch.alive(base_attribute)) {
            continue;
        }
        const auto own = own_attrs.find(entry.first);
        if (own == own_attrs.end()) {
            clone_within_bound(base_attribute, owner);
            continue;
        }
        VAttribute* own_attribute = own->second;
        if (!watch.alive(own_attribute)) {
            continue;
        }
        if (own_attribute->link() == nullptr && own_attribute->type_index() == 0) {
            if (base_attribute->link() != nullptr) {
                own_attribute->create_link(base_attribute->link());
            } else {
                own_attribute->set_value(base_attribute->value());
            }
        }
        for (const auto& state : base_attribute->states(true)) {
            if (!watch.alive(own_attribute) || !watch.alive(base_attribute)) {
                break;
            }
            if (watch.alive(state.second) && own_attribute->states(true).count(state.first) == 0) {
                clone_within_bound(state.second, own_attribute);
            }
        }
    }
    if (!watch.alive(owner) || !watch.alive(base)) {
        return;
    }
    for (const auto& entry : base->children()) {
        if (!watch.alive(owner) || !watch.alive(base)) {
            return;
        }
        if (!watch.alive(entry.second)) {
            continue;
        }
        const auto own = own_children.find(entry.first);
        if (own == own_children.end()) {
            clone_within_bound(entry.second, owner);
        } else if (watch.alive(own->second)) {
            own->second->impl->merge_base(entry.second, own->second);
        }
    }
}

// ---- links ----

void VStyle::resolve_links() {
    // The attributes fire their change signals, whose slots may destroy this style,
    // its attributes or its children: the walk goes on over what is left.
    const ObjectWatch watch;
    for (const auto& entry : attributes(-1)) {
        if (watch.alive(entry.second)) {
            entry.second->resolve_links();
        }
        if (!watch.alive(this)) {
            return;
        }
    }
    for (const auto& entry : children()) {
        if (watch.alive(entry.second)) {
            entry.second->resolve_links();
        }
        if (!watch.alive(this)) {
            return;
        }
    }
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

// ---- internal ----

VStyle* Internal::find_child(VStyle* style, const std::string& name) {
    // Same answer as children()[name] without building the map: the last-added
    // child style of that name that shares the file name.
    const auto& list = style->VObject::children();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (name_of(it->get()) != name) {
            continue;
        }
        auto* child = dynamic_cast<VStyle*>(it->get());
        if (child != nullptr && child->impl->file_path.filename().native() ==
                                    style->impl->file_path.filename().native()) {
            return child;
        }
    }
    return nullptr;
}

}  // namespace Vantle
