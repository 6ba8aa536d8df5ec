// The controller: lookups, the active theme, custom styles and the theme registry,
// and that nothing it points at is used after it was destroyed.
#include <Vantle/vcontroller>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <Vantle/vattribute>
#include <Vantle/vstyle>
#include <Vantle/vtheme>

#include "support_files.h"
#include "support_model.h"
#include "support_signals.h"

namespace {

namespace fs = std::filesystem;
using Vantle::create_child;
using Vantle::VAttribute;
using Vantle::VController;
using Vantle::VStyle;
using Vantle::VTheme;
using vantle_test::SignalLog;
using vantle_test::style_from;
using vantle_test::TempDir;
using vantle_test::text_of;
using vantle_test::theme_with_primary;
using vantle_test::write_file;

// The fixture shares VController::instance() across tests, so whatever a test leaves in the root
// tree, the theme registry or the active theme is seen by later ones; that is why several tests
// end by resetting the active theme, clearing a map or removing children.
class Controller : public ::testing::Test {
protected:
    // StartsEmpty checks that instance() hands back this same object each time.
    VController& controller = VController::instance();
    VStyle* root = controller.root_style();

    // A root style S whose attribute x follows the active theme's Primary.
    VAttribute* linked_attribute() {
        // release() keeps a raw pointer to the style after root takes ownership through add_child;
        // the returned attribute lives as long as root keeps S.
        auto* style = style_from("S", R"({"x": "L:Theme/Primary"})").release();
        root->add_child(std::unique_ptr<VStyle>(style));
        return style->find_attribute("x");
    }
};

// Expects the singleton with nothing registered, no active theme, no custom style switched on and
// a root style with an empty name and no children.
TEST_F(Controller, StartsEmpty) {
    EXPECT_EQ(&VController::instance(), &controller);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->object_name(), "");
    EXPECT_TRUE(root->VObject::children().empty());
    EXPECT_TRUE(controller.styles().empty());
    EXPECT_TRUE(controller.themes().empty());
    EXPECT_EQ(controller.active_theme(), nullptr);
    EXPECT_TRUE(controller.active_custom_styles().empty());
}

// The case table runs twice, once with no active theme and once with one, and each case is checked
// in both its text form and its list-of-parts form so the two lookups are held to the same
// answers.
TEST_F(Controller, FindStyleByTextAndParts) {
    auto* a = create_child<VStyle>(root, "A");
    auto* b = create_child<VStyle>(a, "B");
    // A root style that happens to be named Theme: only the whole text "Theme" means
    // the active theme, while a list whose first part is Theme always does.
    auto* root_theme_primary = create_child<VStyle>(create_child<VStyle>(root, "Theme"), "Primary");
    // Not registered and left active after the loop; its destruction at the end of the test clears
    // the controller's active theme, as DestroyedActiveThemeIsForgotten checks.
    VTheme theme("Dark", "P");

    struct Case {
        std::string label;
        std::string text;
        std::deque<std::string> parts;
        VStyle* expected;
        bool is_active_theme;  // the expectation is the active theme (null while none)
    };
    const std::vector<Case> cases = {
        {"empty", "", {}, nullptr, false},
        {"one level", "A", {"A"}, a, false},
        {"two levels", "A/B", {"A", "B"}, b, false},
        {"trailing slash", "A/B/", {"A", "B"}, b, false},
        {"missing", "A/X", {"A", "X"}, nullptr, false},
        {"Theme", "Theme", {"Theme"}, nullptr, true},
        {"case matters", "theme", {"theme"}, nullptr, false},
    };
    for (VTheme* active : {static_cast<VTheme*>(nullptr), &theme}) {
        controller.set_active_theme(active);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label + (active ? " with theme" : " without theme"));
            // Only the "Theme" case depends on the pass: it expects null in the first pass and
            // &theme in the second.
            VStyle* expected = c.is_active_theme ? active : c.expected;
            EXPECT_EQ(controller.find_style(c.text), expected);
            EXPECT_EQ(controller.find_style(c.parts), expected);
        }
        SCOPED_TRACE(active ? "with theme" : "without theme");
        // The text form resolves "Theme/Primary" through the root tree, reaching the root child
        // named Theme, because only the whole text "Theme" stands for the active theme.
        EXPECT_EQ(controller.find_style("Theme/Primary"), root_theme_primary);
        // The list form stops at a first part of Theme and returns the active theme itself, so
        // both this line and the next give the theme even though it has no child A; without a
        // theme both give null.
        EXPECT_EQ(controller.find_style(std::deque<std::string>{"Theme", "Primary"}), active);
        EXPECT_EQ(controller.find_style(std::deque<std::string>{"Theme", "A", "B"}), active);
    }
}

