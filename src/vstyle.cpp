// Styles: construction and copies, navigation, bases, metadata, the attribute
// queries and the walk that resolves links.
#include <Vantle/vstyle>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>
#include <random>

#include <Vantle/vhelpers>

#include "vstyle_impl.h"

namespace Vantle {

// ---- construction ----

VStyle::Impl::Impl(const Impl& other)
    : base_file(other.base_file),
      base_name(other.base_name),
      publisher(other.publisher),
      file_path(other.file_path),
      extensions(other.extensions) {}

VStyle::VStyle() : impl(new Impl) {
    Internal::set_kind(this, ObjectKind::style);
}

VStyle::VStyle(const std::string& name) : impl(new Impl) {
    Internal::set_kind(this, ObjectKind::style);
    set_object_name(name);
}

// A copy has a record of its own with the same values; the base and the applied
// style are shared as pointers, and the copy's slots start empty.
VStyle::VStyle(const VStyle& other)
    : VObject(other), impl(new Impl(*other.impl)), finalized(other.finalized) {
    Internal::set_kind(this, ObjectKind::style);
    // Registers the copy in the base's and the applied style's holder lists, so that their
    // destruction nulls the copy's pointers too.
    impl->set_base(this, other.impl->base);
    impl->set_applied_style(this, other.impl->applied_style);
}

VStyle& VStyle::operator=(const VStyle& other) {
    if (this == &other) {
        return *this;
    }
    VObject::operator=(other);
    // The new record is made before the old one is touched, so a failing allocation leaves this
    // style's record and links as they were.
    Impl* replacement = new Impl(*other.impl);
    // Leaves the old targets' holder lists while the old record still names them, since repoint
    // finds the old target through impl.
    impl->set_base(this, nullptr);
    impl->set_applied_style(this, nullptr);
    // Styles that point at this one keep doing so: its inheritors and the styles it is applied
    // onto move to the new record, as the Impl copy constructor does not copy these lists.
    std::swap(replacement->applied_onto, impl->applied_onto);
    std::swap(replacement->inheritors, impl->inheritors);
    delete impl;
    impl = replacement;
    impl->set_base(this, other.impl->base);
    impl->set_applied_style(this, other.impl->applied_style);
    finalized = other.finalized;
    return *this;
}

VStyle::~VStyle() {
    ObjectWatch::note_destroyed(this);
    Internal::set_kind(this, ObjectKind::object);
    impl->set_base(this, nullptr);
    impl->set_applied_style(this, nullptr);
    // Every style applied onto or inheriting from this one gets its pointer nulled, so none is
    // left pointing at a destroyed style.
    impl->let_go(&Impl::applied_onto, &Impl::applied_style);
    impl->let_go(&Impl::inheritors, &Impl::base);
    delete impl;
}

void VStyle::Impl::set_base(VStyle* owner, VStyle* style) {
    repoint(owner, &Impl::base, style, &Impl::inheritors);
}

void VStyle::Impl::set_applied_style(VStyle* owner, VStyle* style) {
    repoint(owner, &Impl::applied_style, style, &Impl::applied_onto);
}

// Keeps a pointer field and its target's holder list in step: the owner leaves the old target's
// list, then joins the new one. Setting the same target again erases and re-appends, moving the
// owner to the end of that list.
void VStyle::Impl::repoint(VStyle* owner, VStyle* Impl::*field, VStyle* style,
                           std::vector<VStyle*> Impl::*holders) {
    if (VStyle* old = owner->impl->*field) {
        auto& list = old->impl->*holders;
        list.erase(std::find(list.begin(), list.end(), owner));
    }
    owner->impl->*field = style;
    if (style != nullptr) {
        (style->impl->*holders).push_back(owner);
    }
}

void VStyle::Impl::let_go(std::vector<VStyle*> Impl::*holders, VStyle* Impl::*field) {
    // Only the holders' fields are cleared; this record's own list is left as it is, since the
    // record is deleted right after.
    for (VStyle* holder : this->*holders) {
        holder->impl->*field = nullptr;
    }
}

// ---- navigation ----

VStyle* VStyle::parent() const {
    return object_cast<VStyle>(VObject::parent());
}

// The hint at the end costs constant time when the list comes in ascending name order; emplace
// still places any key correctly, keeping the first of equal keys.
std::map<std::string, VStyle*> VStyle::children() const {
    const auto list = Internal::child_list(this);
    std::map<std::string, VStyle*> children;
    for (const auto& entry : list) {
        children.emplace_hint(children.end(), entry.first, entry.second);
    }
    return children;
}

// Builds the whole map on each call, so stepping through indices builds one map per step. Example:
// children a, b, c; index 1 gives b, while -1 or 3 give null.
VStyle* VStyle::child(int index) const {
    const auto map = children();
    if (index < 0 || static_cast<size_t>(index) >= map.size()) {
        return nullptr;
    }
    return std::next(map.begin(), index)->second;
}

size_t VStyle::child_count() const {
    return children().size();
}

// The position among the parent's name-ordered children; 0 both for the first child and for a
// style without a parent style or absent from children(), such as a child of another file name.
int VStyle::index() const {
    const VStyle* parent_style = parent();
    if (parent_style == nullptr) {
        return 0;
    }
    int position = 0;
    for (const auto& entry : parent_style->children()) {
        if (entry.second == this) {
            return position;
        }
        ++position;
    }
    return 0;
}

VStyle* VStyle::find_item(const std::string& path) {
    return find_item(split<std::deque<std::string>>(path, '/'));
}

// An empty list gives null rather than this style itself; any missing name along the way gives
// null too.
VStyle* VStyle::find_item(std::deque<std::string> names) {
    if (names.empty()) {
        return nullptr;
    }
    VStyle* current = this;
    for (const auto& name : names) {
        current = Internal::find_child(current, name);
        if (current == nullptr) {
            return nullptr;
        }
    }
    return current;
}

// Ancestors with empty names are skipped, but this style's own name is kept even when empty.
// Example: '' above 'theme' above 'button' gives 'theme/button'; pop_back drops the trailing
// slash.
std::string VStyle::path() const {
    std::deque<std::string> path_names{object_name()};
    for (const VStyle* ancestor = parent(); ancestor != nullptr; ancestor = ancestor->parent()) {
        const std::string& name = Internal::name_of(ancestor);
        if (!name.empty()) {
            path_names.push_front(name);
        }
    }
    std::string joined_names;
    for (const auto& name : path_names) {
        joined_names += name + "/";
    }
    joined_names.pop_back();
    return joined_names;
}

// ---- base ----

VStyle* VStyle::base() const {
    return impl->base;
}

void VStyle::inherit(VStyle* base) {
    // A dying base would keep this style among its inheritors after it is gone.
    if (base == nullptr || !Internal::is_dying(base)) {
        impl->set_base(this, base);
    }
}

std::string VStyle::base_name() const {
    return impl->base_name;
}

// Unresolved means the record names a base file and a base style but no base pointer is set.
bool VStyle::has_unresolved_base() const {
    return impl->base == nullptr && !impl->base_file.empty() && !impl->base_name.empty();
}

// Collects the bases of this style and of every descendant reached through children(), so only
// children of the same file name are followed; duplicates collapse in the set.
std::set<VStyle*> VStyle::dependencies() {
    std::set<VStyle*> dependencies;
    if (impl->base != nullptr) {
        dependencies.insert(impl->base);
    }
    for (const auto& entry : children()) {
        const auto below = entry.second->dependencies();
        dependencies.insert(below.begin(), below.end());
    }
    return dependencies;
}

// ---- publisher, extensions, file ----

std::string VStyle::publisher() const {
    return impl->publisher;
}

void VStyle::set_publisher(const std::string& publisher) {
    impl->publisher = publisher;
}

// A missing key, or extensions that are not an object, give a null JSON value; otherwise the
// stored value is copied out.
nlohmann::json VStyle::extension(const std::string& key) const {
    if (has_extension(key)) {
        return impl->extensions.at(key);
    }
    return nullptr;
}

const nlohmann::json& VStyle::extensions() const {
    return impl->extensions;
}

bool VStyle::has_extension(const std::string& key) const {
    return impl->extensions.is_object() && impl->extensions.contains(key);
}

std::string VStyle::file_name() const {
    return text_of(impl->file_path.filename());
}

// ---- attributes ----

std::map<std::string, VAttribute*> VStyle::attributes(int type) const {
    const auto list = Internal::attribute_list(this);
    std::map<std::string, VAttribute*> result;
    for (const auto& entry : list) {
        // Filtered after the later namesakes have replaced the earlier ones.
        if (type < 0 || entry.second->type_index() == static_cast<size_t>(type)) {
            result.emplace_hint(result.end(), entry.first, entry.second);
        }
    }
    return result;
}

VAttribute* VStyle::find_attribute(const std::string& name) {
    return Internal::find_attribute(this, name);
}

// A group is the text before the first dot, listed once in the name order of its first attribute;
// names without a dot form none. Example: 'color', 'font.size', 'font.weight' give ['font'].
std::vector<std::string> VStyle::attribute_group_names() const {
    std::vector<std::string> groups;
    for (const auto& entry : attributes(-1)) {
        const auto dot = entry.first.find('.');
        if (dot == std::string::npos) {
            continue;
        }
        const std::string group = entry.first.substr(0, dot);
        if (std::find(groups.begin(), groups.end(), group) == groups.end()) {
            groups.push_back(group);
        }
    }
    return groups;
}

// ---- internal ----

namespace {

// Styles of one definition share the very path; only others need the name.
bool same_file_name(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Example: 'a/x.json' and 'b/x.json' count as the same file name.
    return a.native() == b.native() || a.filename().native() == b.filename().native();
}

// Whether the entry is an object the index keeps: an attribute or a style.
bool indexed(const VObject* child) {
    return child != nullptr && (Internal::kind_of(child) == ObjectKind::attribute ||
                                Internal::kind_of(child) == ObjectKind::style);
}

bool is_named(const VObject* child, ObjectKind kind, std::string_view name) {
    return child != nullptr && Internal::kind_of(child) == kind && Internal::name_of(child) == name;
}

}  // namespace

VStyle* Internal::find_child(VStyle* style, std::string_view name) {
    // Same answer as children()[name] without building the map: the last-added
    // child style of that name that shares the file name.
    const std::filesystem::path& file = style->impl->file_path;
    return static_cast<VStyle*>(
        VStyle::Impl::find_named(style, ObjectKind::style, name, [&file](VObject* child) {
            return same_file_name(static_cast<VStyle*>(child)->impl->file_path, file);
        }));
}

VAttribute* Internal::find_attribute(VStyle* style, std::string_view name) {
    // The last-added namesake is the one attributes(-1) keeps.
    return static_cast<VAttribute*>(VStyle::Impl::find_named(style, ObjectKind::attribute, name,
                                                             [](VObject*) { return true; }));
}

// Only lists of at least min_children and below max_children get a table; shorter and longer ones
// are scanned. The table is made on first need and then kept.
ChildIndex* VStyle::Impl::index_for(const ChildIndex::Children& children) {
    if (children.size() < ChildIndex::min_children || children.size() >= ChildIndex::max_children) {
        return nullptr;
    }
    if (!index) {
        index = std::make_unique<ChildIndex>();
    }
    return index.get();
}

template <class Fits>
VObject* VStyle::Impl::find_named(VStyle* owner, ObjectKind kind, std::string_view name,
                                  Fits fits) {
    // Called through a const VObject pointer to get the raw list of children of all kinds, not the
    // name map that VStyle::children builds.
    const auto& list = static_cast<const VObject*>(owner)->children();
    std::size_t end = list.size();
    // With a table, the last child of that kind and name is found by hash; when it fails fits, the
    // backward scan starts just before it.
    if (ChildIndex* index = owner->impl->index_for(list)) {
        const std::size_t last =
            index->last_of(list, Internal::has_handed_out_children(owner), kind, name);
        if (last == ChildIndex::npos) {
            return nullptr;
        }
        if (fits(list[last].get())) {
            return list[last].get();
        }
        end = last;  // an earlier namesake may fit: a child style of another file name
    }
    // Scanning from the end makes the last-added child that fits win.
    for (std::size_t i = end; i-- > 0;) {
        VObject* child = list[i].get();
        if (is_named(child, kind, name) && fits(child)) {
            return child;
        }
    }
    return nullptr;
}

// ---- the child index ----

namespace {

// SipHash-1-3, keyed once per process with random bits: a keyed hash built so that
// whoever does not know the key cannot choose names of one hash.
struct HashKey {
    std::uint64_t k0;
    std::uint64_t k1;
};

// When random_device throws, the words stay zero, and the clock and stack address XORed in below
// still vary from run to run.
HashKey random_key() {
    std::uint64_t words[2] = {0, 0};
    try {
        std::random_device device;
        for (auto& word : words) {
            // Two draws per 64-bit word, the first shifted into the high half.
            word = (static_cast<std::uint64_t>(device()) << 32) ^ device();
        }
    } catch (const std::exception&) {
        // Without a source of randomness the clock and the stack's address below
        // still differ from one run to the next.
    }
    words[0] ^=
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    words[1] ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&words));
    return {words[0], words[1]};
}

