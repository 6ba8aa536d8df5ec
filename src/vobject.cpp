#include <Vantle/vobject>

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <utility>

#include "vinternal.h"
#include "vpool.h"

namespace Vantle {

namespace {

// Renames and destructions of objects that have sat in a handed-out list, in every
// thread: an index of such a list is used only while this count stays the same.
std::atomic<std::uint64_t> handed_out_change_count{0};

}  // namespace

struct VANTLE_HIDDEN VObject::Impl : Pooled {
    using Children = std::vector<std::unique_ptr<VObject>>;
    struct ChildList : Pooled {
        Children list;
    };

    std::string object_name;
    // Made with the first child: most objects (attributes) have none.
    std::unique_ptr<ChildList> children;
    VObject* parent = nullptr;
    VConnector<> destroyed;
    ObjectKind kind = ObjectKind::object;
    // What a style's index of its children rests on (ChildIndex): this object's
    // list has been handed out for changes in place; the parent holds this object
    // since add_child in a list not handed out since, so a rename can tell it; this
    // object has sat in a handed-out list, so its renames and its destruction count
    // as changes of such lists.
    bool children_handed_out = false;
    bool rename_tells_parent = false;
    bool in_handed_out_list = false;

    void count_if_handed_out() const {
        if (in_handed_out_list) {
            handed_out_change_count.fetch_add(1, std::memory_order_relaxed);
        }
    }

    Children& child_list() {
        if (!children) {
            children = std::make_unique<ChildList>();
        }
        return children->list;
    }
    const Children& child_view() const {
        static const Children none;
        return children ? children->list : none;
    }

    // Fires `destroyed` while name, parent and children are still in place, drops
    // its slots, then destroys the children first to last; the name goes last.
    ~Impl() {
        try {
            destroyed.execute();
        } catch (...) {
            // Slots are contained one by one; this only guards the pass itself.
        }
        destroyed = VConnector<>();
        if (children) {
            for (std::size_t i = 0; i < children->list.size(); ++i) {
                children->list[i].reset();
            }
        }
    }
};

namespace {

// What ObjectWatch needs: the number of destructions so far, the open watches,
// and while any is open and something was destroyed, when each object was. A
// later object at the address of a destroyed one is told apart by the time: it
// was listed after it. Trivially destructible, since objects may still be
// destroyed after a thread's own destructors ran (the controller at exit).
struct Graveyard {
    std::uint64_t destructions;
    int open_watches;
    std::unordered_map<const VObject*, std::uint64_t>* destroyed_at;
};

thread_local Graveyard graveyard{};

}  // namespace

ObjectWatch::ObjectWatch() : since(graveyard.destructions) {
    ++graveyard.open_watches;
}

ObjectWatch::~ObjectWatch() {
    if (--graveyard.open_watches == 0) {
        delete graveyard.destroyed_at;
        graveyard.destroyed_at = nullptr;
    }
}

bool ObjectWatch::alive(const VObject* object) const {
    if (graveyard.destructions == since) {
        return true;
    }
    const auto found = graveyard.destroyed_at->find(object);
    return found == graveyard.destroyed_at->end() || found->second <= since;
}

void ObjectWatch::note_destroyed(const VObject* object) {
    ++graveyard.destructions;
    if (graveyard.open_watches == 0) {
        return;
    }
    if (graveyard.destroyed_at == nullptr) {
        graveyard.destroyed_at = new std::unordered_map<const VObject*, std::uint64_t>();
    }
    (*graveyard.destroyed_at)[object] = graveyard.destructions;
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
            pending.emplace_back(child.get(), node_level + 1);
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

void* VObject::operator new(std::size_t size) {
    return RecordPool::allocate(size);
}

void VObject::operator delete(void* block, std::size_t size) noexcept {
    RecordPool::release(block, size);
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
    delete impl;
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
    if (!impl->children) {
        return;
    }
    auto& list = impl->children->list;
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

ObjectKind Internal::kind_of(const VObject* object) {
    return object->impl->kind;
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

}  // namespace Vantle
