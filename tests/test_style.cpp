// The style tree: navigation through child styles, paths, base bookkeeping,
// extensions and the style-applied signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <Vantle/vattribute>
#include <Vantle/vstyle>

#include "support_model.h"
#include "support_signals.h"

using namespace Vantle;
using vantle_test::SignalLog;
using json = nlohmann::json;

namespace {

using vantle_test::keys_of;

VStyle* add_style(VObject* parent, const std::string& name, const std::string& file = "") {
    if (file.empty()) {
        return create_child<VStyle>(parent, name);
    }
    return create_child<VStyle>(parent, name, json::object(), file);
}

}  // namespace

// Only direct child styles sharing the parent's file name count, and of two
// namesakes the later one hides the earlier one everywhere.
TEST(StyleTree, ChildrenShareTheFileNameAndTheLaterNamesakeWins) {
    // The root belongs to a/x.json and gets an attribute plus four child styles (b, c, a, b) in
    // that order; the attribute never appears in the style listing.
    VStyle root("root", json::object(), "a/x.json");
    create_child<VAttribute>(&root, "attr", 1.0);
    // This first b shares the root's file, but the second b added below hides it in children(),
    // index() and find_item().
    VStyle* early_b = add_style(&root, "b", "a/x.json");
    // Same directory, other file name: c stays a child in the object tree yet is left out of every
    // style lookup below.
    VStyle* other_file = add_style(&root, "c", "a/y.json");
    // Only the directory differs from the root's file, yet this child is listed, so only the last
    // path component is compared.
    VStyle* same_name_other_dir = add_style(&root, "a", "elsewhere/x.json");
    VStyle* late_b = add_style(&root, "b", "a/x.json");
    // Gives the foreign-file child a base so that dependencies() can show that a base reached only
    // through an unlisted child is skipped.
    other_file->inherit(early_b);

    const auto children = root.children();
    // The expected keys come out a then b, name order rather than the order of creation, where a
    // came third.
    EXPECT_EQ(keys_of(children), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(children.at("a"), same_name_other_dir);
    EXPECT_EQ(children.at("b"), late_b);
    EXPECT_EQ(root.child_count(), 2u);

    // index() is the position in that name-ordered listing: a at 0, b at 1.
    EXPECT_EQ(same_name_other_dir->index(), 0);
    EXPECT_EQ(late_b->index(), 1);
    // Styles left out of the listing report 0 as well, so an index of 0 alone does not prove a
    // style is listed.
    EXPECT_EQ(early_b->index(), 0) << "a hidden namesake is not listed";
    EXPECT_EQ(other_file->index(), 0) << "a child of another file is not listed";

    EXPECT_EQ(root.find_item("b"), late_b);
    EXPECT_EQ(root.find_item("c"), nullptr);
    EXPECT_TRUE(root.dependencies().empty()) << "the other file's base must not be collected";

    // Still a child in the object tree.
    EXPECT_EQ(other_file->parent(), &root);
    // find_children<VStyle>(false) looks at the object tree rather than the filtered listing: all
    // four styles count, and the attribute does not.
    EXPECT_EQ(root.find_children<VStyle>(false).size(), 4u);
}

TEST(StyleTree, StyleWithoutFileListsOnlyChildStylesWithoutFile) {
    // A default-constructed root has no file, and only its child made without a file is listed;
    // the one from a/x.json is neither counted nor found by name.
    VStyle root;
    VStyle* plain = add_style(&root, "plain");
    add_style(&root, "from_file", "a/x.json");
    ASSERT_EQ(root.child_count(), 1u);
    EXPECT_EQ(root.child(0), plain);
    EXPECT_EQ(root.find_item("from_file"), nullptr);
}

// b is added before a, yet child(0) is a, because indices follow name order; an index that is
// negative or equal to the count gives nullptr.
TEST(StyleTree, ChildByIndexFollowsNameOrder) {
    VStyle root;
    VStyle* b = add_style(&root, "b");
    VStyle* a = add_style(&root, "a");
    struct Case {
        int index;
        VStyle* expected;
    };
    const std::vector<Case> cases = {{0, a}, {1, b}, {-1, nullptr}, {2, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(root.child(c.index), c.expected);
    }
    EXPECT_EQ(a->index(), 0);
    EXPECT_EQ(b->index(), 1);
    // A style without a parent reports index 0.
    EXPECT_EQ(root.index(), 0) << "a style without parent";
}

TEST(StyleTree, FindItemDescendsByName) {
    VStyle root;
    VStyle* a = add_style(&root, "A");
    VStyle* b = add_style(a, "B");
    VStyle* c = add_style(b, "C");
    // An unnamed child of A is reachable only through an empty inner segment, as in A//B.
    VStyle* unnamed = add_style(a, "");
    VStyle* b_under_unnamed = add_style(unnamed, "B");
    // Missing is a child of root, not of A, so A/Missing/B must fail even though root's own
    // Missing holds a B.
    add_style(&root, "Missing");  // a namesake elsewhere must not be tried
    add_style(root.find_item("Missing"), "B");

    struct Case {
        std::string path;
        VStyle* expected;
    };
    // A/ yields A itself rather than A's unnamed child, so a trailing empty segment is dropped,
    // while an inner one (A//B) matches the unnamed child; B fails because the first segment is
    // looked up among root's own children.
    const std::vector<Case> cases = {
        {"", nullptr},
        {"A", a},
        {"A/", a},
        {"A/B", b},
        {"A/B/C", c},
        {"A/B/C/", c},
        {"B", nullptr},  // the path starts below the style itself
        {"/A", nullptr},
        {"A//B", b_under_unnamed},
        {"A/Missing/B", nullptr},
        {"A/B/C/D", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(root.find_item(c.path), c.expected);
    }
    // The deque overload takes segments already split: an empty deque finds nothing, and an empty
    // segment is matched literally, as with A//B.
    EXPECT_EQ(root.find_item(std::deque<std::string>{}), nullptr);
    EXPECT_EQ(root.find_item(std::deque<std::string>{"A", "", "B"}), b_under_unnamed);
}

// A style of many children finds a child by name as a walk over its current
// children does, through every way its list can change: each lookup is checked
// against the maps, which walk the list.
TEST(StyleTree, LookupsInALargeStyleFollowEveryChangeOfItsChildren) {
    // Forty attributes, forty styles and two attributes both called dup: eighty-two children that
    // each change below alters.
    VStyle style("S");
    for (int i = 0; i < 40; ++i) {
        create_child<VAttribute>(&style, "a" + std::to_string(i));
        add_style(&style, "s" + std::to_string(i));
    }
    create_child<VAttribute>(&style, "dup");
    create_child<VAttribute>(&style, "dup");
    // Reads the raw object list, bypassing the style's filtered views.
    const auto child_at = [&style](std::size_t position) {
        return style.VObject::children()[position].get();
    };
    // Moves the owner out of its slot, which leaves a null entry, then erases that entry as the
    // only null in the list; the caller gets ownership back without remove_child being called.
    const auto take_out = [&style](VObject* child) {
        auto& list = style.VObject::children();
        for (auto& entry : list) {
            if (entry.get() == child) {
                std::unique_ptr<VObject> taken = std::move(entry);
                list.erase(std::find(list.begin(), list.end(), nullptr));
                return taken;
            }
        }
        return std::unique_ptr<VObject>();
    };
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"remove_child, then add_child",
         [&] {
             // a5 leaves and fresh arrives, both through the style's own calls.
             style.remove_child(style.find_attribute("a5"));
             create_child<VAttribute>(&style, "fresh");
         }},
        {"a child removed and added again",
         [&] { style.add_child(take_out(style.find_item("s3"))); }},
        {"the later of two namesakes moved to the end in place",
         [&] {
             // The later dup is found from the back and swapped with the last entry directly in
             // the list, so positions change with no call on the style.
             auto& list = style.VObject::children();
             auto later = std::find_if(list.rbegin(), list.rend(), [](const auto& entry) {
                 return entry->object_name() == "dup";
             });
             std::swap(*later, list.back());
         }},
        {"a child replaced in place",
         [&] { style.VObject::children()[0] = std::make_unique<VAttribute>("replaced"); }},
        {"a child renamed", [&] { child_at(2)->set_object_name("renamed"); }},
        {"a child erased and another pushed through the list",
         [&] {
             // Erases the fifth entry and appends a style named pushed straight into the list,
             // without add_child.
             auto& list = style.VObject::children();
             list.erase(list.begin() + 4);
             list.push_back(std::make_unique<VStyle>("pushed"));
         }},
        {"a child destroyed by a slot of a lookup's neighbour",
         [&] {
             // Removing a8 fires its destroyed slot, which removes s7 as well, so a single call
             // takes two children away.
             VObject* doomed = style.find_item("s7");
             style.find_attribute("a8")->on_destroyed(
                 [&style, doomed] { style.remove_child(doomed); });
             style.remove_child(style.find_attribute("a8"));
         }},
    };
    // The names a change brings in first: each lookup may be the one that finds
    // the list changed.
    const std::vector<std::string> names = {"fresh",   "replaced", "renamed", "pushed", "dup",
                                            "missing", "a0",       "a1",      "a5",     "a8",
                                            "a39",     "s3",       "s7",      "s39"};
    for (const auto& change : changes) {
        SCOPED_TRACE(change.first);
        // Looked up before the change, so that the lookups have something to keep.
        for (const auto& name : names) {
            style.find_attribute(name);
            style.find_item(name);
        }
        change.second();
        // attributes(-1) and children() walk the current list, so they give the answers the
        // lookups must match, with nullptr where a name is absent.
        const auto attributes = style.attributes(-1);
        const auto children = style.children();
        for (const auto& name : names) {
            SCOPED_TRACE(name);
            const auto attribute = attributes.find(name);
            const auto child = children.find(name);
            EXPECT_EQ(style.find_attribute(name),
                      attribute == attributes.end() ? nullptr : attribute->second);
            EXPECT_EQ(style.find_item(name), child == children.end() ? nullptr : child->second);
        }
    }
}

TEST(StyleTree, PathJoinsNamedAncestorStyles) {
    // The path joins ancestor style names with "/". An unnamed root adds nothing, and an empty
    // name shows only as a trailing "/" on its own path (A/) and vanishes from paths below it
    // (A/C).
    VStyle root;
    VStyle* a = add_style(&root, "A");
    VStyle* b = add_style(a, "B");
    VStyle* empty = add_style(a, "");
    VStyle* below_empty = add_style(empty, "C");
    // A named root contributes its name, giving R/A.
    VStyle named_root("R");
    VStyle* under_named = add_style(&named_root, "A");

    struct Case {
        const char* label;
        const VStyle* style;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"unnamed root", &root, ""},
        {"child of the unnamed root", a, "A"},
        {"grandchild", b, "A/B"},
        {"empty name", empty, "A/"},
        {"below an empty name", below_empty, "A/C"},
        {"named root", under_named, "R/A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.style->path(), c.expected);
    }
}

// A style hanging under something that is not a style has no parent style, and
// its path and relative climbs stop there.
TEST(StyleTree, StyleUnderNonStyleHasNoParentStyle) {
    // The two kinds of non-style parent tried here are a plain VObject and an attribute.
    VStyle top("Top");
    VObject holder;
    holder.set_object_name("holder");
    VStyle* under_object = add_style(&holder, "S");
    VAttribute* attribute = create_child<VAttribute>(&top, "attr");
    VStyle* under_attribute = add_style(attribute, "T");

    for (VStyle* style : {under_object, under_attribute}) {
        SCOPED_TRACE(style->object_name());
        // The style's parent() gives nullptr while VObject::parent() still sees the holder, so
        // path() is just the style's own name and index() is 0.
        EXPECT_EQ(style->parent(), nullptr);
        EXPECT_NE(style->VObject::parent(), nullptr);
        EXPECT_EQ(style->path(), style->object_name());
        EXPECT_EQ(style->index(), 0);
    }
}

TEST(StyleTree, UnresolvedBaseNeedsNullBaseFileAndName) {
    struct Case {
        const char* label;
        json definition;
        bool unresolved;
        std::string base_name;
    };
    // A base counts as unresolved only when the S: reference carries both a file and a name;
    // base_name() is kept even without a file.
    const std::vector<Case> cases = {
        {"no reference", json::object(), false, ""},
        {"file and name", json{{"->", "S:base.json/X"}}, true, "X"},
        {"definition is the reference", json("S:base.json/X"), true, "X"},
        {"file without name", json{{"->", "S:base.json/"}}, false, ""},
        {"name without file", json{{"->", "S:X"}}, false, "X"},
    };
    VStyle some_base("B");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        VStyle style("S", c.definition, "a/x.json");
        EXPECT_EQ(style.has_unresolved_base(), c.unresolved);
        EXPECT_EQ(style.base_name(), c.base_name);
        EXPECT_EQ(style.base(), nullptr);

        // Setting any base clears the unresolved flag.
        style.inherit(&some_base);
        EXPECT_EQ(style.base(), &some_base);
        EXPECT_FALSE(style.has_unresolved_base());

        // inherit(nullptr) brings the flag back as the definition's reference set it.
        style.inherit(nullptr);
        EXPECT_EQ(style.base(), nullptr);
        EXPECT_EQ(style.has_unresolved_base(), c.unresolved) << "reset base counts again";
    }
}

