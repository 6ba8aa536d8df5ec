// The attribute's private record, shared by the sources of the attribute: the
// class, its link operations and its JSON reader and writer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <Vantle/vattribute>

#include "vinternal.h"

namespace Vantle {

struct VANTLE_HIDDEN VAttribute::Impl {
    VAttribute* attribute;
    VConnectionID style_change_connection;
    VAttribute* style_attribute = nullptr;
    std::unique_ptr<VLink> link;
    VAttributeValue own_value;
    VConnector<> change_connector;
    VConnector<> link_change_connector;

    // The dependents, in registration order, as a list threaded through their
    // records: an attribute stands in at most one list (its link target's), so
    // registering and leaving cost the same however many dependents there are.
    VAttribute* first_dependent = nullptr;
    VAttribute* last_dependent = nullptr;
    VAttribute* registered_with = nullptr;
    VAttribute* previous_dependent = nullptr;
    VAttribute* next_dependent = nullptr;

    // The attributes that hold this one as their style attribute, so they can
    // forget it when it is destroyed.
    std::vector<VAttribute*> style_holders;

    explicit Impl(VAttribute* owner) : attribute(owner) {}
    Impl(VAttribute* owner, VAttributeValue value)
        : attribute(owner), own_value(std::move(value)) {}
    Impl(VAttribute* owner, const nlohmann::json& definition);

    void init_value(const nlohmann::json& value);
    // Stores the value and fires the change signal, unless an unlinked attribute
    // already holds it.
    void store(const VAttributeValue& value);
    void take_link_paths(const std::string& absolute_link_path,
                         const std::string& relative_link_path);
    void read_written(const nlohmann::json& written);
    // Installs the attribute's link; the link knows its owner so that it keeps the
    // owner's registration with a target in step, however it is retargeted.
    void take_link(std::unique_ptr<VLink> new_link);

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

// A link with the paths of `link` and no target: what a copy may take without
// pointing at anything that could go away.
std::unique_ptr<VLink> unresolved_copy(const VLink& link);

}  // namespace Vantle