// set_active_theme returns true only when the pointer actually changes, and each change
// re-resolves links, giving exactly one change signal on x.
TEST_F(Controller, SetActiveThemeResolvesOnlyOnChange) {
    VAttribute* x = linked_attribute();
    SignalLog log;
    log.record_change(x, "x");
    auto one = theme_with_primary("One", "#111111");
    auto two = theme_with_primary("Two", "#222222");

    // Null to null is no change: false, and no signal.
    EXPECT_FALSE(controller.set_active_theme(nullptr));
    EXPECT_EQ(log.count("x"), 0);

    // Themes that are not registered are taken all the same.
    EXPECT_TRUE(controller.set_active_theme(one.get()));
    EXPECT_EQ(controller.active_theme(), one.get());
    EXPECT_EQ(text_of(x), "#111111");
    EXPECT_EQ(log.count("x"), 1);

    // Setting the same theme again returns false and emits nothing, so the count stays at 1.
    EXPECT_FALSE(controller.set_active_theme(one.get()));
    EXPECT_EQ(log.count("x"), 1);

    EXPECT_TRUE(controller.set_active_theme(two.get()));
    EXPECT_EQ(text_of(x), "#222222");
    EXPECT_EQ(log.count("x"), 2);

    // No theme: the links are resolved again and keep what they had.
    EXPECT_TRUE(controller.set_active_theme(nullptr));
    EXPECT_EQ(controller.active_theme(), nullptr);
    EXPECT_EQ(log.count("x"), 3);
    // Two is still alive here, and x's link keeps pointing at its Primary after the theme is
    // switched off.
    EXPECT_EQ(x->link()->attribute(), two->find_attribute("Primary"));
    // Activating a theme never registered it.
    EXPECT_TRUE(controller.themes().empty());
}

