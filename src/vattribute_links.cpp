// The attribute's links: its registration with a link target, the ring check, and
// making, breaking and resolving links.
#include <Vantle/vattribute>

#include <algorithm>
#include <unordered_set>

#include <Vantle/vstyle>

#include "vattribute_impl.h"

namespace Vantle {

// ---- dependents bookkeeping ----

void VAttribute::Impl::register_with(VAttribute* target) {
    unregister();
    Roles* list = &target->impl->roles_record();
    registered_with = target;
    previous_dependent = list->last_dependent;
    next_dependent = nullptr;
    if (list->last_dependent != nullptr) {
        list->last_dependent->impl->next_dependent = attribute;
    } else {
        list->first_dependent = attribute;
    }
    list->last_dependent = attribute;
}

void VAttribute::Impl::unregister() {
    if (registered_with == nullptr) {
        return;
    }
    Roles* list = registered_with->impl->roles.get();
    if (previous_dependent != nullptr) {
        previous_dependent->impl->next_dependent = next_dependent;
    } else {
        list->first_dependent = next_dependent;
    }
    if (next_dependent != nullptr) {
        next_dependent->impl->previous_dependent = previous_dependent;
    } else {
        list->last_dependent = previous_dependent;
    }
    registered_with = nullptr;
    previous_dependent = nullptr;
    next_dependent = nullptr;
}

void VAttribute::Impl::sync_registration() {
    VAttribute* target = link_target();
    if (registered_with == target) {
        return;
    }
    if (target != nullptr) {
        register_with(target);
    } else {
        unregister();
    }
}

void Internal::sync_link_registration(VAttribute* attribute) {
    attribute->impl->sync_registration();
}

namespace {

// The next attribute a read goes on to, when there is only one: a chain of style
// attributes or of resolved links, the usual shapes, is walked without allocating.
bool single_step(VAttribute*& current) {
    VAttribute* styled = current->style_attribute();
    VAttribute* target = current->link() != nullptr ? current->link()->attribute() : nullptr;
    if (styled != nullptr && target != nullptr) {
        return false;
    }
    current = styled != nullptr ? styled : target;
    return true;
}

}  // namespace

bool leads_to(VAttribute* from, const VAttribute* to) {
    // Every operation that adds an edge refuses one that would close a ring, so a
    // plain chain ends, however long it is.
    VAttribute* current = from;
    while (current != nullptr && current != to) {
        if (!single_step(current)) {
            break;
        }
    }
    if (current == nullptr || current == to) {
        return current == to;
    }
    // A branch: style attributes and link targets form a graph of at most two edges
    // per attribute; visiting each attribute once keeps shared tails from being
    // walked again and again.
    std::vector<VAttribute*> pending{current};
    std::unordered_set<const VAttribute*> visited;
    while (!pending.empty()) {
        current = pending.back();
        pending.pop_back();
        if (current == to) {
            return true;
        }
        if (!visited.insert(current).second) {
            continue;
        }
        if (VAttribute* styled = current->style_attribute()) {
            pending.push_back(styled);
        }
        if (current->link() != nullptr && current->link()->attribute() != nullptr) {
            pending.push_back(current->link()->attribute());
        }
    }
    return false;
}

// ---- links ----

VLink* VAttribute::link() const {
    return impl->link_pointer();
}

void VAttribute::create_link(VAttribute* target) {
    impl->create_link(target);
}

void VAttribute::create_link(VLink* link) {
    impl->create_link(link);
}

void VAttribute::break_link(bool notify) {
    impl->break_link(notify);
}

std::vector<VAttribute*> VAttribute::dependent_attributes(bool recursive) const {
    return impl->dependent_attributes(recursive);
}

void VAttribute::update_link_dependencies() {
    impl->update_link_dependencies();
}

void VAttribute::resolve_links() {
    impl->resolve_links();
}

void VAttribute::Impl::create_link(VAttribute* target) {
    VAttribute* const self = attribute;
    // A dying attribute is never linked, nor linked to: its dependents would keep it.
    if (target == nullptr || Internal::is_dying(self) || Internal::is_dying(target) ||
        leads_to(target, self)) {
        return;
    }
    const ObjectWatch watch;
    own_value = VAttributeValue();
    break_link(false);
    // A slot of the broken link may have destroyed either end, or linked the
    // target back to this attribute.
    if (!watch.alive(self) || !watch.alive(target) || leads_to(target, self)) {
        return;
    }
    // Registered with the target at once, so that a slot below destroying the
    // target lets this attribute go like any other dependent.
    take_link(target);
    update_link_dependencies();
    if (!watch.alive(self)) {
        return;
    }
    change_connector.execute();
    if (watch.alive(target)) {
        target->update_link_dependencies();
    }
}

void VAttribute::Impl::create_link(VLink* given) {
    VAttribute* const self = attribute;
    if (given == nullptr || Internal::is_dying(self)) {
        return;
    }
    // Copied first, so that even the attribute's own link survives break_link.
    VLink copy(*given);
    VAttribute* target = copy.attribute();
    const ObjectWatch watch;
    own_value = VAttributeValue();
    break_link(false);
    if (!watch.alive(self)) {
        return;
    }
    if (target != nullptr &&
        (!watch.alive(target) || Internal::is_dying(target) || leads_to(target, self))) {
        // A target that is going or gone, or that would close a ring: only the paths.
        take_unresolved_copy(copy);
        target = nullptr;
    } else {
        take_link(copy);
    }
    if (target != nullptr) {
        target->update_link_dependencies();
        if (!watch.alive(self)) {
            return;
        }
    }
    update_link_dependencies();
    if (watch.alive(self)) {
        change_connector.execute();
    }
}

void VAttribute::Impl::break_link(bool notify) {
    VAttribute* target = link_target();
    if (target == nullptr) {
        return;
    }
    VAttribute* const self = attribute;
    own_value = target->value();
    unregister();
    link.reset();
    if (!notify) {
        link_changed();
        return;
    }
    const ObjectWatch watch;
    link_changed();
    if (watch.alive(self)) {
        change_connector.execute();
    }
}

std::vector<VAttribute*> VAttribute::Impl::dependent_attributes(bool recursive) const {
    std::vector<VAttribute*> result = direct_dependents();
    if (!recursive) {
        return result;
    }
    // The direct dependents, then the whole list of each of them in turn: worked
    // from a stack, so a long chain of dependents needs no deep recursion.
    std::vector<VAttribute*> pending(result.rbegin(), result.rend());
    while (!pending.empty()) {
        const VAttribute* next = pending.back();
        pending.pop_back();
        const auto attrs = next->impl->direct_dependents();
        result.insert(result.end(), attrs.begin(), attrs.end());
        pending.insert(pending.end(), attrs.rbegin(), attrs.rend());
    }
    return result;
}

std::vector<VAttribute*> VAttribute::Impl::direct_dependents() const {
    std::vector<VAttribute*> result;
    for (VAttribute* dependent = first_dependent(); dependent != nullptr;
         dependent = dependent->impl->next_dependent) {
        result.push_back(dependent);
    }
    return result;
}

void VAttribute::Impl::update_link_dependencies() {
    VAttribute* const self = attribute;
    const ObjectWatch watch;
    link_changed();
    if (!watch.alive(self)) {
        return;
    }
    // The dependents as they are once this attribute's slots have run.
    const ObjectWatch dependents_watch;
    for (VAttribute* dependent : dependent_attributes(true)) {
        if (dependents_watch.alive(dependent)) {
            dependent->impl->update_link_dependencies();
        }
    }
}

void VAttribute::Impl::resolve_links() {
    VAttribute* const self = attribute;
    if (link) {
        // Resolving the attribute's own link also moves its registration from an
        // earlier target to the new one.
        link->resolve(self);
    }
    if (!static_cast<const VObject*>(self)->children().empty()) {
        const ObjectWatch watch;
        if (!walk_survivors(watch, self, Internal::state_list(self),
                            [](VAttribute* state) { state->resolve_links(); })) {
            return;
        }
    }
    change_connector.execute();
}

}  // namespace Vantle