// Called only with 13, 16, 17, 21 or 32, so neither shift is by 0 or 64 bits.
std::uint64_t rotated(std::uint64_t word, int bits) {
    return (word << bits) | (word >> (64 - bits));
}

struct SipState {
    std::uint64_t v0;
    std::uint64_t v1;
    std::uint64_t v2;
    std::uint64_t v3;

    void round() {
        v0 += v1;
        v1 = rotated(v1, 13) ^ v0;
        v0 = rotated(v0, 32);
        v2 += v3;
        v3 = rotated(v3, 16) ^ v2;
        v0 += v3;
        v3 = rotated(v3, 21) ^ v0;
        v2 += v1;
        v1 = rotated(v1, 17) ^ v2;
        v2 = rotated(v2, 32);
    }
    // One round per absorbed word, the 1 of SipHash-1-3.
    void absorb(std::uint64_t word) {
        v3 ^= word;
        round();
        v0 ^= word;
    }
};

// Up to eight bytes as one word, in the machine's byte order (any fixed order
// serves a hash that never leaves the process).
std::uint64_t word_of(const char* bytes, std::size_t count) {
    std::uint64_t word = 0;
    if (count != 0) {  // the empty name's bytes may be null
        std::memcpy(&word, bytes, count);
    }
    return word;
}

