// Helpers internal to the library; not part of the exported interface.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <Vantle/vobject>

// Private records of exported classes are not part of the exported interface.
#if defined(_WIN32)
#define VANTLE_HIDDEN
#else
#define VANTLE_HIDDEN __attribute__((visibility("hidden")))
#endif

namespace Vantle {

// Every line the library writes to standard error goes through here: the line and
// an end of line that flushes the stream.
VANTLE_HIDDEN void report_error(const std::string& line);

// Where those lines go: standard error, unless a fuzzer silences them.
VANTLE_HIDDEN void set_error_stream(std::ostream* stream);

// The text with the first occurrence of the pattern removed.
inline std::string remove_substring(std::string text, const std::string& pattern) {
    if (pattern.empty()) {
        return text;
    }
    const auto position = text.find(pattern);
    if (position != std::string::npos) {
        text.erase(position, pattern.size());
    }
    return text;
}

inline bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Texts and paths meet in UTF-8, the encoding of every text of the library. On
// Windows a path is wide, and a plain std::string would be converted through the
// C locale's code page, which garbles every character outside ASCII.
inline std::filesystem::path path_from_text(const std::string& text) {
    return std::filesystem::u8path(text);
}

inline std::string text_of(const std::filesystem::path& path) {
    return path.u8string();
}

// The text in double quotes, with a backslash before each quote and backslash.
inline std::string quoted(const std::string& text) {
    std::string result = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            result += '\\';
        }
        result += c;
    }
    result += '"';
    return result;
}

// Whether `node` is `ancestor` or lies below it.
inline bool is_within(const VObject* node, const VObject* ancestor) {
    for (; node != nullptr; node = node->parent()) {
        if (node == ancestor) {
            return true;
        }
    }
    return false;
}

// One level of the JSON definition readers. A definition nested deeper than a host
// thread's stack can take is refused with std::length_error, and so is one that
// would make more objects than any real style set holds: name groups such as
// A(,,)(,,) multiply, and a short text could otherwise ask for billions.
class ReaderScope {
public:
    static constexpr int max_depth = 256;
    static constexpr std::size_t max_objects = 100000;
    static constexpr std::size_t max_name_bytes = std::size_t(1) << 24;

    ReaderScope() {
        if (depth() >= max_depth) {
            throw too_deep();
        }
        if (depth() == 0) {
            objects() = 0;  // a new outermost definition
            name_bytes() = 0;
        }
        ++depth();
    }
    ~ReaderScope() { --depth(); }
    ReaderScope(const ReaderScope&) = delete;
    ReaderScope& operator=(const ReaderScope&) = delete;

    static std::length_error too_deep() {
        return std::length_error("Vantle: definition nested deeper than " +
                                 std::to_string(max_depth) + " levels");
    }

    // Accounts for `count` more objects of the definition being read.
    static void make_objects(std::size_t count) {
        if (count > max_objects - objects()) {
            throw too_many();
        }
        objects() += count;
    }

    // Accounts for `count` more bytes of names written while reading the definition.
    static void write_names(std::size_t count) {
        if (count > max_name_bytes - name_bytes()) {
            throw too_many();
        }
        name_bytes() += count;
    }

    static std::length_error too_many() {
        return std::length_error("Vantle: definition makes more than " +
                                 std::to_string(max_objects) + " objects or " +
                                 std::to_string(max_name_bytes) + " bytes of names");
    }

private:
    static int& depth() {
        static thread_local int value = 0;
        return value;
    }
    static std::size_t& objects() {
        static thread_local std::size_t value = 0;
        return value;
    }
    static std::size_t& name_bytes() {
        static thread_local std::size_t value = 0;
        return value;
    }
};

// Whether `subtree`, added below `parent`, keeps the tree within the depth the
// readers allow. The walks over a tree recurse once per level, so what input
// makes must not grow a tree deeper than a host thread's stack can take, also
// when it is put together from several definitions.
VANTLE_HIDDEN bool has_tree_room(const VObject* parent, const VObject* subtree);

inline std::length_error tree_too_deep() {
    return std::length_error("Vantle: style tree deeper than " +
                             std::to_string(ReaderScope::max_depth) + " levels");
}

class ChildIndex;
class VAttribute;
class VLink;
class VStyle;