TEST(StyleTree, DependenciesCollectBasesThroughChildStyles) {
    VStyle x("X"), y("Y"), w("W");
    x.inherit(&w);  // a base's own base is not followed

    VStyle root;
    VStyle* c = add_style(&root, "C");
    VStyle* d = add_style(c, "D");
    VStyle* e = add_style(&root, "E");
    // F comes from a/x.json while root has no file, so F is not a listed child and w is not
    // collected through it.
    VStyle* other_file = add_style(&root, "F", "a/x.json");
    c->inherit(&x);
    d->inherit(&y);
    e->inherit(&x);
    other_file->inherit(&w);

    // Bases are collected through C, D and E; x, the base of both C and E, appears once in the
    // set.
    EXPECT_EQ(root.dependencies(), (std::set<VStyle*>{&x, &y}));
    EXPECT_EQ(c->dependencies(), (std::set<VStyle*>{&x, &y}));
    EXPECT_EQ(d->dependencies(), (std::set<VStyle*>{&y}));

    // The style's own base joins the set.
    root.inherit(&w);
    EXPECT_EQ(root.dependencies(), (std::set<VStyle*>{&x, &y, &w}));
}

TEST(StyleTree, ExtensionsKeepTheirTildeKeys) {
    // Members starting with "~" go to extensions() with the tilde kept, while plain becomes an
    // attribute.
    VStyle with("S", json{{"~x", {{"k", 1}}}, {"~y", 2}, {"plain", 3}}, "a/x.json");
    EXPECT_TRUE(with.extensions().is_object());
    EXPECT_EQ(with.extensions().size(), 2u);
    EXPECT_EQ(with.extension("~x"), (json{{"k", 1}}));
    EXPECT_EQ(with.extension("~y"), json(2));
    EXPECT_TRUE(with.has_extension("~x"));
    EXPECT_FALSE(with.has_extension("x")) << "the key is compared with its tilde";
    EXPECT_TRUE(with.extension("~z").is_null());
    EXPECT_NE(with.find_attribute("plain"), nullptr);
    EXPECT_EQ(with.find_attribute("~x"), nullptr);

    VStyle without("T", json{{"plain", 3}}, "a/x.json");
    // Without any tilde member, extensions() is null rather than an empty object.
    EXPECT_TRUE(without.extensions().is_null());
    EXPECT_FALSE(without.has_extension("~x"));
    EXPECT_TRUE(without.extension("~x").is_null());
}