// The hash of the kind, taken as the first word, and the name.
std::uint32_t hash_of(ObjectKind kind, std::string_view name) {
    // Made once per process on first use, so every table of the process agrees on each hash.
    static const HashKey key = random_key();
    SipState state{key.k0 ^ 0x736f6d6570736575, key.k1 ^ 0x646f72616e646f6d,
                   key.k0 ^ 0x6c7967656e657261, key.k1 ^ 0x7465646279746573};
    state.absorb(static_cast<std::uint64_t>(kind));
    std::size_t at = 0;
    // Whole eight-byte words first; name.size() - at cannot wrap, since at grows only while eight
    // or more bytes remain.
    for (; name.size() - at >= 8; at += 8) {
        state.absorb(word_of(name.data() + at, 8));
    }
    // The last word holds the 0 to 7 remaining bytes and, in its top byte, the length counting the
    // kind's word too. Example: 'color' (5 bytes) gives a last word holding its bytes and 13 in
    // the top byte.
    const std::uint64_t length = 8 + name.size();
    state.absorb(word_of(name.data() + at, name.size() - at) | (length << 56));
    // Finalization: three rounds, the 3 of SipHash-1-3, then the four words folded into the 32
    // bits a slot stores.
    state.v2 ^= 0xff;
    state.round();
    state.round();
    state.round();
    return static_cast<std::uint32_t>(state.v0 ^ state.v1 ^ state.v2 ^ state.v3);
}

}  // namespace

