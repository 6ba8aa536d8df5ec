// The style's private record, shared by the sources of the style: the class, its
// applying and inheriting, and its JSON reader and writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <Vantle/vstyle>

#include "vinternal.h"

namespace Vantle {

// The children of a large style by kind and name: where the last attribute and the
// last child style of each name stand, so that a lookup neither compares names
// along the list nor walks namesakes. It answers what a walk of the list gives at
// that moment, under every change; the invariants it rests on:
// - A list that has not been handed out for changes in place changes only through
//   add_child, remove_child and the renames of its children, and each tells the
//   table, which follows it step by step.
// - Once handed out, the list may change behind the table's back. The table then
//   also holds the child pointers it was built from, and the count of renames and
//   destructions of objects that have sat in such a list (every child it saw is
//   marked so); it is used only while both are unchanged, else built anew. The
//   same pointers without such a rename or destruction are the same objects under
//   the same names, of the same kinds (an object's kind changes only while it is
//   made or destroyed).
// - Names are hashed with a key drawn at random once per process, so names from a
//   file cannot choose where they land: probes stay short whatever the names, and
//   building or updating the table costs the same for every set of names.
// It holds positions and hashes, nothing that a destroyed child could leave
// dangling; the pointers of a handed-out list are compared, never followed.
class VANTLE_HIDDEN ChildIndex {
public:
    using Children = std::vector<std::unique_ptr<VObject>>;

    // Styles with fewer children are walked, and so are those too many for the
    // table's positions.
    static constexpr std::size_t min_children = 32;
    static constexpr std::size_t max_children = std::size_t(1) << 30;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The position of the last child of that kind and name, or npos.
    std::size_t last_of(const Children& children, bool handed_out, ObjectKind kind,
                        std::string_view name);

    // The last child has just been appended.
    void appended(const Children& children, bool handed_out);
    // The child at `position` is about to leave the list.
    void leaving(const Children& children, bool handed_out, std::size_t position);
    // The child, held since add_child in a list never handed out, was renamed.
    void renamed(const Children& children, const VObject* child, std::string_view old_name);
    // Forgets the children: the next lookup builds the table anew.
    void clear();
    // The positions of the children that are attributes or styles, in the order of
    // kind, then name, then position: what walks in name order take, without
    // sorting again a list that has not changed since.
    const std::vector<std::uint32_t>& name_order(const Children& children, bool handed_out);

private:
    // Eight bytes, so that the table of a style of ten thousand children stays
    // within the caches: the hash's low half, and the position plus one (zero:
    // unused). A table at most half full.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t entry = 0;

        bool used() const { return entry != 0; }
        std::size_t position() const { return entry - 1; }
        void set_position(std::size_t position) {
            entry = static_cast<std::uint32_t>(position + 1);
        }
    };

    // Builds the table unless it answers for the list as it stands.
    void make_current(const Children& children, bool handed_out);
    bool matches_seen(const Children& children);
    void build(const Children& children, bool handed_out);
    template <class Same>
    Slot* find(std::uint32_t hash, Same same);
    // Takes the child at `position` as the last of its kind and name, unless a later
    // one is; add does so without throwing, dropping the table when it cannot grow.
    void put(const Children& children, std::size_t position);
    void add(const Children& children, std::size_t position);
    void insert(std::uint32_t hash, std::size_t position);
    void place(const Slot& slot);
    void grow();
    void erase(Slot* slot);
    // The slot names the last child of its kind and name: it moves to the namesake
    // before, or goes.
    void step_back(const Children& children, Slot* slot, ObjectKind kind, std::string_view name);

    std::vector<Slot> slots;
    std::size_t used = 0;
    bool built = false;
    // Valid while the table is, and dropped with every change it follows.
    std::vector<std::uint32_t> order;
    bool order_current = false;
    // For a handed-out list: the children the table was built from, and the count
    // of handed-out changes then.
    std::vector<const VObject*> seen;
    std::uint64_t seen_changes = 0;
    // The count of host calls when the list was last found to be `seen`.
    std::uint64_t seen_at_host_calls = 0;
};

struct VANTLE_HIDDEN VStyle::Impl {
    VStyle* base = nullptr;
    std::filesystem::path base_file;
    std::string base_name;
    std::string publisher;
    std::filesystem::path file_path;
    nlohmann::json extensions;
    VStyle* applied_style = nullptr;
    VConnector<> style_applied;

    // The styles this one is applied onto, so they can forget it when it goes.
    std::vector<VStyle*> applied_onto;
    // The styles that inherit from this one, so they can forget it when it goes.
    std::vector<VStyle*> inheritors;
    // Set while finalize runs, so a ring of bases ends instead of starting again.
    bool finalizing = false;
    // Made by the first lookup in a style of many children.
    std::unique_ptr<ChildIndex> index;

    Impl() = default;
    // `theme`: a definition in the written shape is read back as that shape.
    Impl(VStyle* owner, const nlohmann::json& data, const std::filesystem::path& file, bool theme);
    Impl(const Impl& other);

    void set_applied_style(VStyle* owner, VStyle* style);
    void set_base(VStyle* owner, VStyle* style);
    // Points the owner's `field` at `style` and keeps the owner in that style's
    // `holders`, so that a destroyed style can clear every pointer at it.
    static void repoint(VStyle* owner, VStyle* Impl::*field, VStyle* style,
                        std::vector<VStyle*> Impl::*holders);
    // Clears `field` of every style in this style's `holders`.
    void let_go(std::vector<VStyle*> Impl::*holders, VStyle* Impl::*field);
    void merge_base(VStyle* base, VStyle* owner);
    // clone_to of what the merge copies, refused when the copy would take the tree
    // deeper than the readers allow.
    template <class T>
    static void clone_within_bound(T* source, VObject* parent);

    // The definition reader.
    Impl(VStyle* owner, const std::string& key, const nlohmann::json& value,
         const std::filesystem::path& file);
    void read_definition(VStyle* owner, const nlohmann::json& data);
    void read_publisher(const nlohmann::json& meta);
    void read_member(VStyle* owner, const std::string& key, const nlohmann::json& value);
    void add_extension(const std::string& key, const nlohmann::json& value);
    std::pair<std::filesystem::path, std::string> parse_include(const std::string& text) const;
    void make_styles(VStyle* owner, const std::string& key, const nlohmann::json& value) const;
    void make_attributes(VStyle* owner, const std::string& key, const nlohmann::json& value) const;

    // The reader of the shape to_json_object writes.
    void read_written(VStyle* owner, const nlohmann::json& data);
    void make_written_child(VStyle* owner, const std::string& name,
                            const nlohmann::json& written) const;

    // The index of the owner's children, made for a list large enough; or null.
    ChildIndex* index_for(const ChildIndex::Children& children);
    // The last child of that kind and name for which `fits` holds, or null.
    template <class Fits>
    static VObject* find_named(VStyle* owner, ObjectKind kind, std::string_view name, Fits fits);
};

}  // namespace Vantle
