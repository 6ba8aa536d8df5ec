// The attribute's private record, shared by the sources of the attribute: the
// class, its link operations and its JSON reader and writer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <Vantle/vattribute>

#include "vinternal.h"

namespace Vantle {

struct VANTLE_HIDDEN VAttribute::Impl {
    // What an attribute holds only in some roles, made when first needed: most
    // attributes are neither a link target nor styled, and have no link-change slot.
    struct Roles {
        // As a link target: the head and tail of the list of its dependents.
        VAttribute* first_dependent = nullptr;
        VAttribute* last_dependent = nullptr;
        // While styles are applied: the attribute whose style answers for it, the
        // relay's connection on that one, and the attributes that hold this one as
        // theirs (so they can forget it when it is destroyed).
        VAttribute* style_attribute = nullptr;
        VConnectionID style_change_connection;
        std::vector<VAttribute*> style_holders;
        // The link-change signal, once a slot is connected: out of the record, which
        // then fits the allocator's blocks of 112 bytes.
        VConnector<> link_change_connector;
    };

    // What a theme switch reads of every attribute comes first: 64 bytes, so that
    // it touches as few cache lines as the record's place allows.
    VAttribute* attribute;
    // Held in the record itself: a link is owned by exactly one attribute.
    std::optional<VLink> link;
    // The dependents, in registration order, as a list threaded through their
    // records: an attribute stands in at most one list (its link target's), so
    // registering and leaving cost the same however many dependents there are.
    VAttribute* registered_with = nullptr;
    VAttribute* previous_dependent = nullptr;
    VAttribute* next_dependent = nullptr;
    VConnector<> change_connector;
    std::unique_ptr<Roles> roles;

    VAttributeValue own_value;

    explicit Impl(VAttribute* owner) : attribute(owner) {}
    Impl(VAttribute* owner, const VAttributeValue& value) : attribute(owner), own_value(value) {}
    Impl(VAttribute* owner, double number) : attribute(owner), own_value(number) {}
    Impl(VAttribute* owner, std::string text) : attribute(owner), own_value(std::move(text)) {}
    Impl(VAttribute* owner, const nlohmann::json& definition);

    void init_value(const nlohmann::json& value);
    // Stores the value and fires the change signal, unless an unlinked attribute
    // already holds it.
    void store(const VAttributeValue& value);
    void take_link_paths(const std::string& absolute_link_path,
                         const std::string& relative_link_path);
    void read_written(const nlohmann::json& written);
    // Installs the attribute's link, built from the arguments; the link knows its
    // owner so that it keeps the owner's registration with a target in step,
    // however it is retargeted.
    template <class... Args>
    void take_link(Args&&... args) {
        link.emplace(std::forward<Args>(args)...);
        Internal::set_link_owner(&*link, attribute);
        sync_registration();
    }
    // A link with the paths of `from` and no target: what a copy may take without
    // pointing at anything that could go away.
    void take_unresolved_copy(const VLink& from) { take_link(from.path(), from.relative_path()); }
    VLink* link_pointer() { return link ? &*link : nullptr; }
    // The attribute the link resolves to, or null.
    VAttribute* link_target() const { return link ? link->attribute() : nullptr; }
    Roles& roles_record();
    // Fires the link-change signal.
    void link_changed() {
        if (roles) {
            roles->link_change_connector.execute();
        }
    }
    VAttribute* style_attribute() const { return roles ? roles->style_attribute : nullptr; }
    VAttribute* first_dependent() const { return roles ? roles->first_dependent : nullptr; }

    void create_link(VAttribute* target);
    void create_link(VLink* link);
    void break_link(bool notify);
    std::vector<VAttribute*> dependent_attributes(bool recursive) const;
    std::vector<VAttribute*> direct_dependents() const;
    void update_link_dependencies();
    void resolve_links();

    void register_with(VAttribute* target);
    void unregister();
    // Makes the registration with a link target match the link.
    void sync_registration();
    void forget_style_attribute();
};

}  // namespace Vantle