// Rebuilds a stale table first. A slot holds, per kind and name, the position of the last child so
// named, so a hash collision is settled by checking the child at that position; npos when none.
std::size_t ChildIndex::last_of(const Children& children, bool handed_out, ObjectKind kind,
                                std::string_view name) {
    make_current(children, handed_out);
    const Slot* slot = find(hash_of(kind, name), [&children, kind, name](std::size_t at) {
        return is_named(children[at].get(), kind, name);
    });
    return slot != nullptr ? slot->position() : npos;
}

// Only the newest child is added: put moves a namesake's slot to it, since it comes later. From
// max_children on, index_for no longer uses the table, so it is dropped.
void ChildIndex::appended(const Children& children, bool handed_out) {
    order_current = false;
    if (!built) {
        return;
    }
    if (handed_out || children.size() >= max_children) {
        clear();  // a handed-out list is checked and built at the next lookup
        return;
    }
    add(children, children.size() - 1);
}

// Told before the child at position is removed: a slot pointing at it steps back to an earlier
// namesake, and every slot past position shifts down by one. Example: removing 2 of 5 turns
// positions 3 and 4 into 2 and 3.
void ChildIndex::leaving(const Children& children, bool handed_out, std::size_t position) {
    order_current = false;
    if (!built) {
        return;
    }
    if (handed_out) {
        clear();
        return;
    }
    const VObject* child = children[position].get();
    if (indexed(child)) {
        const ObjectKind kind = Internal::kind_of(child);
        const std::string_view name = Internal::name_of(child);
        Slot* slot =
            find(hash_of(kind, name), [position](std::size_t at) { return at == position; });
        if (slot != nullptr) {
            step_back(children, slot, kind, name);
        }
    }
    if (position + 1 < children.size()) {
        for (Slot& slot : slots) {
            if (slot.used() && slot.position() > position) {
                slot.set_position(slot.position() - 1);
            }
        }
    }
}

