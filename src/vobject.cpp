#include <Vantle/vobject>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "vinternal.h"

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

namespace {

// What ObjectWatch needs, for the whole process, so that a destruction on another
// thread (one a slot waits for) is seen like one on the watch's own: the number of
// destructions so far, the number of open watches, and while any is open, when an
// address last saw a destruction begin. Alongside, the objects whose destruction a
// controller counts. Made on first use and never destroyed, since objects may still
// be destroyed after static destructors ran (the controller at exit).
struct Graveyard {
    std::atomic<std::uint64_t> destructions{0};
    std::atomic<int> open_watches{0};
    std::atomic<bool> recorded{false};
    std::mutex mutex;
    // Guarded by the mutex.
    std::unordered_map<const VObject*, std::uint64_t> destroyed_at;
    std::unordered_map<VObject*, int*> counters;
};

Graveyard& graveyard() {
    static Graveyard* const instance = new Graveyard;
    return *instance;
}

}  // namespace

ObjectWatch::ObjectWatch() {
    Graveyard& dead = graveyard();
    dead.open_watches.fetch_add(1, std::memory_order_relaxed);
    since = dead.destructions.load(std::memory_order_relaxed);
}

ObjectWatch::~ObjectWatch() {
    Graveyard& dead = graveyard();
    if (dead.open_watches.fetch_sub(1, std::memory_order_relaxed) != 1 ||
        !dead.recorded.load(std::memory_order_relaxed)) {
        return;
    }
    const std::lock_guard<std::mutex> lock(dead.mutex);
    // A watch opened meanwhile still needs the record.
    if (dead.open_watches.load(std::memory_order_relaxed) == 0) {
        std::unordered_map<const VObject*, std::uint64_t>().swap(dead.destroyed_at);
        dead.recorded.store(false, std::memory_order_relaxed);
    }
}

bool ObjectWatch::alive(const VObject* object) const {
    Graveyard& dead = graveyard();
    // The fast path: nothing at all was destroyed since the watch began.
    if (dead.destructions.load(std::memory_order_relaxed) == since) {
        return true;
    }
    const std::lock_guard<std::mutex> lock(dead.mutex);
    const auto found = dead.destroyed_at.find(object);
    // An address whose last destruction began before the watch holds a later object,
    // reached only after the watch began.
    return found == dead.destroyed_at.end() || found->second <= since;
}

void ObjectWatch::note_destroyed(VObject* object) {
    if (!Internal::mark_dying(object)) {
        return;  // the most derived destructor noted it already
    }
    Graveyard& dead = graveyard();
    const std::uint64_t now = dead.destructions.fetch_add(1, std::memory_order_relaxed) + 1;
    const bool watched = dead.open_watches.load(std::memory_order_relaxed) != 0;
    const bool counted = Internal::is_counted(object);
    if (!watched && !counted) {
        return;
    }
    const std::lock_guard<std::mutex> lock(dead.mutex);
    if (watched) {
        dead.destroyed_at[object] = now;
        dead.recorded.store(true, std::memory_order_relaxed);
    }
    if (counted) {
        const auto found = dead.counters.find(object);
        if (found != dead.counters.end()) {
            ++*found->second;
        }
    }
}

void DestructionCount::count(VObject* object, int* counter) {
    Graveyard& dead = graveyard();
    const std::lock_guard<std::mutex> lock(dead.mutex);
    dead.counters[object] = counter;
    Internal::set_counted(object, true);
}

void DestructionCount::forget(const int* counter) {
    Graveyard& dead = graveyard();
    const std::lock_guard<std::mutex> lock(dead.mutex);
    for (auto it = dead.counters.begin(); it != dead.counters.end();) {
        if (it->second != counter) {
            ++it;
            continue;
        }
        // The object lives on (a host moved it elsewhere): another controller may
        // count it once it finds it in its map.
        Internal::set_counted(it->first, false);
        it = dead.counters.erase(it);
    }
}