TEST(StyleTree, FileNameIsTheLastComponent) {
    // file_name() drops the directories, and a style made without a file gives an empty name.
    EXPECT_EQ(VStyle("S", json::object(), "dir/sub/x.json").file_name(), "x.json");
    EXPECT_EQ(VStyle("S").file_name(), "");
}

TEST(StyleTree, StyleAppliedSlotsRunInConnectionOrder) {
    SignalLog log;
    VStyle target("T");
    VStyle applied("A");
    // Two slots watch the same target; apply_style and clear_style each run both of them in
    // connection order, so clearing signals too.
    log.watch_style(&target, "first");
    log.watch_style(&target, "second");

    target.apply_style(&applied);
    EXPECT_EQ(target.style(), &applied);
    target.clear_style();
    EXPECT_EQ(target.style(), nullptr);
    EXPECT_EQ(log.events, (std::vector<std::string>{"first.applied", "second.applied",
                                                    "first.applied", "second.applied"}));
}

// The applied style may go first: the styles it was applied onto forget it
// without a signal.
TEST(StyleTree, DestroyedAppliedStyleIsForgottenSilently) {
    SignalLog log;
    VStyle target("T");
    auto applied = std::make_unique<VStyle>("A");
    auto other_applied = std::make_unique<VStyle>("O");
    target.apply_style(applied.get());
    // The copy and, after the assignment, assigned both take target's applied style.
    VStyle copy(target);
    VStyle assigned("assigned");
    assigned.apply_style(other_applied.get());
    // The assignment replaces other_applied with applied.
    assigned = target;
    log.watch_style(&target, "target");
    EXPECT_EQ(copy.style(), applied.get());
    EXPECT_EQ(assigned.style(), applied.get());

    // Destroying a style that is no longer applied anywhere changes nothing.
    other_applied.reset();  // no longer applied onto anything
    EXPECT_EQ(assigned.style(), applied.get());
    // Destroying applied resets style() to nullptr in target, copy and assigned, and no slot
    // fires.
    applied.reset();
    EXPECT_EQ(target.style(), nullptr);
    EXPECT_EQ(copy.style(), nullptr);
    EXPECT_EQ(assigned.style(), nullptr);
    EXPECT_TRUE(log.events.empty());
    target.clear_style();  // nothing dangling is touched
}