// The child already bears its new name: the slot under the old name steps back to an earlier
// holder of that name, and add then files the child under the new one.
void ChildIndex::renamed(const Children& children, const VObject* child,
                         std::string_view old_name) {
    order_current = false;
    if (!built || !indexed(child)) {
        return;
    }
    const ObjectKind kind = Internal::kind_of(child);
    Slot* slot = find(hash_of(kind, old_name),
                      [&children, child](std::size_t at) { return children[at].get() == child; });
    std::size_t position = 0;
    if (slot != nullptr) {
        position = slot->position();
        step_back(children, slot, kind, old_name);
    } else {
        // Not the last of its old name: found by its pointer.
        const auto found =
            std::find_if(children.begin(), children.end(),
                         [child](const auto& entry) { return entry.get() == child; });
        if (found == children.end()) {
            return;
        }
        position = static_cast<std::size_t>(found - children.begin());
    }
    add(children, position);
}

// The slots keep their memory; built set to false makes the next make_current rebuild them.
void ChildIndex::clear() {
    built = false;
    order_current = false;
    seen.clear();
}

// Positions of attributes and styles sorted by kind, then name; stable_sort keeps namesakes in
// list order, so the last of a run is the last added. Cached until a change resets order_current.
const std::vector<std::uint32_t>& ChildIndex::name_order(const Children& children,
                                                         bool handed_out) {
    make_current(children, handed_out);
    if (!order_current) {
        order.clear();
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (indexed(children[i].get())) {
                order.push_back(static_cast<std::uint32_t>(i));
            }
        }
        std::stable_sort(order.begin(), order.end(), [&children](std::uint32_t a, std::uint32_t b) {
            const VObject* x = children[a].get();
            const VObject* y = children[b].get();
            if (Internal::kind_of(x) != Internal::kind_of(y)) {
                return Internal::kind_of(x) < Internal::kind_of(y);
            }
            return Internal::name_of(x) < Internal::name_of(y);
        });
        order_current = true;
    }
    return order;
}

// A list not handed out is told of each change, so a built table stays valid; a handed-out list
// may have changed in place, so it is checked against the pointers seen at build.
void ChildIndex::make_current(const Children& children, bool handed_out) {
    if (!built || (handed_out && !matches_seen(children))) {
        build(children, handed_out);
    }
}

