// Styles: construction and copies, navigation, bases, metadata, the attribute
// queries and the walk that resolves links.
#include <Vantle/vstyle>

#include <algorithm>

#include <Vantle/vhelpers>

#include "vstyle_impl.h"

namespace Vantle {

// ---- construction ----

VStyle::Impl::Impl(const Impl& other)
    : base_file(other.base_file),
      base_name(other.base_name),
      publisher(other.publisher),
      file_path(other.file_path),
      extensions(other.extensions) {}

VStyle::VStyle() : impl(new Impl) {
    Internal::set_kind(this, ObjectKind::style);
}

VStyle::VStyle(const std::string& name) : impl(new Impl) {
    Internal::set_kind(this, ObjectKind::style);
    set_object_name(name);
}

// A copy has a record of its own with the same values; the base and the applied
// style are shared as pointers, and the copy's slots start empty.
VStyle::VStyle(const VStyle& other)
    : VObject(other), impl(new Impl(*other.impl)), finalized(other.finalized) {
    Internal::set_kind(this, ObjectKind::style);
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
    Internal::set_kind(this, ObjectKind::object);
    impl->set_base(this, nullptr);
    impl->set_applied_style(this, nullptr);
    impl->let_go(&Impl::applied_onto, &Impl::applied_style);
    impl->let_go(&Impl::inheritors, &Impl::base);
    delete impl;
}

void VStyle::Impl::set_base(VStyle* owner, VStyle* style) {
    repoint(owner, &Impl::base, style, &Impl::inheritors);
}

void VStyle::Impl::set_applied_style(VStyle* owner, VStyle* style) {
    repoint(owner, &Impl::applied_style, style, &Impl::applied_onto);
}

void VStyle::Impl::repoint(VStyle* owner, VStyle* Impl::*field, VStyle* style,
                           std::vector<VStyle*> Impl::*holders) {
    if (VStyle* old = owner->impl->*field) {
        auto& list = old->impl->*holders;
        list.erase(std::find(list.begin(), list.end(), owner));
    }
    owner->impl->*field = style;
    if (style != nullptr) {
        (style->impl->*holders).push_back(owner);
    }
}

void VStyle::Impl::let_go(std::vector<VStyle*> Impl::*holders, VStyle* Impl::*field) {
    for (VStyle* holder : this->*holders) {
        holder->impl->*field = nullptr;
    }
}

// ---- navigation ----

VStyle* VStyle::parent() const {
    return object_cast<VStyle>(VObject::parent());
}

std::map<std::string, VStyle*> VStyle::children() const {
    const auto list = Internal::child_list(this);
    std::map<std::string, VStyle*> children;
    for (const auto& entry : list) {
        children.emplace_hint(children.end(), entry.first, entry.second);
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
    // A dying base would keep this style among its inheritors after it is gone.
    if (base == nullptr || !Internal::is_dying(base)) {
        impl->set_base(this, base);
    }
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
    return text_of(impl->file_path.filename());
}

// ---- attributes ----

std::map<std::string, VAttribute*> VStyle::attributes(int type) const {
    const auto list = Internal::attribute_list(this);
    std::map<std::string, VAttribute*> result;
    for (const auto& entry : list) {
        // Filtered after the later namesakes have replaced the earlier ones.
        if (type < 0 || entry.second->type_index() == static_cast<size_t>(type)) {
            result.emplace_hint(result.end(), entry.first, entry.second);
        }
    }
    return result;
}

VAttribute* VStyle::find_attribute(const std::string& name) {
    return Internal::find_attribute(this, name);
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

// ---- links ----

void VStyle::resolve_links() {
    // The attributes fire their change signals, whose slots may destroy this style,
    // its attributes or its children: the walk goes on over what is left.
    const auto resolve = [](auto* object) { object->resolve_links(); };
    if (walk_listed(
            this, [this] { return Internal::attribute_list(this); }, resolve)) {
        walk_listed(
            this, [this] { return Internal::child_list(this); }, resolve);
    }
}

// ---- internal ----

VStyle* Internal::find_child(VStyle* style, std::string_view name) {
    // Same answer as children()[name] without building the map: the last-added
    // child style of that name that shares the file name.
    return static_cast<VStyle*>(VStyle::Impl::find_named(style, name, [style](VObject* child) {
        const auto* child_style = object_cast<VStyle>(child);
        return child_style != nullptr && child_style->impl->file_path.filename().native() ==
                                             style->impl->file_path.filename().native();
    }));
}

VAttribute* Internal::find_attribute(VStyle* style, std::string_view name) {
    // The last-added namesake is the one attributes(-1) keeps.
    return static_cast<VAttribute*>(VStyle::Impl::find_named(
        style, name, [](VObject* child) { return object_cast<VAttribute>(child) != nullptr; }));
}

template <class Fits>
VObject* VStyle::Impl::find_named(VStyle* owner, std::string_view name, Fits fits) {
    const auto& list = static_cast<const VObject*>(owner)->children();
    std::size_t end = list.size();
    if (list.size() >= ChildIndex::min_children && list.size() < ChildIndex::max_children) {
        if (!owner->impl->index) {
            owner->impl->index = std::make_unique<ChildIndex>();
        }
        bool shared = false;
        const std::size_t last = owner->impl->index->last_named(list, name, shared);
        if (last == std::string_view::npos) {
            return nullptr;
        }
        VObject* child = list[last].get();
        if (!shared) {
            return fits(child) ? child : nullptr;
        }
        end = last + 1;  // no child after it has the name
    }
    for (std::size_t i = end; i-- > 0;) {
        VObject* child = list[i].get();
        // An entry the host emptied in place, for good or while it moves the list.
        if (child != nullptr && Internal::name_of(child) == name && fits(child)) {
            return child;
        }
    }
    return nullptr;
}

namespace {

std::uint32_t hash_of(std::string_view name) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>()(name));
}

}  // namespace

std::size_t ChildIndex::last_named(const std::vector<std::unique_ptr<VObject>>& children,
                                   std::string_view name, bool& shared) {
    if (!current(children)) {
        build(children);
    }
    const Slot* slot = find(hash_of(name));
    if (slot == nullptr) {
        return std::string_view::npos;
    }
    shared = slot->shared();
    const VObject* child = children[slot->position()].get();
    // Alone with its hash, the child there may still have another name.
    if (!shared && (child == nullptr || Internal::name_of(child) != name)) {
        return std::string_view::npos;
    }
    return slot->position();
}

bool ChildIndex::current(const std::vector<std::unique_ptr<VObject>>& children) const {
    return children.size() == built_size && children.data() == built_data;
}

void ChildIndex::build(const std::vector<std::unique_ptr<VObject>>& children) {
    std::size_t capacity = 64;
    while (capacity < 2 * children.size()) {
        capacity *= 2;
    }
    slots.assign(capacity, Slot());
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i] == nullptr) {
            continue;
        }
        const std::uint32_t hash = hash_of(Internal::name_of(children[i].get()));
        std::size_t at = hash & mask;
        while (slots[at].used() && slots[at].hash != hash) {
            at = (at + 1) & mask;
        }
        Slot& slot = slots[at];
        const std::uint32_t shared = slot.used() ? 1 : 0;
        slot.hash = hash;
        slot.entry = static_cast<std::uint32_t>((i + 1) << 1) | shared;
    }
    built_size = children.size();
    built_data = children.data();
}

const ChildIndex::Slot* ChildIndex::find(std::uint32_t hash) const {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = hash & mask; slots[at].used(); at = (at + 1) & mask) {
        if (slots[at].hash == hash) {
            return &slots[at];
        }
    }
    return nullptr;
}

NamedList<VAttribute> Internal::attribute_list(const VStyle* style) {
    return by_name<VAttribute>(style, [](const VAttribute*) { return true; });
}

NamedList<VStyle> Internal::child_list(const VStyle* style) {
    const std::filesystem::path& file = style->impl->file_path;
    return by_name<VStyle>(style, [&file](const VStyle* child) {
        // Styles of one definition share the very path; only others need the name.
        const std::filesystem::path& child_file = child->impl->file_path;
        return child_file.native() == file.native() || child_file.filename() == file.filename();
    });
}

NamedList<VAttribute> Internal::state_list(const VAttribute* attribute) {
    return by_name<VAttribute>(attribute, [](const VAttribute*) { return true; });
}

void Internal::forget_child_names(VObject* parent) {
    auto* style = object_cast<VStyle>(parent);
    if (style != nullptr && style->impl != nullptr) {
        style->impl->index.reset();
    }
}

}  // namespace Vantle