// What an object of the tree is, kept in its record so that the library's own
// walks tell attributes and styles apart without a dynamic cast. It says what a
// dynamic cast would: an object whose attribute or style part is being destroyed
// is a plain object again.
enum class ObjectKind : std::uint8_t { object, attribute, style };

template <class T>
struct KindOf;
template <>
struct KindOf<VAttribute> {
    static constexpr ObjectKind value = ObjectKind::attribute;
};
template <>
struct KindOf<VStyle> {
    static constexpr ObjectKind value = ObjectKind::style;
};

// Library-internal access to the private records, for the bookkeeping that keeps
// pointers between objects valid.
struct VANTLE_HIDDEN Internal {
    // The object's name without a copy.
    static inline const std::string& name_of(const VObject* object);
    static inline ObjectKind kind_of(const VObject* object);
    static void set_kind(VObject* object, ObjectKind kind);
    // Whether the object's destruction has begun; marking it so answers whether
    // this is the first time.
    static inline bool is_dying(const VObject* object);
    static bool mark_dying(VObject* object);
    // Whether a DestructionCount counts the object.
    static bool is_counted(const VObject* object);
    static void set_counted(VObject* object, bool counted);
    // children()[name] of the style, or null, without building the map.
    static VStyle* find_child(VStyle* style, std::string_view name);
    // find_attribute(name) of the style, for a name that is not a string of its own.
    static VAttribute* find_attribute(VStyle* style, std::string_view name);
    // What a style's index of its children is told (see ChildIndex): the last child
    // was appended; the child at `position` is about to leave the list; a child the
    // parent holds since add_child was renamed from `old_name`; the list was handed
    // out for changes in place.
    static void child_appended(VObject* parent);
    static void child_leaving(VObject* parent, std::size_t position);
    static void child_renamed(VObject* parent, const VObject* child, const std::string& old_name);
    static void children_handed_out(VObject* parent);
    // The index of the parent's children, when the parent is a style that has one.
    static ChildIndex* child_index(VObject* parent);
    // The positions of the children of a style large enough for an index, by kind,
    // name and position (ChildIndex::name_order); null for others.
    static const std::vector<std::uint32_t>* name_order(const VObject* parent);
    // Whether the object's list of children has been handed out for changes in place.
    static bool has_handed_out_children(const VObject* object);
    // Marks an object found in a handed-out list: from then on its renames and its
    // destruction count in handed_out_changes.
    static void mark_in_handed_out_list(VObject* object);
    // The number of such renames and destructions so far, in every thread.
    static std::uint64_t handed_out_changes();
    // The library is about to call host code (a slot, the log sink, a stream), which
    // may change any handed-out list: the count of such calls, in every thread.
    static void host_may_run();
    static std::uint64_t host_calls();
    // What attributes(-1), children() and states(false) list, without the maps.
    static std::vector<std::pair<std::string_view, VAttribute*>> attribute_list(
        const VStyle* style);
    static std::vector<std::pair<std::string_view, VStyle*>> child_list(const VStyle* style);
    static std::vector<std::pair<std::string_view, VAttribute*>> state_list(
        const VAttribute* attribute);
    // Makes the attribute's registration with a link target match its link.
    static void sync_link_registration(VAttribute* attribute);
    // What the ring check walks backward: the attributes whose link resolves to
    // `target`, first and next in the list, and those that hold an attribute as
    // their style attribute.
    static VAttribute* first_dependent(const VAttribute* target);
    static VAttribute* next_dependent(const VAttribute* dependent);
    static const std::vector<VAttribute*>& style_holders(const VAttribute* attribute);
    // Tells a link which attribute owns it, so it can keep that one's registration.
    static void set_link_owner(VLink* link, VAttribute* owner);
    // Reads an attribute back from the JSON its style's writer gave it, as a new
    // child of `parent`.
    static VAttribute* read_written_attribute(VObject* parent, const std::string& name,
                                              const nlohmann::json& written);
};

