// Applying one style over another and taking it off, cloning, and inheriting
// from a base style.
#include <Vantle/vstyle>

#include "vstyle_impl.h"

namespace Vantle {

// ---- applying, cloning and inheriting ----

VStyle* VStyle::style() const {
    return impl->applied_style;
}

void VStyle::on_style_applied(std::function<void()> slot) {
    impl->style_applied.connect(std::move(slot));
}

void VStyle::apply_style(VStyle* style) {
    if (style == nullptr || Internal::is_dying(style) || Internal::is_dying(this)) {
        return;
    }
    // Slots of the attributes and child styles may destroy this style, the applied
    // one or any of their children: the walk goes on over what is left, and the
    // child styles are listed as they are once the attributes' slots have run.
    const ObjectWatch watch;
    impl->set_applied_style(this, style);
    if (!walk_listed_pairs(
            this,
            [&] {
                return namesakes(Internal::attribute_list(this), Internal::attribute_list(style));
            },
            [](VAttribute* own, VAttribute* theirs) { own->set_style_attribute(theirs); })) {
        return;
    }
    if (watch.alive(style) &&
        !walk_listed_pairs(
            this,
            [&] { return namesakes(Internal::child_list(this), Internal::child_list(style)); },
            [](VStyle* own, VStyle* theirs) { own->apply_style(theirs); })) {
        return;
    }
    impl->style_applied.execute();
}

void VStyle::clear_style() {
    const ObjectWatch watch;
    if (VStyle* applied = impl->applied_style) {
        // The test is by name against the applied style's lists, each taken when
        // its walk begins.
        const auto own_attributes = [&] {
            return firsts(
                namesakes(Internal::attribute_list(this), Internal::attribute_list(applied)));
        };
        const auto own_children = [&] {
            return firsts(namesakes(Internal::child_list(this), Internal::child_list(applied)));
        };
        if (!walk_listed(this, own_attributes,
                         [](VAttribute* own) { own->clear_style_attribute(); })) {
            return;
        }
        // An applied style that a slot destroyed took its overlays with it.
        if (watch.alive(applied) &&
            !walk_listed(this, own_children, [](VStyle* own) { own->clear_style(); })) {
            return;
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
    // The attributes first, then the child styles, each listed when its turn comes;
    // a slot may destroy either side, so both are checked after every copy.
    const auto clone_each = [this, copy](const auto& children) {
        const ObjectWatch watch;
        for (auto* child : children) {
            if (watch.alive(child)) {
                child->clone_to(copy);
            }
            if (!watch.alive(this) || !watch.alive(copy)) {
                return false;
            }
        }
        return true;
    };
    if (clone_each(find_children<VAttribute>(false))) {
        clone_each(find_children<VStyle>(false));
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
    // Listed once the base's slots have run.
    if (!walk_listed(
            this, [this] { return Internal::child_list(this); },
            [](VStyle* child) { child->finalize(); })) {
        return;
    }
    // A base that a slot destroyed has cleared the pointer.
    if (impl->base != nullptr) {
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
    // Both sides are listed before anything changes (the names are read now, before
    // any slot runs), so the copies appended below are not in the lists; the
    // owner's child styles count whatever their file.
    const auto attribute_pairs =
        with_namesakes(Internal::attribute_list(base), Internal::attribute_list(owner));
    const auto child_pairs = with_namesakes(
        Internal::child_list(base), by_name<VStyle>(owner, [](const VStyle*) { return true; }));
    // The attribute operations fire signals whose slots may destroy either side.
    const ObjectWatch watch;
    for (const auto& pair : attribute_pairs) {
        if (!watch.alive(owner) || !watch.alive(base)) {
            return;
        }
        VAttribute* base_attribute = pair.first;
        VAttribute* own_attribute = pair.second;
        if (!watch.alive(base_attribute)) {
            continue;
        }
        if (own_attribute == nullptr) {
            clone_within_bound(base_attribute, owner);
            continue;
        }
        if (!watch.alive(own_attribute)) {
            continue;
        }
        if (own_attribute->link() == nullptr && own_attribute->type_index() == 0) {
            if (base_attribute->link() != nullptr) {
                own_attribute->create_link(base_attribute->link());
            } else {
                own_attribute->set_value(base_attribute->value());
            }
            if (!watch.alive(own_attribute) || !watch.alive(base_attribute)) {
                continue;
            }
        }
        // Listed once the slots above have run.
        const ObjectWatch states_watch;
        for (const auto& state : base_attribute->states(true)) {
            if (!states_watch.alive(own_attribute) || !states_watch.alive(base_attribute)) {
                break;
            }
            if (states_watch.alive(state.second) &&
                own_attribute->states(true).count(state.first) == 0) {
                clone_within_bound(state.second, own_attribute);
            }
        }
    }
    if (!watch.alive(owner) || !watch.alive(base)) {
        return;
    }
    for (const auto& pair : child_pairs) {
        if (!watch.alive(owner) || !watch.alive(base)) {
            return;
        }
        if (!watch.alive(pair.first)) {
            continue;
        }
        if (pair.second == nullptr) {
            clone_within_bound(pair.first, owner);
        } else if (watch.alive(pair.second)) {
            pair.second->impl->merge_base(pair.first, pair.second);
        }
    }
}

}  // namespace Vantle
