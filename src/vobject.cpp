#include <Vantle/vobject>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "vinternal.h"

namespace Vantle {

namespace {

// Renames and destructions of objects that have sat in a handed-out list, in every
// thread: an index of such a list is used only while this count stays the same.
std::atomic<std::uint64_t> handed_out_change_count{0};

// Calls of host code and the edges of the outermost lookup scopes, in every thread.
// The depth is the process's, as the library is used from one thread at a time: a
// thread that a slot waits for runs inside the waiting thread's scopes, and its
// lookups trust nothing the host calls of that slot did not let go already.
std::atomic<std::uint64_t> host_call_count{0};
int lookup_scope_depth = 0;

}  // namespace

void VObject::Impl::count_if_handed_out() const {
    if (in_handed_out_list) {
        handed_out_change_count.fetch_add(1, std::memory_order_relaxed);
    }
}

namespace {

// The record behind ObjectWatch's slow path, for the whole process, so that a
// destruction on another thread (one a slot waits for) is seen like one on the
// watch's own: while any watch is open, when an address last saw a destruction
// begin. Alongside, the objects whose destruction a controller counts. Made on
// first use and never destroyed, since objects may still be destroyed after static
// destructors ran (the controller at exit).
struct Graveyard {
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

// Constant-initialised, like every other global of the library.
ObjectWatch::Counters ObjectWatch::counters;

void ObjectWatch::forget_destructions() {
    Graveyard& dead = graveyard();
    const std::lock_guard<std::mutex> lock(dead.mutex);
    // A watch opened meanwhile still needs the record.
    if (counters.open_watches.load(std::memory_order_relaxed) == 0) {
        std::unordered_map<const VObject*, std::uint64_t>().swap(dead.destroyed_at);
        counters.recorded.store(false, std::memory_order_relaxed);
    }
}

bool ObjectWatch::survived(const VObject* object) const {
    Graveyard& dead = graveyard();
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
    const std::uint64_t now = counters.destructions.fetch_add(1, std::memory_order_relaxed) + 1;
    const bool watched = counters.open_watches.load(std::memory_order_relaxed) != 0;
    const bool counted = Internal::is_counted(object);
    if (!watched && !counted) {
        return;
    }
    Graveyard& dead = graveyard();
    const std::lock_guard<std::mutex> lock(dead.mutex);
    if (watched) {
        dead.destroyed_at[object] = now;
        counters.recorded.store(true, std::memory_order_relaxed);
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
        set_object_name(other.impl->object_name);
    }
    return *this;
}

VObject::~VObject() {
    ObjectWatch::note_destroyed(this);
    impl->count_if_handed_out();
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
    Impl& record = *child->impl;
    record.parent = this;
    impl->child_list().push_back(std::move(child));
    // A list that has been handed out may hand the child on without this parent
    // knowing: its index is checked before each use instead.
    record.rename_tells_parent = !impl->children_handed_out;
    Internal::child_appended(this);
}

void VObject::remove_child(VObject* child) {
    if (!impl->extras) {
        return;
    }
    auto& list = impl->extras->children;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [child](const auto& entry) { return entry.get() == child; });
    if (found != list.end()) {
        Internal::child_leaving(this, static_cast<std::size_t>(found - list.begin()));
        (*found)->impl->rename_tells_parent = false;
        // Out of the list before it is destroyed, so that its slots find the list
        // whole and may change it.
        const std::unique_ptr<VObject> removed = std::move(*found);
        list.erase(found);
    }
}

std::vector<std::unique_ptr<VObject>>& VObject::children() {
    // The caller may change the list in place, also later through the reference it
    // keeps, and may hand the children on: from now on the parent's index checks
    // the list before each use, and renames no longer reach this object.
    Impl::Children& list = impl->child_list();
    if (!impl->children_handed_out) {
        impl->children_handed_out = true;
        for (const auto& child : list) {
            child->impl->rename_tells_parent = false;
        }
        Internal::children_handed_out(this);
    }
    return list;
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
    if (impl->object_name == name) {
        return;
    }
    const std::string old_name = std::exchange(impl->object_name, name);
    impl->count_if_handed_out();
    if (impl->rename_tells_parent) {
        Internal::child_renamed(impl->parent, this, old_name);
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

bool Internal::mark_dying(VObject* object) {
    const bool first = !object->impl->dying;
    object->impl->dying = true;
    return first;
}

void Internal::set_counted(VObject* object, bool counted) {
    object->impl->counted = counted;
}

bool Internal::is_counted(const VObject* object) {
    return object->impl->counted;
}

void Internal::set_kind(VObject* object, ObjectKind kind) {
    object->impl->kind = kind;
}

bool Internal::has_handed_out_children(const VObject* object) {
    return object->impl->children_handed_out;
}

void Internal::mark_in_handed_out_list(VObject* object) {
    object->impl->in_handed_out_list = true;
}

std::uint64_t Internal::handed_out_changes() {
    return handed_out_change_count.load(std::memory_order_relaxed);
}

void Internal::host_may_run() {
    host_call_count.fetch_add(1, std::memory_order_relaxed);
    InPlaceWalk::take_the_rest_everywhere();
}

namespace {

// The innermost walk in place.
InPlaceWalk* innermost_walk = nullptr;

}  // namespace

InPlaceWalk::InPlaceWalk(const Children& list) : list(list), below(innermost_walk) {
    innermost_walk = this;
}

InPlaceWalk::~InPlaceWalk() {
    // Walks end innermost first, also when a step throws.
    innermost_walk = below;
}

VObject* InPlaceWalk::next_of_the_rest() {
    while (position < rest.size()) {
        VObject* object = rest[position++];
        if (object != nullptr && watch().alive(object)) {
            return object;
        }
    }
    return nullptr;
}

void InPlaceWalk::take_the_rest_everywhere() {
    // Whatever thread runs host code now, the walks below it wait for it.
    for (InPlaceWalk* walk = innermost_walk; walk != nullptr; walk = walk->below) {
        if (walk->taken()) {
            continue;
        }
        // The watch first: what is listed now is reached before anything goes.
        walk->watch_since_taken.emplace();
        for (std::size_t i = walk->position; i < walk->list.size(); ++i) {
            walk->rest.push_back(walk->list[i].get());
        }
        walk->position = 0;
    }
}

std::uint64_t Internal::host_calls() {
    return host_call_count.load(std::memory_order_relaxed);
}

LookupScope::LookupScope() {
    if (lookup_scope_depth++ == 0) {
        Internal::host_may_run();  // what was trusted before the walk is not now
    }
}

LookupScope::~LookupScope() {
    if (--lookup_scope_depth == 0) {
        Internal::host_may_run();
    }
}

bool LookupScope::open() {
    return lookup_scope_depth != 0;
}

}  // namespace Vantle
