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

VStyle::VStyle() : impl(new Impl) {}

VStyle::VStyle(const std::string& name) : impl(new Impl) {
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
    return text_of(impl->file_path.filename());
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

// ---- links ----

void VStyle::resolve_links() {
    // The attributes fire their change signals, whose slots may destroy this style,
    // its attributes or its children: the walk goes on over what is left.
    const ObjectWatch watch;
    const auto resolve = [](const auto& entry) { entry.second->resolve_links(); };
    if (walk_survivors(watch, this, attributes(-1), resolve)) {
        walk_survivors(watch, this, children(), resolve);
    }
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