// Tells an operation which of the objects it reached were destroyed since the
// watch began, so that after firing a signal it never touches one that a slot
// destroyed, on this thread or on another one the slot waited for. Destructions
// are recorded for the whole process while some watch is open; the cost when
// nothing is destroyed is one comparison.
//
// An address is told apart by time, not by what stands there: an object reached
// after the watch began is alive while no destruction at its address began since
// then. So every object asked about must have been reached (listed, looked up)
// while the watch was open and before the signals since which it is asked about:
// a list taken after signals have fired needs a watch of its own, opened when the
// list is taken, or a new object made where a destroyed one stood would be skipped.
class VANTLE_HIDDEN ObjectWatch {
public:
    ObjectWatch() {
        counters.open_watches.fetch_add(1, std::memory_order_relaxed);
        since = counters.destructions.load(std::memory_order_relaxed);
    }
    ~ObjectWatch() {
        if (counters.open_watches.fetch_sub(1, std::memory_order_relaxed) == 1 &&
            counters.recorded.load(std::memory_order_relaxed)) {
            forget_destructions();
        }
    }
    ObjectWatch(const ObjectWatch&) = delete;
    ObjectWatch& operator=(const ObjectWatch&) = delete;

    // False once the object has been destroyed (or has begun to be) since the watch
    // began. The fast path: nothing at all was destroyed since then.
    bool alive(const VObject* object) const {
        return counters.destructions.load(std::memory_order_relaxed) == since || survived(object);
    }

    // Records that the object's destruction has begun and marks it dying; every
    // destructor calls it first (only the first call of one object counts).
    static void note_destroyed(VObject* object);

    // The counts behind the watches, for the whole process: destructions so far,
    // watches open, and whether destructions were recorded while one was.
    struct Counters {
        std::atomic<std::uint64_t> destructions{0};
        std::atomic<int> open_watches{0};
        std::atomic<bool> recorded{false};
    };
    static Counters counters;

private:
    // The slow path of alive: whether no destruction began at the address since.
    bool survived(const VObject* object) const;
    // The last watch closed: the record of destructions goes.
    static void forget_destructions();

    std::uint64_t since = 0;
};

// A walk of the library's own (resolving links, including): while one is open, a
// handed-out list that a lookup found unchanged stays trusted until
// the library next calls host code, since only host code changes such a list. Host
// code runs between the library's calls too, so the trust ends with the walk.
class VANTLE_HIDDEN LookupScope {
public:
    LookupScope();
    ~LookupScope();
    LookupScope(const LookupScope&) = delete;
    LookupScope& operator=(const LookupScope&) = delete;

    static bool open();
};

// Tells a controller, from the moment the destruction of an object that its maps
// own begins until it has ended, that one is under way: the map may be in the
// middle of an erase or a clear, so slots that run meanwhile must neither search
// nor change it.
class VANTLE_HIDDEN DestructionCount {
public:
    // Counts the destructions of the object in `counter`, in place of an earlier one.
    static void count(VObject* object, int* counter);
    // Counts nothing in `counter` any more: its controller goes.
    static void forget(const int* counter);
    // The destruction of the object has ended; ~VObject calls it last.
    static void ended(VObject* object);
};

// A slot on an object's destroyed signal, connected for as long as the handle
// lives: the handle disconnects it when the handle goes first, and lets go of the
// object when the object goes first. Not movable: the slot refers to the handle.
class VANTLE_HIDDEN DestroyedConnection {
public:
    DestroyedConnection() = default;
    ~DestroyedConnection() { disconnect(); }
    DestroyedConnection(const DestroyedConnection&) = delete;
    DestroyedConnection& operator=(const DestroyedConnection&) = delete;

    // Connects the slot to the object's destroyed signal, in place of an earlier one.
    void connect(VObject* object, std::function<void()> slot);
    void disconnect();

private:
    VObject* object = nullptr;
    VConnectionID id;
};

// Calls `step` on each object of `listed` (objects, or entries by name whose
// second is the object), taken before the walk, that no slot has destroyed
// meanwhile; stops and answers false as soon as `owner` is destroyed.
template <class T>
T* listed_object(T* object) {
    return object;
}
template <class T>
T* listed_object(const std::pair<std::string_view, T*>& entry) {
    return entry.second;
}

template <class Listed, class Step>
bool walk_survivors(const ObjectWatch& watch, const VObject* owner, const Listed& listed,
                    Step step) {
    for (const auto& entry : listed) {
        auto* object = listed_object(entry);
        if (watch.alive(object)) {
            step(object);
        }
        if (!watch.alive(owner)) {
            return false;
        }
    }
    return true;
}