void DestructionCount::ended(VObject* object) {
    Graveyard& dead = graveyard();
    const std::lock_guard<std::mutex> lock(dead.mutex);
    const auto found = dead.counters.find(object);
    if (found != dead.counters.end()) {
        --*found->second;
        dead.counters.erase(found);
    }
}

bool has_tree_room(const VObject* parent, const VObject* subtree) {
    int level = 1;  // of the subtree's top, below the parent
    for (const VObject* above = parent; above->parent() != nullptr; above = above->parent()) {
        ++level;
    }
    // The deepest level of the subtree, walked from a stack rather than by recursion.
    std::vector<std::pair<const VObject*, int>> pending{{subtree, level}};
    while (!pending.empty()) {
        const auto [node, node_level] = pending.back();
        pending.pop_back();
        if (node_level > ReaderScope::max_depth) {
            return false;
        }
        for (const auto& child : node->children()) {
            if (child) {
                pending.emplace_back(child.get(), node_level + 1);
            }
        }
    }
    return true;
}

void DestroyedConnection::connect(VObject* watched, std::function<void()> slot) {
    disconnect();
    object = watched;
    // The handle lets go first: the slot may destroy the handle.
    id = watched->on_destroyed([this, slot = std::move(slot)]() {
        object = nullptr;
        slot();
    });
}

void DestroyedConnection::disconnect() {
    if (object != nullptr) {
        object->disconnect_destroyed(id);
        object = nullptr;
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
    const bool counted = impl->counted;
    delete impl;
    if (counted) {
        DestructionCount::ended(this);
    }
}

void VObject::add_child(std::unique_ptr<VObject> child) {
    if (!child) {
        return;
    }
    child->impl->parent = this;
    impl->child_list().push_back(std::move(child));
    Internal::forget_child_names(this);
}

void VObject::remove_child(VObject* child) {
    if (!impl->extras) {
        return;
    }
    auto& list = impl->extras->children;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [child](const auto& entry) { return entry.get() == child; });
    if (found != list.end()) {
        // Out of the list before it is destroyed, so that its slots find the list
        // whole and may change it.
        const std::unique_ptr<VObject> removed = std::move(*found);
        list.erase(found);
        Internal::forget_child_names(this);
    }
}

std::vector<std::unique_ptr<VObject>>& VObject::children() {
    // The caller may change the list in place.
    Internal::forget_child_names(this);
    return impl->child_list();
}

const std::vector<std::unique_ptr<VObject>>& VObject::children() const {
    return impl->child_view();
}

VObject* VObject::parent() const {
    return impl->parent;
}

std::string VObject::object_name() const {
    return impl->object_name;
}

void VObject::set_object_name(const std::string& name) {
    impl->object_name = name;
    if (impl->parent != nullptr) {
        Internal::forget_child_names(impl->parent);
    }
}

VConnectionID VObject::on_destroyed(std::function<void()> slot) {
    // The signal only fires inside a destructor: each slot is contained, so one that
    // throws neither escapes the destructor nor keeps the later slots from running.
    return impl->extra().destroyed.connect([slot = std::move(slot)]() {
        try {
            slot();
        } catch (...) {
        }
    });
}

void VObject::disconnect_destroyed(const VConnectionID& id) {
    if (impl->extras) {
        impl->extras->destroyed.disconnect(id);
    }
}

const std::string& Internal::name_of(const VObject* object) {
    return object->impl->object_name;
}

bool Internal::mark_dying(VObject* object) {
    const bool first = !object->impl->dying;
    object->impl->dying = true;
    return first;
}

bool Internal::is_dying(const VObject* object) {
    return object->impl->dying;
}

void Internal::set_counted(VObject* object, bool counted) {
    object->impl->counted = counted;
}

bool Internal::is_counted(const VObject* object) {
    return object->impl->counted;
}

ObjectKind Internal::kind_of(const VObject* object) {
    return object->impl->kind;
}

void Internal::set_kind(VObject* object, ObjectKind kind) {
    object->impl->kind = kind;
}

}  // namespace Vantle