// A copy owns a record of its own: same values, no children, no slots.
TEST(StyleTree, CopiesOwnTheirRecords) {
    SignalLog log;
    VStyle base("B");
    auto source =
        std::make_unique<VStyle>("S", json{{"~x", 1}, {"->", "S:base.json/B"}}, "a/x.json");
    source->set_publisher("pub");
    add_style(source.get(), "child", "a/x.json");
    // The slot is watched on the source only; the copies must not carry it.
    log.watch_style(source.get(), "source");

    VStyle copy(*source);
    VStyle assigned("other");
    assigned.set_publisher("old");
    assigned = *source;
    // The base is set on the source only after copying, so the copies still report an unresolved
    // base.
    source->inherit(&base);

    for (VStyle* style : {&copy, &assigned}) {
        EXPECT_EQ(style->object_name(), "S");
        EXPECT_EQ(style->publisher(), "pub");
        EXPECT_EQ(style->file_name(), "x.json");
        EXPECT_EQ(style->base_name(), "B");
        EXPECT_TRUE(style->has_unresolved_base()) << "the base was set after copying";
        EXPECT_EQ(style->extension("~x"), json(1));
        // The child style is not copied, neither into the filtered view nor into the object list.
        EXPECT_TRUE(style->children().empty());
        EXPECT_TRUE(style->VObject::children().empty());
    }

    source->set_publisher("changed");
    EXPECT_EQ(copy.publisher(), "pub");
    // A copy made now does carry the base pointer.
    EXPECT_EQ(VStyle(*source).base(), &base) << "the base pointer is copied";

    VStyle applied("A");
    copy.apply_style(&applied);
    EXPECT_TRUE(log.events.empty()) << "the copy must not carry the source's slots";

    // The values outlive the source's destruction, so the copies do not refer into it.
    source.reset();
    EXPECT_EQ(copy.publisher(), "pub");
    EXPECT_EQ(assigned.extension("~x"), json(1));
}