// Cheapest tests first: the size and the global count of handed-out changes, then the host-call
// shortcut, then the byte comparison.
bool ChildIndex::matches_seen(const Children& children) {
    // The pointers are compared as bytes, ten times faster than one by one: a
    // unique_ptr with the default deleter is its pointer and nothing else.
    static_assert(sizeof(std::unique_ptr<VObject>) == sizeof(const VObject*),
                  "a child's entry holds its pointer alone");
    if (children.size() != seen.size() || Internal::handed_out_changes() != seen_changes) {
        return false;
    }
    // Found unchanged within this walk, and no host code ran since: still so.
    const std::uint64_t host_calls = Internal::host_calls();
    if (LookupScope::open() && seen_at_host_calls == host_calls) {
        return true;
    }
    if (!seen.empty() &&
        std::memcmp(children.data(), seen.data(), seen.size() * sizeof(const VObject*)) != 0) {
        return false;
    }
    // Remembers the host-call count of this check, so later lookups in the same scope skip the
    // comparison.
    seen_at_host_calls = host_calls;
    return true;
}

void ChildIndex::build(const Children& children, bool handed_out) {
    // built stays false until the end, so an allocation that throws leaves a table the next lookup
    // rebuilds.
    built = false;
    order_current = false;
    // The smallest power of two from 64 holding twice the children, keeping the load at or below
    // half and the mask valid. Example: 100 children give 256 slots.
    std::size_t capacity = 64;
    while (capacity < 2 * children.size()) {
        capacity *= 2;
    }
    slots.assign(capacity, Slot());
    used = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        put(children, i);
    }
    seen.clear();
    // Only handed-out lists record the pointers and mark each child, so its later renames and
    // destruction count as handed-out changes.
    if (handed_out) {
        for (const auto& child : children) {
            seen.push_back(child.get());
            if (child != nullptr) {
                Internal::mark_in_handed_out_list(child.get());
            }
        }
        seen_changes = Internal::handed_out_changes();
        seen_at_host_calls = Internal::host_calls();
    }
    built = true;
}

template <class Same>
ChildIndex::Slot* ChildIndex::find(std::uint32_t hash, Same same) {
    // Linear probing from the home slot to the first empty one; insert keeps the table at most
    // half full, so an empty slot always ends the loop.
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = hash & mask; slots[at].used(); at = (at + 1) & mask) {
        if (slots[at].hash == hash && same(slots[at].position())) {
            return &slots[at];
        }
    }
    return nullptr;
}

// Keeps the later position among namesakes, so building in order 0 to n-1 leaves each slot at the
// last child of its kind and name.
void ChildIndex::put(const Children& children, std::size_t position) {
    const VObject* child = children[position].get();
    if (!indexed(child)) {
        return;
    }
    const ObjectKind kind = Internal::kind_of(child);
    const std::string_view name = Internal::name_of(child);
    const std::uint32_t hash = hash_of(kind, name);
    Slot* slot = find(hash, [&children, kind, name](std::size_t at) {
        return is_named(children[at].get(), kind, name);
    });
    if (slot == nullptr) {
        insert(hash, position);
    } else if (slot->position() < position) {
        slot->set_position(position);
    }
}

void ChildIndex::add(const Children& children, std::size_t position) {
    try {
        put(children, position);
    } catch (const std::bad_alloc&) {
        clear();  // without room to grow, the next lookup builds the table anew
    }
}

void ChildIndex::insert(std::uint32_t hash, std::size_t position) {
    // Grows before the table would pass half full. Example: with 64 slots, the 33rd entry doubles
    // it to 128.
    if (2 * (used + 1) > slots.size()) {
        grow();
    }
    Slot slot;
    slot.hash = hash;
    slot.set_position(position);
    place(slot);
    ++used;
}

void ChildIndex::place(const Slot& slot) {
    const std::size_t mask = slots.size() - 1;
    std::size_t at = slot.hash & mask;
    while (slots[at].used()) {
        at = (at + 1) & mask;
    }
    slots[at] = slot;
}

// Each used slot is placed anew, as the wider mask gives it another home slot.
void ChildIndex::grow() {
    std::vector<Slot> old(2 * slots.size());
    old.swap(slots);
    for (const Slot& slot : old) {
        if (slot.used()) {
            place(slot);
        }
    }
}

