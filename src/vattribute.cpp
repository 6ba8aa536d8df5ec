// Attributes: values, style attributes, state overrides, signals, paths and copies.
#include <Vantle/vattribute>

#include <algorithm>

#include <Vantle/vhelpers>
#include <Vantle/vstyle>

#include "vattribute_impl.h"

namespace Vantle {

// ---- construction and destruction ----

VAttribute::VAttribute(const std::string& name) : impl(new Impl(this)) {
    Internal::set_kind(this, ObjectKind::attribute);
    set_object_name(name);
}

VAttribute::VAttribute(const std::string& name, double value) : impl(new Impl(this, value)) {
    Internal::set_kind(this, ObjectKind::attribute);
    set_object_name(name);
}

VAttribute::VAttribute(const std::string& name, const char* value)
    : impl(new Impl(this, std::string(value))) {
    Internal::set_kind(this, ObjectKind::attribute);
    set_object_name(name);
}

VAttribute::VAttribute(const std::string& name, const VAttributeValue& value)
    : impl(new Impl(this, value)) {
    Internal::set_kind(this, ObjectKind::attribute);
    set_object_name(name);
}

// A copy takes the own value and the link's paths: no target, dependents or
// style attribute, so it points at nothing that could go away.
VAttribute::VAttribute(const VAttribute& other)
    : VObject(other), impl(new Impl(this, other.impl->own_value)) {
    Internal::set_kind(this, ObjectKind::attribute);
    if (other.impl->link) {
        impl->take_unresolved_copy(*other.impl->link);
    }
}

VAttribute& VAttribute::operator=(const VAttribute& other) {
    if (this == &other) {
        return *this;
    }
    VObject::operator=(other);
    impl->own_value = other.impl->own_value;
    impl->unregister();
    impl->link.reset();
    if (other.impl->link) {
        impl->take_unresolved_copy(*other.impl->link);
    }
    return *this;
}

VAttribute::~VAttribute() {
    ObjectWatch::note_destroyed(this);
    Internal::set_kind(this, ObjectKind::object);
    // Signals fired here must not let an exception out; each step is contained so
    // the bookkeeping of the following steps still happens. The lists are read
    // live; no slot can add to them, since a dying attribute is refused as link
    // target and as style attribute.
    while (VAttribute* dependent = impl->first_dependent()) {
        const ObjectWatch watch;
        try {
            dependent->break_link(false);
        } catch (...) {
        }
        // Already done, unless the link was swapped behind us; a dependent its own
        // slot destroyed has left the list in its destructor, and one its slot linked
        // elsewhere has left it for the new target's, where it stays.
        if (watch.alive(dependent) && dependent->impl->registered_with == this) {
            dependent->impl->unregister();
        }
    }
    impl->forget_style_attribute();
    try {
        impl->break_link(false);
    } catch (...) {
    }
    while (impl->roles && !impl->roles->style_holders.empty()) {
        auto& holders = impl->roles->style_holders;
        VAttribute* holder = holders.front();
        holders.erase(holders.begin());
        holder->impl->roles->style_attribute = nullptr;
        try {
            holder->impl->change_connector.execute();
        } catch (...) {
        }
    }
    delete impl;
}

// ---- value ----

const VAttributeValue& VAttribute::value() {
    VAttribute* answering = this;
    while (VAttribute* target = answering->impl->link_target()) {
        answering = target;
    }
    return answering->impl->own_value;
}

void VAttribute::set_value(const VAttributeValue& value) {
    if (impl->link_target() == nullptr) {
        impl->store(value);
        return;
    }
    // Along a chain of resolved links the far end stores first, then each member
    // back to this one, as if each had passed the value on before storing it.
    std::vector<VAttribute*> chain{this};
    for (VAttribute* next = impl->link_target(); next != nullptr;
         next = next->impl->link_target()) {
        chain.push_back(next);
    }
    const VAttributeValue kept = value;  // the caller's value may belong to one a slot destroys
    const ObjectWatch watch;
    for (auto member = chain.rbegin(); member != chain.rend(); ++member) {
        if (watch.alive(*member)) {
            (*member)->impl->store(kept);
        }
    }
}

void VAttribute::Impl::store(const VAttributeValue& value) {
    if (!link && own_value == value) {
        return;
    }
    own_value = value;
    change_connector.execute();
}

void VAttribute::set_value(const char* value) {
    set_value(VAttributeValue(std::string(value)));
}

size_t VAttribute::type_index() const {
    const VAttribute* answering = this;
    while (VAttribute* styled = answering->impl->style_attribute()) {
        answering = styled;
    }
    return answering->impl->own_value.index();
}

// ---- style attribute ----

VAttribute::Impl::Roles& VAttribute::Impl::roles_record() {
    if (!roles) {
        roles = std::make_unique<Roles>();
    }
    return *roles;
}

void VAttribute::Impl::forget_style_attribute() {
    VAttribute* styled = style_attribute();
    if (styled == nullptr) {
        return;
    }
    styled->disconnect_change(roles->style_change_connection);
    auto& holders = styled->impl->roles->style_holders;
    holders.erase(std::find(holders.begin(), holders.end(), attribute));
    roles->style_attribute = nullptr;
}

void VAttribute::set_style_attribute(VAttribute* attribute) {
    // A dying attribute would stay in a holders list that no longer gets cleared.
    if (Internal::is_dying(this) || (attribute != nullptr && !may_follow(this, attribute))) {
        return;
    }
    impl->forget_style_attribute();
    if (attribute != nullptr) {
        Impl::Roles& roles = impl->roles_record();
        roles.style_attribute = attribute;
        Impl* record = impl;
        roles.style_change_connection =
            attribute->on_change([record]() { record->change_connector.execute(); });
        attribute->impl->roles_record().style_holders.push_back(this);
    }
    impl->change_connector.execute();
}

void VAttribute::clear_style_attribute() {
    impl->forget_style_attribute();
    impl->change_connector.execute();
}

VAttribute* VAttribute::style_attribute() const {
    return impl->style_attribute();
}

// ---- states ----

namespace {

// The attribute's own overrides by name; a later namesake replaces an earlier one.
std::map<std::string, VAttribute*> own_states(const VAttribute* attribute) {
    std::map<std::string, VAttribute*> result;
    for (const auto& entry : Internal::state_list(attribute)) {
        result.emplace_hint(result.end(), entry.first, entry.second);
    }
    return result;
}

bool has_own_states(const VAttribute* attribute) {
    for (const auto& child : attribute->children()) {
        if (object_cast<VAttribute>(child.get()) != nullptr) {
            return true;
        }
    }
    return false;
}

// The namesake in the base of the attribute's style, or null. A ring of base
// styles is followed once: `origin` is the style the walk started from, and
// `steps` the number of bases taken since.
VAttribute* base_namesake(const VAttribute* attribute, const VStyle* origin, int steps) {
    const auto* style = object_cast<VStyle>(attribute->parent());
    if (style == nullptr || style->base() == nullptr) {
        return nullptr;
    }
    VStyle* base = style->base();
    const VStyle* seen = origin;
    for (int i = 0; i <= steps; ++i, seen = seen->base()) {
        if (seen == base) {
            return nullptr;
        }
    }
    return base->find_attribute(Internal::name_of(attribute));
}

// Visits the attribute's namesake in its style's base, then that one's in its
// base, and so on, until `visit` returns true (then true) or the chain ends.
template <class Visit>
bool any_base_namesake(const VAttribute* attribute, Visit visit) {
    const auto* origin = object_cast<VStyle>(attribute->parent());
    int steps = 0;
    for (VAttribute* inherited = base_namesake(attribute, origin, steps); inherited != nullptr;
         inherited = base_namesake(inherited, origin, ++steps)) {
        if (visit(inherited)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::map<std::string, VAttribute*> VAttribute::states(bool include_base) const {
    std::map<std::string, VAttribute*> result = own_states(this);
    if (include_base) {
        any_base_namesake(this, [&](const VAttribute* inherited) {
            // Own overrides win over inherited ones of the same name.
            for (const auto& entry : own_states(inherited)) {
                result.insert(entry);
            }
            return false;
        });
    }
    return result;
}

VAttribute* VAttribute::state(const std::vector<std::string>& state_names) {
    for (const auto& entry : states(true)) {
        const auto parts = split<std::vector<std::string>>(entry.first, ':');
        const bool matches = std::all_of(parts.begin(), parts.end(), [&](const std::string& part) {
            return std::find(state_names.begin(), state_names.end(), part) != state_names.end();
        });
        if (matches) {
            return entry.second;
        }
    }
    return nullptr;
}

bool VAttribute::has_states() const {
    // Same answer as !states(true).empty(), without building the maps.
    return has_own_states(this) || any_base_namesake(this, has_own_states);
}

// ---- signals ----

VConnectionID VAttribute::on_change(std::function<void()> slot) {
    return impl->change_connector.connect(std::move(slot));
}

VConnectionID VAttribute::on_link_change(std::function<void()> slot) {
    return impl->roles_record().link_change_connector.connect(std::move(slot));
}

void VAttribute::disconnect_change(const VConnectionID& id) {
    impl->change_connector.disconnect(id);
}

void VAttribute::disconnect_link_change(const VConnectionID& id) {
    if (impl->roles) {
        impl->roles->link_change_connector.disconnect(id);
    }
}

// ---- tree ----

std::string VAttribute::path() const {
    if (const auto* attribute = object_cast<VAttribute>(parent())) {
        return attribute->path() + "." + object_name();
    }
    if (const auto* style = object_cast<VStyle>(parent())) {
        return style->path() + "/" + object_name();
    }
    return object_name();
}

void VAttribute::clone_to(VObject* parent) {
    if (is_within(parent, this)) {
        return;
    }
    auto* clone = create_child<VAttribute>(parent, object_name());
    if (clone == nullptr) {
        return;
    }
    clone->impl->own_value = impl->own_value;
    const ObjectWatch watch;
    if (impl->link) {
        clone->create_link(impl->link_pointer());
    }
    if (!watch.alive(this) || !watch.alive(clone)) {
        return;
    }
    // The states as they are once the link's slots have run.
    const ObjectWatch states_watch;
    for (const auto& entry : states(false)) {
        if (states_watch.alive(entry.second)) {
            entry.second->clone_to(clone);
        }
        if (!states_watch.alive(this) || !states_watch.alive(clone)) {
            return;
        }
    }
}

}  // namespace Vantle