// Takes a list with `list` now, under a watch of its own (so that what slots made
// before it counts as listed), and walks it as walk_survivors does. The owner must
// be alive when it is called.
template <class List, class Step>
bool walk_listed(const VObject* owner, List list, Step step) {
    const ObjectWatch watch;
    return walk_survivors(watch, owner, list(), step);
}

// The object as a T (an attribute or a style), or null: dynamic_cast<T*>.
template <class T>
T* object_cast(VObject* object) {
    return object != nullptr && Internal::kind_of(object) == KindOf<T>::value
               ? static_cast<T*>(object)
               : nullptr;
}

template <class T>
const T* object_cast(const VObject* object) {
    return object_cast<T>(const_cast<VObject*>(object));
}

// Children of one kind by name, as the library's maps by name hold them: in byte
// order of the names, and of namesakes the one added last. Built without a map:
// children read from a definition are in that order already, and then this is one
// pass. The names are read from the objects, so a list is for use before any
// signal fires.
template <class T>
using NamedList = std::vector<std::pair<std::string_view, T*>>;

// The children of `parent` that are a T and that `fits` takes.
template <class T, class Fits>
NamedList<T> by_name(const VObject* parent, Fits fits) {
    if (const std::vector<std::uint32_t>* order = Internal::name_order(parent)) {
        // In name order already, and of namesakes the later last.
        NamedList<T> list;
        for (const std::uint32_t position : *order) {
            auto* typed = object_cast<T>(parent->children()[position].get());
            if (typed == nullptr || !fits(typed)) {
                continue;
            }
            const std::string_view name = Internal::name_of(typed);
            if (!list.empty() && list.back().first == name) {
                list.back().second = typed;
            } else {
                list.emplace_back(name, typed);
            }
        }
        return list;
    }
    NamedList<T> list;
    list.reserve(parent->children().size());
    bool ordered = true;
    for (const auto& child : parent->children()) {
        auto* typed = object_cast<T>(child.get());
        if (typed == nullptr || !fits(typed)) {
            continue;
        }
        const std::string_view name = Internal::name_of(typed);
        ordered = ordered && (list.empty() || list.back().first < name);
        list.emplace_back(name, typed);
    }
    if (!ordered) {
        std::stable_sort(list.begin(), list.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // Of each run of namesakes, now in child order, the last one stays.
        auto kept = list.begin();
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (std::next(it) == list.end() || std::next(it)->first != it->first) {
                *kept++ = *it;
            }
        }
        list.erase(kept, list.end());
    }
    return list;
}

// A walk over an object's own list, in place, that takes the rest of the list as it
// stands the moment the library is about to call host code (Internal::host_may_run):
// until then nothing can have changed the list, so the walk gives what a walk of a
// list taken at its start gives, without taking one. Only for walks whose steps
// change no list themselves (resolving links). Walks in place are kept on one stack,
// innermost first: the library is used from one thread at a time, and a thread that
// a slot waits for pushes and pops its walks above the waiting ones.
class VANTLE_HIDDEN InPlaceWalk {
public:
    using Children = std::vector<std::unique_ptr<VObject>>;

    explicit InPlaceWalk(const Children& list);
    ~InPlaceWalk();
    InPlaceWalk(const InPlaceWalk&) = delete;
    InPlaceWalk& operator=(const InPlaceWalk&) = delete;

    // The next object of the list, or null at its end; once the rest was taken, the
    // next of the rest that no slot has destroyed (checked by watch()). Entries a
    // host reset hold nothing and are walked past.
    VObject* next() {
        if (taken()) {
            return next_of_the_rest();
        }
        while (position < list.size()) {
            if (VObject* object = list[position++].get()) {
                return object;
            }
        }
        return nullptr;
    }
    // Whether the rest was taken: from then on `owner` must be checked after steps.
    bool taken() const { return watch_since_taken.has_value(); }
    const ObjectWatch& watch() const { return *watch_since_taken; }

    // Every walk in place, on whichever thread, takes the rest of its list.
    static void take_the_rest_everywhere();

private:
    VObject* next_of_the_rest();

    const Children& list;
    std::size_t position = 0;
    std::vector<VObject*> rest;
    std::optional<ObjectWatch> watch_since_taken;
    InPlaceWalk* below;
};

