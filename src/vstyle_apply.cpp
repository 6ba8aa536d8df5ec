// Applying one style over another and taking it off, cloning, and inheriting
// from a base style.
#include <Vantle/vstyle>

#include <map>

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
    if (style == nullptr) {
        return;
    }
    // Slots of the attributes and child styles may destroy this style, the applied
    // one or any of their children: the walk goes on over what is left.
    const ObjectWatch watch;
    impl->set_applied_style(this, style);
    const auto style_attributes = style->attributes(-1);
    if (!style_attributes.empty() &&
        !walk_survivors(watch, this, attributes(-1), [&](const auto& entry) {
            const auto found = style_attributes.find(entry.first);
            if (found != style_attributes.end() && watch.alive(found->second)) {
                entry.second->set_style_attribute(found->second);
            }
        })) {
        return;
    }
    if (watch.alive(style)) {
        const auto style_children = style->children();
        if (!style_children.empty() &&
            !walk_survivors(watch, this, children(), [&](const auto& entry) {
                const auto found = style_children.find(entry.first);
                if (found != style_children.end() && watch.alive(found->second)) {
                    entry.second->apply_style(found->second);
                }
            })) {
            return;
        }
    }
    impl->style_applied.execute();
}

void VStyle::clear_style() {
    const ObjectWatch watch;
    if (VStyle* applied = impl->applied_style) {
        const auto applied_attributes = applied->attributes(-1);
        if (!applied_attributes.empty() &&
            !walk_survivors(watch, this, attributes(-1), [&](const auto& entry) {
                if (applied_attributes.count(entry.first) != 0) {
                    entry.second->clear_style_attribute();
                }
            })) {
            return;
        }
        // An applied style that a slot destroyed took its overlays with it.
        if (watch.alive(applied)) {
            const auto applied_children = applied->children();
            if (!applied_children.empty() &&
                !walk_survivors(watch, this, children(), [&](const auto& entry) {
                    if (applied_children.count(entry.first) != 0) {
                        entry.second->clear_style();
                    }
                })) {
                return;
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
    if (!walk_survivors(watch, this, children(),
                        [](const auto& entry) { entry.second->finalize(); })) {
        return;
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

}  // namespace Vantle
