#include <Vantle/vobject>

#include <algorithm>
#include <unordered_map>

#include "vinternal.h"

namespace Vantle {

struct VANTLE_HIDDEN VObject::Impl {
    std::string object_name;
    std::vector<std::unique_ptr<VObject>> children;
    VObject* parent = nullptr;
    VConnector<> destroyed;

    // Fires `destroyed` while name, parent and children are still in place, drops
    // its slots, then destroys the children first to last; the name goes last.
    ~Impl() {
        try {
            destroyed.execute();
        } catch (...) {
            // Slots are contained one by one; this only guards the pass itself.
        }
        destroyed = VConnector<>();
        for (std::size_t i = 0; i < children.size(); ++i) {
            children[i].reset();
        }
    }
};

namespace {

// What ObjectWatch needs: the number of destructions so far, the open watches,
// and while any is open, when each object was destroyed. A later object at the
// address of a destroyed one is told apart by the time: it was listed after it.
struct Graveyard {
    std::uint64_t destructions = 0;
    int open_watches = 0;
    std::unordered_map<const VObject*, std::uint64_t> destroyed_at;
};

Graveyard& graveyard() {
    static thread_local Graveyard instance;
    return instance;
}

}  // namespace

ObjectWatch::ObjectWatch() : since(graveyard().destructions) {
    ++graveyard().open_watches;
}

ObjectWatch::~ObjectWatch() {
    Graveyard& g = graveyard();
    if (--g.open_watches == 0) {
        g.destroyed_at.clear();
    }
}

bool ObjectWatch::alive(const VObject* object) const {
    const Graveyard& g = graveyard();
    if (g.destructions == since) {
        return true;
    }
    const auto found = g.destroyed_at.find(object);
    return found == g.destroyed_at.end() || found->second <= since;
}

void ObjectWatch::note_destroyed(const VObject* object) {
    Graveyard& g = graveyard();
    ++g.destructions;
    if (g.open_watches > 0) {
        g.destroyed_at[object] = g.destructions;
    }
}

VObject::VObject() : impl(new Impl) {}

// A copy takes the name only: children cannot be shared, and the copy is not in
// the source's parent.
VObject::VObject(const VObject& other) : impl(new Impl) {
    impl->object_name = other.impl->object_name;
}

VObject& VObject::operator=(const VObject& other) {
    if (this != &other) {
        impl->object_name = other.impl->object_name;
    }
    return *this;
}

VObject::~VObject() {
    ObjectWatch::note_destroyed(this);
    try {
        log("~VObject(): Name: " + impl->object_name);
    } catch (...) {
        // A failing log sink must not stop the destruction.
    }
    delete impl;
}

void VObject::add_child(std::unique_ptr<VObject> child) {
    if (!child) {
        return;
    }
    child->impl->parent = this;
    impl->children.push_back(std::move(child));
}

void VObject::remove_child(VObject* child) {
    auto& list = impl->children;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [child](const auto& entry) { return entry.get() == child; });
    if (found != list.end()) {
        list.erase(found);
    }
}

std::vector<std::unique_ptr<VObject>>& VObject::children() {
    return impl->children;
}

const std::vector<std::unique_ptr<VObject>>& VObject::children() const {
    return impl->children;
}

VObject* VObject::parent() const {
    return impl->parent;
}

std::string VObject::object_name() const {
    return impl->object_name;
}

void VObject::set_object_name(const std::string& name) {
    impl->object_name = name;
}

VConnectionID VObject::on_destroyed(std::function<void()> slot) {
    // The signal only fires inside a destructor: each slot is contained, so one that
    // throws neither escapes the destructor nor keeps the later slots from running.
    return impl->destroyed.connect([slot = std::move(slot)]() {
        try {
            slot();
        } catch (...) {
        }
    });
}

void VObject::disconnect_destroyed(const VConnectionID& id) {
    impl->destroyed.disconnect(id);
}

const std::string& Internal::name_of(const VObject* object) {
    return object->impl->object_name;
}

}  // namespace Vantle