// A destroyed active theme must not be left dangling, whether the registry destroyed it or the
// host that owned it did.
TEST_F(Controller, DestroyedActiveThemeIsForgotten) {
    struct Case {
        std::string label;
        bool registered;
    };
    const std::vector<Case> cases = {{"erased from themes()", true},
                                     {"deleted by its host", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        VAttribute* x = linked_attribute();
        auto theme = theme_with_primary("Dark", "#111111");
        VTheme* raw = theme.get();
        if (c.registered) {
            // Ownership moves into the registry; raw stays valid until the erase below.
            controller.add_theme(std::move(theme));
        }
        ASSERT_TRUE(controller.set_active_theme(raw));

        if (c.registered) {
            // The registry key is the display id, the name followed by the second constructor
            // argument in parentheses.
            controller.themes().erase("Dark (P)");
        } else {
            theme.reset();
        }
        EXPECT_EQ(controller.active_theme(), nullptr);
        EXPECT_EQ(controller.find_style("Theme"), nullptr);
        // The active theme is already null, so clearing it reports no change.
        EXPECT_FALSE(controller.set_active_theme(nullptr));
        // The follower keeps the last value it saw.
        EXPECT_EQ(text_of(x), "#111111");
        // The link is dropped rather than left pointing into the destroyed theme.
        EXPECT_EQ(x->link(), nullptr);

        auto other = theme_with_primary("Other", "#222222");
        // The controller still activates and clears themes after the loss; other is switched off
        // before it goes out of scope.
        EXPECT_TRUE(controller.set_active_theme(other.get()));
        EXPECT_TRUE(controller.set_active_theme(nullptr));
        // x->parent() is the style S from linked_attribute, so the next pass starts with a fresh
        // S.
        root->remove_child(x->parent());
    }
}

// A theme added under the display id of the active theme destroys the old one and becomes active
// in its place, with links moved over.
TEST_F(Controller, AddThemeUnderTheActiveIdTakesOver) {
    VAttribute* x = linked_attribute();
    controller.add_theme(theme_with_primary("Dark", "#111111"));
    VTheme* old = controller.theme("Dark (P)");
    bool old_destroyed = false;
    old->on_destroyed([&] { old_destroyed = true; });
    ASSERT_TRUE(controller.set_active_theme(old));
    SignalLog log;
    log.record_change(x, "x");

    controller.add_theme(theme_with_primary("Dark", "#222222"));
    VTheme* replacement = controller.theme("Dark (P)");
    EXPECT_TRUE(old_destroyed);
    EXPECT_NE(replacement, nullptr);
    EXPECT_EQ(controller.active_theme(), replacement);
    EXPECT_EQ(controller.themes().size(), 1u);

    // The link moved on to the new theme instead of breaking with the old one.
    VAttribute* primary = replacement->find_attribute("Primary");
    ASSERT_NE(x->link(), nullptr);
    EXPECT_EQ(x->link()->attribute(), primary);
    // Only x depends on the replacement's Primary, which shows that the link was rebound, not
    // copied.
    EXPECT_EQ(primary->dependent_attributes(false), std::vector<VAttribute*>{x});
    EXPECT_EQ(text_of(x), "#222222");
    // The swap produces a single change on x, so the old and new values are never both announced.
    EXPECT_EQ(log.count("x"), 1);
    // A later edit reaches x, so the link is live.
    primary->set_value("#333333");
    EXPECT_EQ(text_of(x), "#333333");
}

// Replacing a registered theme that is not active leaves the active pointer alone.
TEST_F(Controller, AddThemeUnderAnotherIdLeavesTheActiveTheme) {
    auto active = theme_with_primary("Active", "#000000");
    controller.set_active_theme(active.get());
    controller.add_theme(theme_with_primary("Dark", "#111111"));
    bool first_destroyed = false;
    controller.theme("Dark (P)")->on_destroyed([&] { first_destroyed = true; });

    controller.add_theme(theme_with_primary("Dark", "#222222"));
    EXPECT_TRUE(first_destroyed);
    EXPECT_EQ(text_of(controller.theme("Dark (P)")->find_attribute("Primary")), "#222222");
    EXPECT_EQ(controller.active_theme(), active.get());
    // Clears the active theme before the local theme `active` is destroyed.
    controller.set_active_theme(nullptr);
}

TEST_F(Controller, ThemeAddedFiresBeforeTheThemeIsStored) {
    // The slots stay connected for the controller's life, so they own what they record.
    struct Record {
        std::vector<std::string> calls;
        VTheme* seen = nullptr;
        bool stored_during_slot = true;
    };
    auto record = std::make_shared<Record>();
    VController* registry = &controller;
    controller.on_theme_added([record, registry](VTheme* theme) {
        record->seen = theme;
        record->calls.push_back("first " + theme->display_id());
        // The flag is false only if the map is empty and the id is unknown, so the expectation
        // below shows the theme is not yet stored while the slots run.
        record->stored_during_slot =
            !registry->themes().empty() || registry->theme(theme->display_id()) != nullptr;
        // The rename changes the display id; the second slot, connected later, sees "Renamed (P)".
        theme->set_object_name("Renamed");
    });
    controller.on_theme_added(
        [record](VTheme* theme) { record->calls.push_back("second " + theme->display_id()); });

    // A null theme is ignored: no slot runs and nothing is stored.
    controller.add_theme(nullptr);
    EXPECT_TRUE(record->calls.empty());
    EXPECT_TRUE(controller.themes().empty());

    auto theme = std::make_unique<VTheme>("Dark", "P");
    VTheme* raw = theme.get();
    controller.add_theme(std::move(theme));
    EXPECT_EQ(record->seen, raw);
    EXPECT_FALSE(record->stored_during_slot);
    // The slots run in the order they were connected.
    EXPECT_EQ(record->calls, (std::vector<std::string>{"first Dark (P)", "second Renamed (P)"}));
    // The key is taken after the slots ran.
    EXPECT_EQ(controller.theme("Renamed (P)"), raw);
    EXPECT_EQ(controller.theme("Dark (P)"), nullptr);
    EXPECT_EQ(controller.themes().size(), 1u);
}

// theme() only looks keys up: neither a bare name, a different suffix nor an empty id adds an
// entry.
TEST_F(Controller, ThemeLookupNeverInserts) {
    controller.add_theme(std::make_unique<VTheme>("Dark", "P"));
    for (const char* id : {"Dark", "Dark (Q)", ""}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(controller.theme(id), nullptr);
    }
    EXPECT_EQ(controller.themes().size(), 1u);
}

TEST_F(Controller, ActiveThemeOfALocalControllerMayOutliveIt) {
    // The controller's watch on the theme goes with the controller.
    VTheme theme("Dark", "P");
    VStyle* styled = nullptr;
    {
        // A controller separate from the singleton, destroyed at the end of this block while the
        // theme it made active lives on.
        VController local;
        EXPECT_TRUE(local.set_active_theme(&theme));
        // styles() is a map the host can assign into directly, without a loader.
        local.styles()["U"] = style_from("U", R"({"B": {"x": "#100001"}})");
        styled = local.styles()["U"].get();
        EXPECT_TRUE(local.toggle_custom_style("U"));
        EXPECT_EQ(local.active_custom_styles(), std::vector<VStyle*>{styled});
    }
    // The theme can still be used after the controller that watched it is gone.
    EXPECT_EQ(theme.display_id(), "Dark (P)");
}

// ---- custom styles ----

class CustomStyles : public Controller {
protected:
    // SetUp places style B with attributes x and y under root for every custom-style test.
    VStyle* target = nullptr;
    VAttribute* x = nullptr;
    VAttribute* y = nullptr;

    void SetUp() override {
        target = style_from("B", R"({"x": "#000001", "y": "#000002"})").release();
        root->add_child(std::unique_ptr<VStyle>(target));
        x = target->find_attribute("x");
        y = target->find_attribute("y");
    }

    // A user style as read from a user-style directory.
    VStyle* add_user_style(const std::string& name, const std::string& json) {
        // operator[] creates the slot or reuses an existing one; assigning into an existing slot
        // destroys the style that was there.
        auto& slot = controller.styles()[name];
        slot = style_from(name, json, "users/" + name + "/style.json");
        return slot.get();
    }

    // The path is split at the first slash: "B/x" gives the item "B" and the attribute "x". With
    // no slash, npos + 1 wraps to 0, so both lookups get the whole path.
    static VAttribute* attribute_of(VStyle* user_style, const std::string& path) {
        const auto slash = path.find('/');
        return user_style->find_item(path.substr(0, slash))->find_attribute(path.substr(slash + 1));
    }
};

// toggle_custom_style returns the new state: true when switched on, false when switched off.
TEST_F(CustomStyles, ToggleSwitchesOnAndOff) {
    VStyle* user = add_user_style("U1", R"({"B": {"x": "#100001"}})");

    EXPECT_TRUE(controller.toggle_custom_style("U1"));
    EXPECT_EQ(controller.active_custom_styles(), std::vector<VStyle*>{user});
    // The user style's child named B is laid over the root style B, and only the attributes it
    // names (x, not y) get a style attribute.
    EXPECT_EQ(target->style(), user->find_item("B"));
    EXPECT_EQ(x->style_attribute(), attribute_of(user, "B/x"));
    EXPECT_EQ(text_of(x), "#100001");
    EXPECT_EQ(y->style_attribute(), nullptr);
    // The user style itself is never applied anywhere.
    EXPECT_EQ(root->style(), nullptr);

    // The second toggle switches it off and x goes back to its own #000001.
    EXPECT_FALSE(controller.toggle_custom_style("U1"));
    EXPECT_TRUE(controller.active_custom_styles().empty());
    EXPECT_EQ(target->style(), nullptr);
    EXPECT_EQ(x->style_attribute(), nullptr);
    EXPECT_EQ(text_of(x), "#000001");
}

TEST_F(CustomStyles, SwitchingOffClearsWhatIsAppliedNow) {
    VStyle* u1 = add_user_style("U1", R"({"B": {"x": "#100001", "y": "#100002"}})");
    VStyle* u2 = add_user_style("U2", R"({"B": {"x": "#200001"}})");
    ASSERT_TRUE(controller.toggle_custom_style("U1"));
    ASSERT_TRUE(controller.toggle_custom_style("U2"));
    // U2 was switched on last, so it holds B and x, while y keeps U1's overlay because U2 does not
    // name y.
    EXPECT_EQ(target->style(), u2->find_item("B"));
    EXPECT_EQ(x->style_attribute(), attribute_of(u2, "B/x"));
    EXPECT_EQ(y->style_attribute(), attribute_of(u1, "B/y"));

    // Off with U1 undoes U2's overlay, the one applied at that moment; what only
    // U1 names stays.
    EXPECT_FALSE(controller.toggle_custom_style("U1"));
    EXPECT_EQ(target->style(), nullptr);
    EXPECT_EQ(x->style_attribute(), nullptr);
    EXPECT_EQ(y->style_attribute(), attribute_of(u1, "B/y"));
    // U2 stays listed even though its overlay was just removed.
    EXPECT_EQ(controller.active_custom_styles(), std::vector<VStyle*>{u2});
}

// A user-style child's name is used as a path from the root: "A/C" reaches the nested style.
TEST_F(CustomStyles, ChildrenAreLaidOverTheStyleAtTheirPath) {
    auto* nested = create_child<VStyle>(create_child<VStyle>(root, "A"), "C");
    auto* z = create_child<VAttribute>(nested, "z", "#000003");
    // Made in code, so the child's name may hold a path; Missing finds nothing.
    auto& slot = controller.styles()["U"];
    slot = std::make_unique<VStyle>("U");
    auto* overlay = create_child<VStyle>(slot.get(), "A/C");
    auto* overlay_z = create_child<VAttribute>(overlay, "z", "#300003");
    // No root style is named Missing, so this overlay applies nowhere and B's x is untouched.
    create_child<VAttribute>(create_child<VStyle>(slot.get(), "Missing"), "x", "#300001");

    EXPECT_TRUE(controller.toggle_custom_style("U"));
    EXPECT_EQ(nested->style(), overlay);
    EXPECT_EQ(z->style_attribute(), overlay_z);
    EXPECT_EQ(target->style(), nullptr);
    EXPECT_EQ(x->style_attribute(), nullptr);
    EXPECT_EQ(controller.active_custom_styles().size(), 1u);

    EXPECT_FALSE(controller.toggle_custom_style("U"));
    EXPECT_EQ(z->style_attribute(), nullptr);
}

// A user style whose children match nothing is still listed as on and switches off normally.
TEST_F(CustomStyles, UserStyleThatNamesNothingStillSwitches) {
    VStyle* user = add_user_style("U", R"({"Elsewhere": {"x": "#100001"}})");
    EXPECT_TRUE(controller.toggle_custom_style("U"));
    EXPECT_EQ(controller.active_custom_styles(), std::vector<VStyle*>{user});
    EXPECT_EQ(target->style(), nullptr);
    EXPECT_EQ(x->style_attribute(), nullptr);
    EXPECT_FALSE(controller.toggle_custom_style("U"));
    EXPECT_TRUE(controller.active_custom_styles().empty());
}

TEST_F(CustomStyles, UnregisteredNameChangesNothing) {
    add_user_style("U1", R"({"B": {"x": "#100001"}})");
    // operator[] leaves a null style under "Empty", which brings the map to two entries.
    controller.styles()["Empty"];  // a key the host left without a style
    // An unknown name, the empty name, a name that differs only in case and a key holding null all
    // return false, add no entry and switch nothing on.
    for (const char* name : {"Nope", "", "u1", "Empty"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(controller.toggle_custom_style(name));
        EXPECT_EQ(controller.styles().size(), 2u);
        EXPECT_TRUE(controller.active_custom_styles().empty());
        EXPECT_EQ(x->style_attribute(), nullptr);
    }
}

// Three ways the map itself destroys a switched-on user style; in each, the style must be switched
// off before it is gone.
TEST_F(CustomStyles, DestroyedUserStyleIsSwitchedOffFirst) {
    struct Case {
        std::string label;
        void (*destroy)(VController&);
        bool replaced;
    };
    const std::vector<Case> cases = {
        {"erased", [](VController& c) { c.styles().erase("U1"); }, false},
        {"assigned over",
         [](VController& c) { c.styles()["U1"] = style_from("U1", R"({"B": {"y": "#900002"}})"); },
         true},
        {"reset in place", [](VController& c) { c.styles()["U1"].reset(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        add_user_style("U1", R"({"B": {"x": "#100001", "y": "#100002"}})");
        ASSERT_TRUE(controller.toggle_custom_style("U1"));

        c.destroy(controller);
        EXPECT_TRUE(controller.active_custom_styles().empty());
        EXPECT_EQ(target->style(), nullptr);
        EXPECT_EQ(x->style_attribute(), nullptr);
        EXPECT_EQ(y->style_attribute(), nullptr);
        EXPECT_EQ(text_of(x), "#000001");
        // The style now under the name starts switched off.
        EXPECT_EQ(controller.toggle_custom_style("U1"), c.replaced);
        if (c.replaced) {
            EXPECT_EQ(text_of(y), "#900002");
            EXPECT_FALSE(controller.toggle_custom_style("U1"));
        }
        // Empties the map so the next case adds U1 afresh.
        controller.styles().clear();
    }
}

TEST_F(CustomStyles, SlotsOfTheSwitchOffNoLongerSeeTheDestroyedStyle) {
    // Switching off a destroyed style fires the root tree's signals while the style
    // is half gone: a slot that asks for the active styles must not be handed it.
    VStyle* user = add_user_style("U1", R"({"B": {"x": "#100001"}})");
    ASSERT_TRUE(controller.toggle_custom_style("U1"));
    int slots_run = 0;
    int saw_destroyed_style = 0;
    // Counts how often the destroyed style appears in the active list seen by each slot; the test
    // expects 0.
    auto check = [&] {
        ++slots_run;
        const auto active = controller.active_custom_styles();
        saw_destroyed_style += std::count(active.begin(), active.end(), user);
    };
    // Both signals fire while erase switches the style off.
    target->on_style_applied(check);
    x->on_change(check);

    controller.styles().erase("U1");
    EXPECT_GT(slots_run, 0);
    EXPECT_EQ(saw_destroyed_style, 0);
}

// Destroying U1 while U2 is also on removes U1 from the list and leaves nothing pointing into it.
TEST_F(CustomStyles, DestroyingOneOfTwoActiveStylesLeavesNoPointerToIt) {
    VStyle* u1 = add_user_style("U1", R"({"B": {"x": "#100001", "y": "#100002"}})");
    VStyle* u2 = add_user_style("U2", R"({"B": {"x": "#200001"}})");
    ASSERT_TRUE(controller.toggle_custom_style("U1"));
    ASSERT_TRUE(controller.toggle_custom_style("U2"));
    const VStyle* u1_child = u1->find_item("B");
    const VAttribute* u1_x = attribute_of(u1, "B/x");

    controller.styles().erase("U1");
    EXPECT_EQ(controller.active_custom_styles(), std::vector<VStyle*>{u2});
    EXPECT_NE(target->style(), u1_child);
    // Whether x now has U2's attribute or none is not checked here, only that U1's is gone.
    EXPECT_NE(x->style_attribute(), u1_x);
    EXPECT_EQ(y->style_attribute(), nullptr);
    // Only U1 named y, so y returns to its own value.
    EXPECT_EQ(text_of(y), "#000002");
}

// A toggle made from a slot of the outer toggle must leave the list consistent with the final
// state, with no duplicates.
TEST_F(CustomStyles, ToggleFromASlotOfTheSameToggleEndsAsTheListSays) {
    add_user_style("U1", R"({"B": {"x": "#100001"}})");
    bool nested_call = false;
    std::vector<bool> nested_results;
    // The flag is cleared before the nested call so that call does not recurse; the id lets the
    // slot be disconnected at the end.
    const auto id = x->on_change([&] {
        if (nested_call) {
            nested_call = false;
            nested_results.push_back(controller.toggle_custom_style("U1"));
        }
    });

    // Switching on: the nested call sees it still off and switches it on as well;
    // it is listed once.
    nested_call = true;
    EXPECT_TRUE(controller.toggle_custom_style("U1"));
    // The nested call saw U1 still off and also returned true, yet U1 is listed once.
    EXPECT_EQ(nested_results, std::vector<bool>{true});
    EXPECT_EQ(controller.active_custom_styles().size(), 1u);
    EXPECT_EQ(text_of(x), "#100001");

    // Switching off: the nested call sees it still on and switches it off; it ends off.
    nested_call = true;
    nested_results.clear();
    EXPECT_FALSE(controller.toggle_custom_style("U1"));
    EXPECT_EQ(nested_results, std::vector<bool>{false});
    EXPECT_TRUE(controller.active_custom_styles().empty());
    EXPECT_EQ(target->style(), nullptr);
    EXPECT_EQ(x->style_attribute(), nullptr);
    EXPECT_EQ(text_of(x), "#000001");
    // After the nested off, the style can be switched on again normally.
    EXPECT_TRUE(controller.toggle_custom_style("U1"));
    x->disconnect_change(id);
}

// Loading a directory that holds a user style under an existing name replaces it; the old one is
// switched off and the new one starts off.
TEST_F(CustomStyles, ReloadedUserStyleReplacesASwitchedOnOne) {
    TempDir first;
    TempDir second;
    fs::create_directories(first.path() / "U1");
    fs::create_directories(second.path() / "U1");
    // Each user style sits in its own directory, and its JSON is keyed by the style's name.
    write_file(first.path() / "U1" / "style.json", R"({"U1": {"B": {"x": "#100001"}}})");
    write_file(second.path() / "U1" / "style.json", R"({"U1": {"B": {"y": "#200002"}}})");

    controller.load_user_styles(first.path());
    ASSERT_TRUE(controller.toggle_custom_style("U1"));
    ASSERT_EQ(text_of(x), "#100001");

    controller.load_user_styles(second.path());
    EXPECT_TRUE(controller.active_custom_styles().empty());
    EXPECT_EQ(target->style(), nullptr);
    EXPECT_EQ(x->style_attribute(), nullptr);
    // x drops the first file's overlay and returns to its own value.
    EXPECT_EQ(text_of(x), "#000001");
    EXPECT_TRUE(controller.toggle_custom_style("U1"));
    // The reloaded U1 names y, not x.
    EXPECT_EQ(text_of(y), "#200002");
}

TEST_F(Controller, AThemeBeingDestroyedIsNoLongerActive) {
    // Enough attributes for the theme's lookups to take their fast path.
    auto theme = std::make_unique<VTheme>("Wide", "P");
    for (int i = 0; i < 45; ++i) {
        create_child<VAttribute>(theme.get(), "a" + std::to_string(i), "#a");
    }
    VStyle* s = style_from("S", R"({"x": "L:Theme/a7"})").release();
    root->add_child(std::unique_ptr<VStyle>(s));
    VAttribute* x = s->find_attribute("x");
    struct Seen {
        VTheme* active = nullptr;
        VStyle* by_path = nullptr;
        VTheme* by_id = nullptr;
        bool made_active = true;
    } seen;
    // Each theme added from here on gets a destroyed slot that records what the controller reports
    // while the theme is being destroyed.
    controller.on_theme_added([&](VTheme* added) {
        added->on_destroyed([&, added] {
            seen.active = controller.active_theme();
            seen.by_path = controller.find_style("Theme");
            seen.by_id = controller.theme("Wide (P)");
            // Re-resolving links during destruction must not bind x to the dying theme.
            root->resolve_links();
            // Activating the dying theme must be refused.
            seen.made_active = controller.set_active_theme(added);
        });
    });
    controller.add_theme(std::move(theme));
    ASSERT_TRUE(controller.set_active_theme(controller.theme("Wide (P)")));
    ASSERT_NE(x->link()->attribute(), nullptr);

    controller.themes().erase("Wide (P)");
    EXPECT_EQ(seen.active, nullptr);
    EXPECT_EQ(seen.by_path, nullptr);
    EXPECT_EQ(seen.by_id, nullptr);
    // Before the slot ran, the active theme, the lookup by path and the lookup by id had all
    // stopped returning the theme.
    EXPECT_FALSE(seen.made_active);
    EXPECT_EQ(controller.active_theme(), nullptr);
    EXPECT_EQ(x->link(), nullptr);
    // The link is gone, but x keeps the value it last resolved.
    EXPECT_EQ(std::get<std::string>(x->value()), "#a");
    // Clearing root's children directly removes S, leaving the singleton's root empty.
    root->VObject::children().clear();
}

TEST_F(Controller, SlotsOfADyingThemeCannotChangeTheMapThatIsClearingIt) {
    TempDir dir;
    write_file(dir.path() / "themes" / "Light" / "theme.json", R"({"Light": {"p": "#fff"}})");
    write_file(dir.path() / "users" / "U" / "style.json", R"({"U": {"S": {"x": "#u"}}})");
    controller.add_theme(std::make_unique<VTheme>("Dark", "P"));
    controller.add_theme(std::make_unique<VTheme>("Dim", "P"));
    int slots = 0;
    for (auto& entry : controller.themes()) {
        // Each slot tries loading themes, adding a theme and loading user styles while the themes
        // map is being cleared.
        entry.second->on_destroyed([&] {
            ++slots;
            controller.load_themes(dir.path() / "themes");
            controller.add_theme(std::make_unique<VTheme>("Late", "P"));
            // Dim (P) is not found from inside the clear, whichever of the two themes is destroyed
            // first.
            EXPECT_EQ(controller.theme("Dim (P)"), nullptr);
            controller.load_user_styles(dir.path() / "users");
        });
    }
    controller.themes().clear();
    // Each of the two themes was destroyed once, and the map ends empty: the slots' additions were
    // refused.
    EXPECT_EQ(slots, 2);
    EXPECT_TRUE(controller.themes().empty());
    // The user styles' map was not being cleared: loading into it went on.
    EXPECT_EQ(controller.styles().count("U"), 1u);
    // After the clear, loading works again and brings in the one theme, Light.
    controller.load_themes(dir.path() / "themes");
    EXPECT_EQ(controller.themes().size(), 1u);
    controller.themes().clear();
    controller.styles().clear();
}

TEST_F(Controller, SlotsOfWhatTheHostStoredItselfCannotChangeTheMapClearingIt) {
    // Stored straight into the maps and cleared before any other call: the slots that
    // the clear fires must be refused the half-cleared map all the same.
    struct Case {
        const char* label;
        bool themes;  // else the user styles
    };
    const std::vector<Case> cases = {{"themes", true}, {"user styles", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        VController local;
        std::vector<bool> answered;
        const auto ask = [&] {
            // During the clear, theme("A") must find nothing and toggling "A" must return false.
            answered.push_back(c.themes ? local.theme("A") != nullptr
                                        : local.toggle_custom_style("A"));
        };
        for (const char* name : {"A", "B"}) {
            if (c.themes) {
                // Stored directly, so no theme-added slot runs for these.
                local.themes()[name] = std::make_unique<VTheme>(name, "P");
                local.themes()[name]->on_destroyed(ask);
            } else {
                local.styles()[name] = style_from(name, "{}");
                local.styles()[name]->on_destroyed(ask);
            }
        }
        if (c.themes) {
            local.themes().clear();
        } else {
            local.styles().clear();
        }
        // One answer per destroyed entry, each refused.
        EXPECT_EQ(answered, (std::vector<bool>{false, false}));
        EXPECT_TRUE(local.active_custom_styles().empty());
    }
}

TEST_F(CustomStyles, AUserStyleDestroyedWhileItIsSwitchedOffIsNoLongerListed) {
    // A slot of the switch-off destroys the style; later slots of the same switch-off
    // ask for the active styles.
    struct Case {
        std::string label;
        void (*destroy)(VController&);
    };
    const std::vector<Case> cases = {
        {"erased", [](VController& c) { c.styles().erase("U1"); }},
        {"reset in place", [](VController& c) { c.styles()["U1"].reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        add_user_style("U1", R"({"B": {"x": "#100001", "y": "#100002"}})");
        ASSERT_TRUE(controller.toggle_custom_style("U1"));
        bool destroyed = false;
        std::vector<std::string> listed;
        // The first change on x destroys U1 once, from inside the switch-off.
        const auto destroy_id = x->on_change([&] {
            if (!destroyed) {
                destroyed = true;
                c.destroy(controller);
            }
        });
        // Lists what the controller reports as active during the same switch-off.
        const auto ask_id = y->on_change([&] {
            for (VStyle* style : controller.active_custom_styles()) {
                listed.push_back(style->object_name());
            }
        });

        EXPECT_FALSE(controller.toggle_custom_style("U1"));
        EXPECT_TRUE(destroyed);
        // No slot of the switch-off is given any style, including the one it destroyed.
        EXPECT_TRUE(listed.empty());
        EXPECT_TRUE(controller.active_custom_styles().empty());
        EXPECT_EQ(target->style(), nullptr);
        EXPECT_EQ(y->style_attribute(), nullptr);
        EXPECT_EQ(text_of(y), "#000002");
        x->disconnect_change(destroy_id);
        y->disconnect_change(ask_id);
        // Empties the map, including the null entry a reset leaves, before the next case.
        controller.styles().clear();
    }
}

// Erasing the only active user style runs B's style-applied slot once, and that slot's attempt to
// switch U back on is refused.
TEST_F(CustomStyles, ErasingTheOnlyUserStyleLetsNoSlotSwitchItOnAgain) {
    add_user_style("U", R"({"B": {"x": "#u"}})");
    ASSERT_TRUE(controller.toggle_custom_style("U"));
    int slots = 0;
    bool switched = false;
    target->on_style_applied([&] {
        ++slots;
        switched = controller.toggle_custom_style("U") || switched;
    });
    controller.styles().erase("U");
    // The slot ran exactly once, so the refused toggle changed nothing further.
    EXPECT_EQ(slots, 1);
    EXPECT_FALSE(switched);
    EXPECT_TRUE(controller.active_custom_styles().empty());
    EXPECT_EQ(target->style(), nullptr);
    EXPECT_EQ(x->style_attribute(), nullptr);
}

}  // namespace