void ChildIndex::erase(Slot* slot) {
    // Linear probing without tombstones: each later entry of the run that may stand
    // in the hole (its home is not between the hole and itself) moves into it.
    const std::size_t mask = slots.size() - 1;
    std::size_t hole = static_cast<std::size_t>(slot - slots.data());
    for (std::size_t at = (hole + 1) & mask; slots[at].used(); at = (at + 1) & mask) {
        const std::size_t home = slots[at].hash & mask;
        // Distances are taken modulo the size, so runs that wrap past the end work. Example: size
        // 8, hole 6, entry at 0 with home 7: one step from home, two from the hole, so it stays.
        if (((at - home) & mask) >= ((at - hole) & mask)) {
            slots[hole] = slots[at];
            hole = at;
        }
    }
    slots[hole] = Slot();
    --used;
}

// Points the slot at the previous child of the same kind and name, or removes it when there is
// none.
void ChildIndex::step_back(const Children& children, Slot* slot, ObjectKind kind,
                           std::string_view name) {
    for (std::size_t i = slot->position(); i-- > 0;) {
        if (is_named(children[i].get(), kind, name)) {
            slot->set_position(i);
            return;
        }
    }
    erase(slot);
}

// ---- lists by name, and what the index is told ----

NamedList<VAttribute> Internal::attribute_list(const VStyle* style) {
    return by_name<VAttribute>(style, [](const VAttribute*) { return true; });
}

NamedList<VStyle> Internal::child_list(const VStyle* style) {
    const std::filesystem::path& file = style->impl->file_path;
    return by_name<VStyle>(style, [&file](const VStyle* child) {
        return same_file_name(child->impl->file_path, file);
    });
}

NamedList<VAttribute> Internal::state_list(const VAttribute* attribute) {
    return by_name<VAttribute>(attribute, [](const VAttribute*) { return true; });
}

const std::vector<std::uint32_t>* Internal::name_order(const VObject* parent) {
    auto* style = const_cast<VStyle*>(object_cast<VStyle>(parent));
    if (style == nullptr || style->impl == nullptr) {
        return nullptr;
    }
    // The index is what the style knows of its children, not part of its state.
    const auto& children = parent->children();
    ChildIndex* index = style->impl->index_for(children);
    return index != nullptr ? &index->name_order(children, has_handed_out_children(parent))
                            : nullptr;
}

ChildIndex* Internal::child_index(VObject* parent) {
    auto* style = object_cast<VStyle>(parent);
    // The record is null while a reader builds it.
    return style != nullptr && style->impl != nullptr ? style->impl->index.get() : nullptr;
}

// Each hook does nothing until a lookup has made the style's table.
void Internal::child_appended(VObject* parent) {
    if (ChildIndex* index = child_index(parent)) {
        index->appended(static_cast<const VObject*>(parent)->children(),
                        has_handed_out_children(parent));
    }
}

void Internal::child_leaving(VObject* parent, std::size_t position) {
    if (ChildIndex* index = child_index(parent)) {
        index->leaving(static_cast<const VObject*>(parent)->children(),
                       has_handed_out_children(parent), position);
    }
}

void Internal::child_renamed(VObject* parent, const VObject* child, const std::string& old_name) {
    if (ChildIndex* index = child_index(parent)) {
        index->renamed(static_cast<const VObject*>(parent)->children(), child, old_name);
    }
}

// A list handed out for changes in place drops its table; make_current rebuilds it with the seen
// pointers at the next lookup.
void Internal::children_handed_out(VObject* parent) {
    if (ChildIndex* index = child_index(parent)) {
        index->clear();
    }
}

// ---- links ----

void VStyle::resolve_links() {
    // The attributes fire their change signals, whose slots may destroy this style,
    // its attributes or its children: the walk goes on over what is left.
    const LookupScope scope;
    const auto resolve = [](auto* object) { object->resolve_links(); };
    const std::filesystem::path& file = impl->file_path;
    // Attributes first, then child styles of the same file name; the children are walked only when
    // the attribute walk returns true.
    if (walk_in_name_order<VAttribute>(
            this, [](const VAttribute*) { return true; }, resolve)) {
        walk_in_name_order<VStyle>(
            this,
            [&file](const VStyle* child) { return same_file_name(child->impl->file_path, file); },
            resolve);
    }
}

}  // namespace Vantle
