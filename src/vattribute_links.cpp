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

VAttribute* Internal::first_dependent(const VAttribute* target) {
    return target->impl->first_dependent();
}

VAttribute* Internal::next_dependent(const VAttribute* dependent) {
    return dependent->impl->next_dependent;
}

const std::vector<VAttribute*>& Internal::style_holders(const VAttribute* attribute) {
    static const std::vector<VAttribute*> none;
    return attribute->impl->roles ? attribute->impl->roles->style_holders : none;
}

namespace {

// Whether a new edge (a link target or a style attribute) would close a ring,
// that is whether its end leads to its start, searched from both at once:
// forward from the end along style attributes and link targets, looking for the
// start, and backward from the start along the attributes that link to it or
// hold it as their style attribute, looking for the end. The sides take turns
// edge by edge, so the search stops when the smaller one runs out: links made in
// any order cost about n log n steps in all, where a walk to the end of the
// chain each time would cost n squared.
class RingSearch {
public:
    RingSearch(const VAttribute* from, const VAttribute* to)
        : forward(from, to), backward(to, from) {}

    bool closes_ring() {
        while (!found) {
            const bool went_on = forward.steps <= backward.steps ? step_forward() : step_backward();
            if (!went_on) {
                return false;
            }
        }
        return true;
    }

private:
    // What one side looks for, what it has yet to go on from, and once it has come
    // to a fork, what it reached since: no ring means no attribute is reached
    // twice along one path, but two paths of a fork may meet again.
    struct Side {
        Side(const VAttribute* start, const VAttribute* sought) : sought(sought), pending{start} {}
        const VAttribute* sought;
        std::vector<const VAttribute*> pending;
        bool forked = false;
        std::unordered_set<const VAttribute*> reached;
        std::size_t steps = 0;
    };

    bool step_forward() {
        if (forward.pending.empty()) {
            return false;
        }
        const VAttribute* current = forward.pending.back();
        forward.pending.pop_back();
        ++forward.steps;
        const VAttribute* styled = current->style_attribute();
        const VAttribute* target =
            current->link() != nullptr ? current->link()->attribute() : nullptr;
        forward.forked = forward.forked || (styled != nullptr && target != nullptr);
        for (const VAttribute* next : {styled, target}) {
            if (next != nullptr) {
                arrive(forward, next);
            }
        }
        return true;
    }

    // One edge into the attribute being taken: an attribute may have any number
    // of them, so they are taken one at a time like the other side's.
    bool step_backward() {
        while (next_dependent == nullptr && next_holder == holders_count) {
            if (backward.pending.empty()) {
                return false;
            }
            const VAttribute* expanding = backward.pending.back();
            backward.pending.pop_back();
            next_dependent = Internal::first_dependent(expanding);
            holders = &Internal::style_holders(expanding);
            next_holder = 0;
            holders_count = holders->size();
            const bool several =
                holders_count + (next_dependent != nullptr ? 1 : 0) > 1 ||
                (next_dependent != nullptr && Internal::next_dependent(next_dependent) != nullptr);
            backward.forked = backward.forked || several;
        }
        ++backward.steps;
        if (next_dependent != nullptr) {
            const VAttribute* dependent = next_dependent;
            next_dependent = Internal::next_dependent(dependent);
            arrive(backward, dependent);
        } else {
            arrive(backward, (*holders)[next_holder++]);
        }
        return true;
    }

    void arrive(Side& side, const VAttribute* attribute) {
        if (attribute == side.sought) {
            found = true;
        } else if (!side.forked || side.reached.insert(attribute).second) {
            side.pending.push_back(attribute);
        }
    }

    Side forward;
    Side backward;
    // Where the backward side is in the edges into the attribute it takes.
    const VAttribute* next_dependent = nullptr;
    const std::vector<VAttribute*>* holders = nullptr;
    std::size_t next_holder = 0;
    std::size_t holders_count = 0;
    bool found = false;
};

bool goes_on(const VAttribute* attribute) {
    return attribute->style_attribute() != nullptr ||
           (attribute->link() != nullptr && attribute->link()->attribute() != nullptr);
}

bool is_followed(const VAttribute* attribute) {
    return Internal::first_dependent(attribute) != nullptr ||
           !Internal::style_holders(attribute).empty();
}

}  // namespace

bool leads_to(VAttribute* from, const VAttribute* to) {
    if (from == to) {
        return true;
    }
    // Nothing goes on from one end, or nothing comes to the other: the usual case
    // of a link made or resolved, answered without a search.
    if (!goes_on(from) || !is_followed(to)) {
        return false;
    }
    return RingSearch(from, to).closes_ring();
}

bool may_follow(const VAttribute* follower, VAttribute* target) {
    return !Internal::is_dying(follower) && !Internal::is_dying(target) &&
           !leads_to(target, follower);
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
    if (target == nullptr || !may_follow(self, target)) {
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
    if (target != nullptr && (!watch.alive(target) || !may_follow(self, target))) {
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
    if (!static_cast<const VObject*>(self)->children().empty() &&
        !walk_in_name_order<VAttribute>(
            self, [](const VAttribute*) { return true; },
            [](VAttribute* state) { state->resolve_links(); })) {
        return;
    }
    change_connector.execute();
}

}  // namespace Vantle
