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

// The children of a large style by the hash of their names, so that looking one up
// does not compare every name. Every change of the list (adding, removing, handing
// the list out for changes in place) and renaming a child drops it, so an answer
// is always what a walk of the current children gives. Before each use it is also
// checked against the size and storage of the list it was built from, so that a
// list changed through a reference kept from earlier never sends it out of range.
// It holds positions and hashes only, nothing that a destroyed child could leave
// dangling.
class VANTLE_HIDDEN ChildIndex {
public:
    // Styles with fewer children are walked, and so are those too many for the
    // table's positions.
    static constexpr std::size_t min_children = 32;
    static constexpr std::size_t max_children = std::size_t(1) << 30;

    // The position of the last child of that name, or npos; `shared` tells whether
    // an earlier child may have the name too (the same name, or one of equal hash),
    // so that the caller walks back from there.
    std::size_t last_named(const std::vector<std::unique_ptr<VObject>>& children,
                           std::string_view name, bool& shared);

private:
    // An open-addressed table: building it allocates nothing once it has been as
    // large, and dropping it frees one block, however many children there are.
    // Eight bytes, so that the table of a style of ten thousand children stays
    // within the caches: the hash's low half, and the position plus one, doubled,
    // with the lowest bit telling whether the name is shared (zero: unused).
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t entry = 0;

        bool used() const { return entry != 0; }
        bool shared() const { return (entry & 1) != 0; }
        std::size_t position() const { return (entry >> 1) - 1; }
    };
    bool current(const std::vector<std::unique_ptr<VObject>>& children) const;
    void build(const std::vector<std::unique_ptr<VObject>>& children);
    const Slot* find(std::uint32_t hash) const;

    std::vector<Slot> slots;
    std::size_t built_size = 0;
    const void* built_data = nullptr;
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

    // The last child of that name for which `fits` holds, or null.
    template <class Fits>
    static VObject* find_named(VStyle* owner, std::string_view name, Fits fits);
};

}  // namespace Vantle
