// The object's private record, shared by the library's sources: every walk reads
// the kind and name of each object it passes, so their accessors are inline.
// Included by vinternal.h, whose declarations it completes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <Vantle/vconnector>
#include <Vantle/vobject>

namespace Vantle {

struct VANTLE_HIDDEN VObject::Impl {
    using Children = std::vector<std::unique_ptr<VObject>>;
    // What few objects have, made when first needed: most objects (attributes) have
    // neither children nor destroyed slots. Out of the record, which then fits the
    // allocator's blocks of 64 bytes.
    struct Extras {
        Children children;
        VConnector<> destroyed;
    };

    std::string object_name;
    std::unique_ptr<Extras> extras;
    VObject* parent = nullptr;
    ObjectKind kind = ObjectKind::object;
    // Set when the destruction begins: from then on the object is never taken as
    // a link target, style attribute, base, applied or active anything again.
    bool dying = false;
    // Whether a controller counts this object's destruction (see DestructionCount).
    bool counted = false;
    // What a style's index of its children rests on (ChildIndex): this object's
    // list has been handed out for changes in place; the parent holds this object
    // since add_child in a list not handed out since, so a rename can tell it; this
    // object has sat in a handed-out list, so its renames and its destruction count
    // as changes of such lists.
    bool children_handed_out = false;
    bool rename_tells_parent = false;
    bool in_handed_out_list = false;

    // A rename or the destruction of an object that has sat in a handed-out list.
    void count_if_handed_out() const;

    Extras& extra() {
        if (!extras) {
            extras = std::make_unique<Extras>();
        }
        return *extras;
    }
    Children& child_list() { return extra().children; }
    const Children& child_view() const {
        static const Children none;
        return extras ? extras->children : none;
    }

    // Fires `destroyed` while name, parent and children are still in place, drops
    // its slots, then destroys the children first to last; the name goes last.
    ~Impl() {
        if (!extras) {
            return;
        }
        try {
            extras->destroyed.execute();
        } catch (...) {
            // Slots are contained one by one; this only guards the pass itself.
        }
        extras->destroyed = VConnector<>();
        for (std::size_t i = 0; i < extras->children.size(); ++i) {
            extras->children[i].reset();
        }
    }
};

inline const std::string& Internal::name_of(const VObject* object) {
    return object->impl->object_name;
}

inline ObjectKind Internal::kind_of(const VObject* object) {
    return object->impl->kind;
}

inline bool Internal::is_dying(const VObject* object) {
    return object->impl->dying;
}

}  // namespace Vantle