// Calls `step` on each child of `owner` that is a T and that `fits` takes, in name
// order, as walk_listed over by_name does (and through it, when the list is not in
// strictly ascending name order already); stops and answers false as soon as
// `owner` is destroyed. For walks whose steps change no list themselves.
template <class T, class Fits, class Step>
bool walk_in_name_order(const VObject* owner, Fits fits, Step step) {
    const auto& list = owner->children();
    bool ordered = true;
    bool first = true;
    std::string_view last;
    for (const auto& child : list) {
        auto* typed = object_cast<T>(child.get());
        if (typed == nullptr || !fits(typed)) {
            continue;
        }
        const std::string_view name = Internal::name_of(typed);
        if (!first && !(last < name)) {
            ordered = false;
            break;
        }
        first = false;
        last = name;
    }
    if (!ordered) {
        return walk_listed(
            owner, [&] { return by_name<T>(owner, fits); }, step);
    }
    InPlaceWalk walk(list);
    while (VObject* object = walk.next()) {
        auto* typed = object_cast<T>(object);
        if (typed != nullptr && fits(typed)) {
            step(typed);
        }
        if (walk.taken() && !walk.watch().alive(owner)) {
            return false;
        }
    }
    return true;
}

// Calls `step` on each pair of `listed` whose two objects no slot has destroyed
// meanwhile; stops and answers false as soon as `owner` is destroyed.
template <class A, class B, class Step>
bool walk_surviving_pairs(const ObjectWatch& watch, const VObject* owner,
                          const std::vector<std::pair<A*, B*>>& listed, Step step) {
    for (const auto& pair : listed) {
        if (watch.alive(pair.first) && watch.alive(pair.second)) {
            step(pair.first, pair.second);
        }
        if (!watch.alive(owner)) {
            return false;
        }
    }
    return true;
}

// Takes the pairs with `list` now, under a watch of their own, and walks them as
// walk_surviving_pairs does. The owner must be alive when it is called.
template <class List, class Step>
bool walk_listed_pairs(const VObject* owner, List list, Step step) {
    const ObjectWatch watch;
    return walk_surviving_pairs(watch, owner, list(), step);
}

// The first of each pair, in order.
template <class A, class B>
std::vector<A*> firsts(const std::vector<std::pair<A*, B*>>& pairs) {
    std::vector<A*> objects;
    objects.reserve(pairs.size());
    for (const auto& pair : pairs) {
        objects.push_back(pair.first);
    }
    return objects;
}

// Each entry of the first list by name with its namesake in the second, or null
// when it has none, in name order.
template <class A, class B>
std::vector<std::pair<A*, B*>> with_namesakes(const NamedList<A>& first,
                                              const NamedList<B>& second) {
    std::vector<std::pair<A*, B*>> pairs;
    auto b = second.begin();
    for (const auto& a : first) {
        while (b != second.end() && b->first < a.first) {
            ++b;
        }
        const bool shared = b != second.end() && b->first == a.first;
        pairs.emplace_back(a.second, shared ? b->second : nullptr);
    }
    return pairs;
}

// The pairs of entries of two lists by name that share a name, in name order.
template <class A, class B>
std::vector<std::pair<A*, B*>> namesakes(const NamedList<A>& first, const NamedList<B>& second) {
    auto pairs = with_namesakes(first, second);
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                               [](const auto& pair) { return pair.second == nullptr; }),
                pairs.end());
    return pairs;
}

// The style that names joined by "/" reach from `from`, child by child (an empty
// name is a part too), read in place; null once a part finds nothing, so a long
// text costs no more than the levels it finds.
VANTLE_HIDDEN VStyle* style_below(VStyle* from, std::string_view names);

// Whether `from` is `to` or leads to it through style attributes and resolved
// links: taking `from` as style attribute or link target of `to` would close a ring.
VANTLE_HIDDEN bool leads_to(VAttribute* from, const VAttribute* to);

// Whether `follower` may take `target` as its link target or style attribute:
// neither is being destroyed (a dying one would stay in a list that nothing clears
// any more), and the edge closes no ring.
VANTLE_HIDDEN bool may_follow(const VAttribute* follower, VAttribute* target);

}  // namespace Vantle

#include "vobject_impl.h"
