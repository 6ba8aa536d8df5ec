// Slots that destroy what an operation is walking: the operation never touches an
// object a slot destroyed, and goes on over what is left.
#include <Vantle/vcontroller>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Vantle/vattribute>
#include <Vantle/vstyle>
#include <Vantle/vtheme>

#include "support_capture.h"
#include "support_model.h"
#include "support_resources.h"

namespace {

using Vantle::create_child;
using Vantle::VAttribute;
using Vantle::VController;
using Vantle::VObject;
using Vantle::VStyle;
using Vantle::VTheme;
using vantle_test::LogCapture;
using vantle_test::style_from;
using vantle_test::theme_with_primary;

// Removes the object from its parent the first time it is called.
std::function<void()> destroy_once(VObject* object) {
    // The flag lives inside the mutable lambda, so each returned function acts only once even when
    // a signal calls it again; later calls never touch the possibly freed object.
    return [object, done = false]() mutable {
        if (!done) {
            done = true;
            // The object must still have a parent on the first call; it is destroyed through that
            // parent's remove_child.
            object->parent()->remove_child(object);
        }
    };
}

// Compares raw pointers and never dereferences object, so it can be called after the object has
// been destroyed.
bool has_child(const VObject* parent, const VObject* object) {
    for (const auto& child : parent->children()) {
        if (child.get() == object) {
            return true;
        }
    }
    return false;
}

// Reads every attribute below the style: a link left pointing at a destroyed
// target shows up as a read of freed memory.
void read_everything(VStyle* style) {
    // The recursive search (true) also reaches attributes in nested styles and states, so one
    // stale link anywhere below is read.
    for (VAttribute* attribute : style->find_children<VAttribute>(true)) {
        (void)attribute->value();
        (void)attribute->type_index();
        (void)attribute->dependent_attributes(true);
    }
}

// Each test works on the process-wide controller and its root style; tests that add root styles
// remove them at the end of each case.
class Slots : public ::testing::Test {
protected:
    LogCapture log;
    VController& controller = VController::instance();
    VStyle* root = controller.root_style();

    VStyle* add_root_style(const std::string& name, const std::string& definition) {
        return vantle_test::add_style_from(root, name, definition);
    }
};

// Each case hooks one signal so that it destroys one of three attributes in the middle of
// a->create_link(t), which moves a's link from o to t.
TEST_F(Slots, CreateLinkStopsShortOfWhatItsSlotsDestroyed) {
    enum Hook { own_change, own_link_change, target_link_change };
    struct Case {
        const char* label;
        Hook hook;
        const char* victim;  // "a" links, "t" is the new target, "o" the old one
    };
    const std::vector<Case> cases = {
        {"own change destroys the attribute", own_change, "a"},
        {"own change destroys the target", own_change, "t"},
        {"own link change destroys the attribute", own_link_change, "a"},
        {"own link change destroys the target", own_link_change, "t"},
        {"own link change destroys the old target", own_link_change, "o"},
        {"target link change destroys the attribute", target_link_change, "a"},
        {"target link change destroys the target", target_link_change, "t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        VStyle style("S");
        auto* a = create_child<VAttribute>(&style, "a");
        auto* t = create_child<VAttribute>(&style, "t", "#t");
        auto* o = create_child<VAttribute>(&style, "o", "#o");
        // a starts linked to o, so the relink has an old target whose own link-change signal can
        // fire.
        a->create_link(o);
        VAttribute* victim = style.find_attribute(c.victim);
        // Only the target_link_change cases hook t; all the others hook a itself.
        VAttribute* hooked = c.hook == target_link_change ? t : a;
        if (c.hook == own_change) {
            hooked->on_change(destroy_once(victim));
        } else {
            hooked->on_link_change(destroy_once(victim));
        }

        a->create_link(t);
        // Each case's slot must really fire during the relink, otherwise nothing was tested.
        ASSERT_FALSE(has_child(&style, victim));
        read_everything(&style);
        // When a and t both survive and a still has a link, the link must be complete in both
        // directions: a points at t, and t lists a as its only direct dependent.
        if (has_child(&style, a) && has_child(&style, t) && a->link() != nullptr) {
            EXPECT_EQ(a->link()->attribute(), t);
            EXPECT_EQ(t->dependent_attributes(false), std::vector<VAttribute*>{a});
        }
        if (!has_child(&style, t) && has_child(&style, a)) {
            // The target went while the link was being made: nothing points at it.
            EXPECT_TRUE(a->link() == nullptr || a->link()->attribute() == nullptr);
        }
    }
}

TEST_F(Slots, ThemeSwitchGoesOnOverWhatIsLeft) {
    struct Case {
        const char* label;
        const char* victim;  // a path below the root, or "Theme"
        // False where B or the theme is gone, since then x has nothing to resolve to.
        bool later_style_resolved;
    };
    const std::vector<Case> cases = {
        {"its own style", "A", true},
        {"a later sibling attribute", "A/c", true},
        {"a later root style", "B", false},
        {"the theme itself", "Theme", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // b, c and d all link to the theme's Primary; the cases treat c as a sibling after b, so
        // b's slot fires before c is reached.
        VStyle* a = add_root_style(
            "A", R"({"b": "L:Theme/Primary", "c": "L:Theme/Primary", "d": "L:Theme/Primary"})");
        VStyle* b = add_root_style("B", R"({"x": "L:Theme/Primary"})");
        VAttribute* x = b->find_attribute("x");
        // The theme is held by an owner that the "Theme" case resets, destroying it while it is
        // being made active.
        auto theme = theme_with_primary("Dark", "#d0d0d0");
        const std::string victim = c.victim;
        // Guards the slot, because the switch may change b more than once.
        bool done = false;
        a->find_attribute("b")->on_change([&] {
            if (done) {
                return;
            }
            done = true;
            if (victim == "Theme") {
                theme.reset();
            } else if (victim == "A") {
                root->remove_child(a);
            } else if (victim == "B") {
                root->remove_child(b);
            } else {
                a->remove_child(a->find_attribute("c"));
            }
        });

        controller.set_active_theme(theme.get());
        read_everything(root);
        // Once c has been removed, d, which comes after it, must still have been resolved.
        if (victim == "A/c") {
            EXPECT_NE(a->find_attribute("d")->link()->attribute(), nullptr);
        }
        if (c.later_style_resolved) {
            EXPECT_NE(x->link()->attribute(), nullptr);
        }
        // Resets between cases by detaching the theme and removing every root style, so the next
        // case's add_root_style starts from an empty root.
        controller.set_active_theme(nullptr);
        root->children().clear();
    }
}

TEST_F(Slots, ToggleGoesOnOverWhatIsLeft) {
    struct Case {
        const char* label;
        bool on;                  // switching on, else off
        bool style_applied_slot;  // else an attribute's change slot
        std::string victim;       // a root path, or "user" for the user style
    };
    // 16 cases: on or off, a style-applied or change slot, and four victims.
    std::vector<Case> cases;
    for (bool on : {true, false}) {
        for (bool applied : {true, false}) {
            for (const char* victim : {"B", "B/I", "C", "user"}) {
                // The label stays empty; SCOPED_TRACE builds one from the flags.
                cases.push_back({"", on, applied, victim});
            }
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.on ? "on, " : "off, ") +
                     (c.style_applied_slot ? "style applied, " : "change, ") + c.victim);
        VStyle* b = add_root_style("B", R"({"x": "#1", "y": "#2", "I": {"z": "#3"}})");
        add_root_style("C", R"({"w": "#4"})");
        // styles() is a map keyed by name; U overrides B, B/I and C, so toggling it walks all
        // three.
        auto& user = controller.styles()["U"];
        user = style_from(
            "U", R"({"B": {"x": "#u1", "y": "#u2", "I": {"z": "#u3"}}, "C": {"w": "#u4"}})",
            "users/U/style.json");
        // For the off cases U is switched on first, so the toggle under test turns it off; that
        // first toggle must report on.
        if (!c.on) {
            ASSERT_TRUE(controller.toggle_custom_style("U"));
        }
        // By default the slot erases U from the map; root-path victims replace this with
        // destroy_once.
        std::function<void()> destroy = [&] { controller.styles().erase("U"); };
        if (c.victim != "user") {
            VStyle* victim = controller.find_style(c.victim);
            destroy = destroy_once(victim);
        }
        bool done = false;
        auto once = [&] {
            if (!done) {
                done = true;
                destroy();
            }
        };
        // Either I's style-applied signal or x's change signal carries the slot; both must fire
        // during the toggle, as EXPECT_TRUE(done) checks.
        if (c.style_applied_slot) {
            b->find_item("I")->on_style_applied(once);
        } else {
            b->find_attribute("x")->on_change(once);
        }

        const bool result = controller.toggle_custom_style("U");
        EXPECT_TRUE(done);
        read_everything(root);
        const bool user_left = controller.styles().count("U") != 0;
        // The toggle reports true only when it switched on and U still exists afterwards; an off
        // toggle reports false, and so does an on toggle whose user style was erased midway.
        EXPECT_EQ(result, c.on && user_left);
        // Exactly one custom style is active when the toggle reported on, and none otherwise.
        EXPECT_EQ(controller.active_custom_styles().size(), result ? 1u : 0u);
        // A surviving U that was turned off must still toggle cleanly, first on (true) and then
        // off (false).
        if (user_left && !c.on) {
            EXPECT_TRUE(controller.toggle_custom_style("U"));
            EXPECT_FALSE(controller.toggle_custom_style("U"));
        }
        // Clears the user styles and the root between cases.
        controller.styles().clear();
        root->children().clear();
    }
}

// The middle of three dependents destroys itself from its link-change slot while the target is
// being removed.
TEST_F(Slots, DestroyedTargetLetsGoOfADependentThatDestroyedItself) {
    VStyle style("S");
    auto* target = create_child<VAttribute>(&style, "t", "#t");
    std::vector<VAttribute*> dependents;
    for (const char* name : {"d1", "d2", "d3"}) {
        dependents.push_back(create_child<VAttribute>(&style, name));
        dependents.back()->create_link(target);
    }
    dependents[1]->on_link_change(destroy_once(dependents[1]));

    style.remove_child(target);
    EXPECT_FALSE(has_child(&style, dependents[1]));
    for (VAttribute* kept : {dependents[0], dependents[2]}) {
        // The survivors lose their link but keep "#t", the value they read through it.
        EXPECT_EQ(kept->link(), nullptr);
        EXPECT_EQ(std::get<std::string>(kept->value()), "#t");
    }
}

TEST_F(Slots, LinkChangePassSkipsADependentItsSlotDestroyed) {
    VStyle style("S");
    auto* end = create_child<VAttribute>(&style, "end", "#e");
    auto* first = create_child<VAttribute>(&style, "first");
    auto* second = create_child<VAttribute>(&style, "second");
    auto* third = create_child<VAttribute>(&style, "third");
    for (VAttribute* dependent : {first, second, third}) {
        dependent->create_link(end);
    }
    int third_link_changes = 0;
    third->on_link_change([&] { ++third_link_changes; });
    // first's slot destroys second while end's pass over its dependents is under way.
    first->on_link_change(destroy_once(second));

    auto* head = create_child<VAttribute>(&style, "head", "#h");
    end->create_link(head);  // the far end's pass walks first, second and third
    EXPECT_FALSE(has_child(&style, second));
    // Once in the far end's pass, twice more in the head's (the doubling along chains).
    EXPECT_EQ(third_link_changes, 3);
    // third now reads head's value through end.
    EXPECT_EQ(std::get<std::string>(third->value()), "#h");
}

TEST_F(Slots, WritesAndBreaksStopAtADestroyedAttribute) {
    VStyle style("S");
    auto* target = create_child<VAttribute>(&style, "t", "#t");
    auto* written = create_child<VAttribute>(&style, "w");
    written->create_link(target);
    // set_value on a linked attribute writes through to its target, and the target's change slot
    // then destroys the writer.
    target->on_change(destroy_once(written));
    written->set_value("#new");
    EXPECT_FALSE(has_child(&style, written));
    // The write reached the target before the slot destroyed the writer.
    EXPECT_EQ(std::get<std::string>(target->value()), "#new");

    auto* broken = create_child<VAttribute>(&style, "b");
    broken->create_link(target);
    broken->on_link_change(destroy_once(broken));
    // Breaking the link fires broken's own link-change signal, whose slot destroys broken during
    // the call.
    broken->break_link(true);
    EXPECT_FALSE(has_child(&style, broken));
}

TEST_F(Slots, IncludeGoesOnWhenAMergeSlotDestroysAStyle) {
    // New styles that inherit a link register with its target: the target's slots
    // run in the middle of the include.
    VStyle* t = add_root_style("T", R"({"t": "#t"})");
    // Base's c links to T/t, so after resolve_links t has a dependent, and styles copied from Base
    // gain links to t.
    VStyle* base = add_root_style("Base", R"({"c": "L:T/t", "d": "#d"})");
    root->resolve_links();
    // The victim is first Base, the style being merged from, and then X, the first new style.
    for (const char* victim : {"Base", "X"}) {
        SCOPED_TRACE(victim);
        bool done = false;
        const std::string name = victim;
        // The id is kept so the slot, which captures this iteration's locals, can be disconnected
        // before the next round.
        const auto id = t->find_attribute("t")->on_link_change([&] {
            if (!done) {
                done = true;
                root->remove_child(controller.find_style(name));
            }
        });
        // X and Y both refer to Base through their "->" entries; X also overrides c and adds e.
        vantle_test::register_resources(
            {{std::string("merge/") + victim + ".json",
              R"({"X": {"->": "S:x.json/Base", "c": {}, "e": "#e"}, "Y": {"->": "S:x.json/Base"}})"}});
        // The path is passed without the ".json" suffix that the resource was registered under.
        controller.include_internal(std::string("merge/") + victim);
        EXPECT_TRUE(done);
        read_everything(root);
        if (name == "X") {
            // With X destroyed, Y must still have received Base's d.
            EXPECT_EQ(vantle_test::value_at(controller.find_style("Y"), "d"), "'#d'");
        }
        t->find_attribute("t")->disconnect_link_change(id);
        // The Base round destroyed Base, so it is rebuilt and relinked for the X round.
        if (name == "Base") {
            base = add_root_style("Base", R"({"c": "L:T/t", "d": "#d"})");
            root->resolve_links();
        }
    }
    (void)base;
}

// A slot that removes the child of `parent` named `name` and makes a namesake in
// its place, the first time it runs. The new object is usually made where the old
// one stood, so that only its identity tells them apart.
std::function<void()> replace_once(VObject* parent, const std::string& name,
                                   std::function<void()> make) {
    // Removes only the first child with a matching name and then calls make, even when no child
    // matched.
    return [parent, name, make, done = false]() mutable {
        if (done) {
            return;
        }
        done = true;
        for (const auto& child : parent->children()) {
            if (child->object_name() == name) {
                // Stops at once, because remove_child changes the list that the loop is walking.
                parent->remove_child(child.get());
                break;
            }
        }
        make();
    };
}

// In each case a slot replaces a child with a namesake during an operation, and the operation must
// reach the new object; this holds only if it gathers the children after the signals have run.
TEST_F(Slots, ObjectsMadeByASlotInPlaceOfDestroyedOnesAreWalked) {
    struct Case {
        const char* label;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"applying takes the child styles after the attributes' signals",
         [] {
             auto own = style_from("own", R"({"color": "#1", "Button": {"bg": "#2"}})");
             auto over = style_from("over", R"({"color": "#3", "Button": {"bg": "#4"}})");
             own->find_attribute("color")->on_change(replace_once(own.get(), "Button", [&] {
                 vantle_test::add_style_from(own.get(), "Button", R"({"bg": "#5"})");
             }));
             // color's change during apply replaces Button, and the fresh Button must still be
             // applied to over's Button.
             own->apply_style(over.get());
             VStyle* fresh = own->find_item("Button");
             ASSERT_NE(fresh, nullptr);
             EXPECT_EQ(fresh->style(), over->find_item("Button"));
             EXPECT_EQ(fresh->find_attribute("bg")->style_attribute(),
                       over->find_item("Button")->find_attribute("bg"));
         }},
        {"clearing takes the child styles after the attributes' signals",
         [] {
             auto own = style_from("own", R"({"color": "#1", "Button": {"bg": "#2"}})");
             auto over = style_from("over", R"({"color": "#3", "Button": {"bg": "#4"}})");
             // Applied before the slot is connected, so the slot fires during clear_style and not
             // during apply.
             own->apply_style(over.get());
             own->find_attribute("color")->on_change(replace_once(own.get(), "Button", [&] {
                 vantle_test::add_style_from(own.get(), "Button", R"({"bg": "#5"})")
                     ->apply_style(over->find_item("Button"));
             }));
             own->clear_style();
             VStyle* fresh = own->find_item("Button");
             ASSERT_NE(fresh, nullptr);
             EXPECT_EQ(fresh->style(), nullptr);
             EXPECT_EQ(fresh->find_attribute("bg")->style_attribute(), nullptr);
         }},
        {"a style's copy takes the child styles after the attributes' copies",
         [] {
             VStyle holder("holder");
             auto* x = create_child<VAttribute>(&holder, "x", "#x");
             VStyle* source = vantle_test::add_style_from(&holder, "S", R"({"K": {"k": "#k"}})");
             // a's link to x is copied with source, which fires x's link change in the middle of
             // the clone.
             create_child<VAttribute>(source, "a")->create_link(x);
             x->on_link_change(replace_once(source, "K", [&] {
                 vantle_test::add_style_from(source, "K", R"({"k": "#new"})");
             }));
             VStyle copies("copies");
             source->clone_to(&copies);
             VStyle* copy = copies.find_item("S");
             ASSERT_NE(copy, nullptr);
             ASSERT_NE(copy->find_item("K"), nullptr);
             // The copy reflects the replacement K, holding "#new".
             EXPECT_EQ(vantle_test::value_at(copy->find_item("K"), "k"), "'#new'");
         }},
        {"an attribute's copy takes the states after its link's signals",
         [] {
             VStyle holder("holder");
             auto* x = create_child<VAttribute>(&holder, "x", "#x");
             auto* a = create_child<VAttribute>(&holder, "a");
             a->create_link(x);
             // A child attribute of a, which states(false) lists as its hover state.
             create_child<VAttribute>(a, "hover", "#old");
             x->on_link_change(
                 replace_once(a, "hover", [a] { create_child<VAttribute>(a, "hover", "#new"); }));
             VStyle copies("copies");
             a->clone_to(&copies);
             VAttribute* copy = copies.find_attribute("a");
             ASSERT_NE(copy, nullptr);
             ASSERT_EQ(copy->states(false).count("hover"), 1u);
             EXPECT_EQ(std::get<std::string>(copy->states(false).at("hover")->value()), "#new");
         }},
        {"finalising takes the child styles after the base's signals",
         [] {
             // S inherits B and B inherits C; B's v fires its change during finalize.
             auto c = style_from("C", R"({"v": "#c"})");
             auto b = style_from("B", R"({"v": {":hover": "#h"}})");
             auto d = style_from("D", R"({"d": "#d"})");
             b->inherit(c.get());
             auto s = style_from("S", R"({"K": {"own": "#1"}})");
             s->inherit(b.get());
             VStyle* sp = s.get();
             b->find_attribute("v")->on_change(replace_once(sp, "K", [&] {
                 // The replacement K inherits D, so finalising it must add d.
                 vantle_test::add_style_from(sp, "K", R"({"own": "#2"})")->inherit(d.get());
             }));
             s->finalize();
             VStyle* fresh = s->find_item("K");
             ASSERT_NE(fresh, nullptr);
             EXPECT_NE(fresh->find_attribute("d"), nullptr);
         }},
        {"a link change pass takes the dependents after the target's own signal",
         [] {
             VStyle holder("holder");
             auto* x = create_child<VAttribute>(&holder, "x", "#x");
             create_child<VAttribute>(&holder, "a")->create_link(x);
             auto* y = create_child<VAttribute>(&holder, "y");
             int fresh_changes = 0;
             // During y->create_link(x), x's slot replaces a with a fresh attribute that links
             // itself to x.
             x->on_link_change(replace_once(&holder, "a", [&] {
                 auto* fresh = create_child<VAttribute>(&holder, "a");
                 fresh->on_link_change([&] { ++fresh_changes; });
                 fresh->create_link(x);
             }));
             y->create_link(x);
             // Twice while it links itself (its own pass, then the target's), once
             // more in the pass of the link that the slot interrupted.
             EXPECT_EQ(fresh_changes, 3);
         }},
        {"resolving takes the child styles after the attributes' signals",
         [] {
             // K's k links to its sibling t by the relative path "L:t"; a's change during resolve
             // swaps K for an identical one.
             auto s = style_from("S", R"({"a": "#1", "K": {"t": "#t", "k": "L:t"}})");
             VStyle* sp = s.get();
             s->find_attribute("a")->on_change(replace_once(sp, "K", [sp] {
                 vantle_test::add_style_from(sp, "K", R"({"t": "#t", "k": "L:t"})");
             }));
             s->resolve_links();
             VStyle* fresh = s->find_item("K");
             ASSERT_NE(fresh, nullptr);
             ASSERT_NE(fresh->find_attribute("k")->link(), nullptr);
             // Resolution reached the fresh K and linked its k to the fresh t.
             EXPECT_EQ(fresh->find_attribute("k")->link()->attribute(), fresh->find_attribute("t"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.run();
    }
}

TEST_F(Slots, AnAttributeBeingDestroyedIsNeverTakenAgain) {
    // Each slot offers the dying target again, once, through another operation.
    struct Case {
        const char* label;
        bool relink_through_copy;  // else a direct create_link
        bool from_holder;          // else from a dependent's link change
    };
    const std::vector<Case> cases = {
        {"a dependent links itself to it again", false, false},
        {"a dependent copies a sibling's link to it", true, false},
        {"a style holder links another attribute to it", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        VStyle style("S");
        auto* t = create_child<VAttribute>(&style, "t", "#t");
        auto* d = create_child<VAttribute>(&style, "d");
        auto* e = create_child<VAttribute>(&style, "e");
        auto* y = create_child<VAttribute>(&style, "y", "#y");
        auto* h = create_child<VAttribute>(&style, "h", "#h");
        d->create_link(t);
        e->create_link(t);
        // h also holds t as its style attribute, so removing t fires h's change.
        h->set_style_attribute(t);
        int offers = 0;
        // Counts every call, but offers t again only on the first one.
        const auto offer = [&, c] {
            if (offers++ > 0) {
                return;
            }
            if (c.from_holder) {
                y->create_link(t);
            } else if (c.relink_through_copy) {
                d->create_link(e->link());
            } else {
                d->create_link(t);
            }
        };
        if (c.from_holder) {
            h->on_change(offer);
        } else {
            // Offers only once t's removal has cleared d's link, not on an earlier link change.
            d->on_link_change([&] {
                if (d->link() == nullptr) {
                    offer();
                }
            });
        }

        style.remove_child(t);
        // The slot ran exactly once.
        EXPECT_EQ(offers, 1);
        for (VAttribute* attribute : {d, e, y, h}) {
            // No attribute may be left pointing at t, either through a link or as its style
            // attribute.
            EXPECT_TRUE(attribute->link() == nullptr || attribute->link()->attribute() == nullptr);
            EXPECT_EQ(attribute->style_attribute(), nullptr);
        }
        read_everything(&style);
        // e keeps the value it read through t; d's value goes unchecked when it took e's copied
        // link.
        EXPECT_EQ(std::get<std::string>(e->value()), "#t");
        if (!c.relink_through_copy) {
            EXPECT_EQ(std::get<std::string>(d->value()), "#t");
        }
        // y keeps its own value, because its link to t was refused.
        EXPECT_EQ(std::get<std::string>(y->value()), "#y");
    }
}

TEST_F(Slots, ADependentThatRelinksWhileItsTargetGoesStaysWithTheNewTarget) {
    // The dependent's link-change slot links it elsewhere while the destroyed target
    // lets go of it: the new target must keep it, or it is not told when it goes too.
    struct Case {
        const char* label;
        bool through_copy;  // else a direct create_link
    };
    const std::vector<Case> cases = {
        {"linked to the new target", false},
        {"given a copy of a link to it", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        VStyle style("S");
        auto* old_target = create_child<VAttribute>(&style, "o", "#o");
        auto* new_target = create_child<VAttribute>(&style, "n", "#n");
        auto* other = create_child<VAttribute>(&style, "other");
        // other links to new_target first, so a copy of other's link leads to new_target, and
        // new_target's dependents start as {other}.
        other->create_link(new_target);
        auto* d = create_child<VAttribute>(&style, "d");
        d->create_link(old_target);
        bool done = false;
        d->on_link_change([&] {
            if (done) {
                return;
            }
            done = true;
            if (c.through_copy) {
                d->create_link(other->link());
            } else {
                d->create_link(new_target);
            }
        });

        style.remove_child(old_target);
        ASSERT_TRUE(done);
        ASSERT_NE(d->link(), nullptr);
        EXPECT_EQ(d->link()->attribute(), new_target);
        // d is listed once, after other.
        EXPECT_EQ(new_target->dependent_attributes(false), (std::vector<VAttribute*>{other, d}));
        // Removing new_target shows that it really holds d: d is let go and keeps "#n".
        style.remove_child(new_target);
        EXPECT_TRUE(d->link() == nullptr || d->link()->attribute() == nullptr);
        EXPECT_EQ(std::get<std::string>(d->value()), "#n");
        read_everything(&style);
    }
}

TEST_F(Slots, AnAttributeBeingDestroyedIsNeverAStyleAttributeAgain) {
    VStyle style("S");
    auto* t = create_child<VAttribute>(&style, "t", "#t");
    auto* h = create_child<VAttribute>(&style, "h", "#h");
    h->set_style_attribute(t);
    int tries = 0;
    h->on_change([&] {
        // Gives up after a few tries, so that a refill that is taken does not hang the test.
        if (h->style_attribute() == nullptr && tries++ < 5) {
            h->set_style_attribute(t);
        }
    });
    style.remove_child(t);
    // The slot ran once with an empty style attribute, and the refused set did not bring it back.
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(h->style_attribute(), nullptr);
    EXPECT_EQ(h->type_index(), 3u);
}

TEST_F(Slots, CloningStopsWhenASlotDestroysTheSource) {
    VStyle holder("holder");
    auto* x = create_child<VAttribute>(&holder, "x", "#x");
    VStyle* source = vantle_test::add_style_from(&holder, "S", R"({"K": {"k": "#k"}})");
    create_child<VAttribute>(source, "a")->create_link(x);
    // x's link change fires while a is being copied; the slot destroys source partway through the
    // clone.
    x->on_link_change(destroy_once(source));
    VStyle copies("copies");
    source->clone_to(&copies);
    ASSERT_EQ(holder.find_item("S"), nullptr);
    VStyle* copy = copies.find_item("S");
    ASSERT_NE(copy, nullptr);
    // The part already copied, including a, stays in the copy.
    EXPECT_NE(copy->find_attribute("a"), nullptr);
    read_everything(&copies);
}

TEST_F(Slots, AnEmptyEntryOfAChildListIsWalkedPast) {
    // A host that changes a child list in place may leave an empty entry in it: a child
    // reset there leaves one for good, and one erased from it leaves one behind while
    // its slots run, as the later entries move down one at a time.
    struct Case {
        const char* label;
        std::function<void(VStyle* k)> read;
    };
    const std::vector<Case> cases = {
        {"a lookup by name",
         [this](VStyle* k) {
             // q does not exist, so both lookups must walk past the empty entry to the end of K's
             // list.
             EXPECT_EQ(k->find_attribute("q"), nullptr);
             EXPECT_EQ(controller.find_style("A/K/Q"), nullptr);
         }},
        {"links resolved by path",
         [this](VStyle*) {
             // Resolving B walks K's list for q and k; q stays missing and k resolves to "#k".
             VStyle* b = add_root_style("B", R"({"d": "L:A/K/q", "e": "L:A/K/k"})");
             root->resolve_links();
             EXPECT_EQ(vantle_test::text_of(b->find_attribute("e")), "#k");
             root->remove_child(b);
         }},
        {"a merge that copies the style",
         [](VStyle* k) {
             auto s = style_from("S", "{}");
             // s inherits A, the parent of K, so finalize copies K together with its empty entry.
             s->inherit(k->parent());
             s->finalize();
             EXPECT_EQ(vantle_test::value_at(s->find_item("K"), "k"), "'#k'");
         }},
        {"a search of all descendants",
         [this](VStyle*) { EXPECT_EQ(root->find_children<VAttribute>(true).size(), 2u); }},
    };
    for (const bool erased : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (erased ? ", erased" : ", reset in place"));
            VStyle* a = add_root_style("A", R"({"K": {"a": "#a", "k": "#k"}, "x": "#x"})");
            VStyle* k = a->find_item("K");
            // The qualified call reaches VObject's own owning list, whose entries are smart
            // pointers.
            auto& list = k->VObject::children();  // a, k
            bool read = false;
            if (erased) {
                // a's destroyed slot runs in the middle of erase, while the list still holds the
                // empty entry.
                list.front()->on_destroyed([&] {
                    read = true;
                    c.read(k);
                });
                list.erase(list.begin());
            } else {
                // Resetting leaves a null entry that stays there for good.
                list.front().reset();
                read = true;
                c.read(k);
            }
            EXPECT_TRUE(read);
            // Removing A puts the root back to how it was before the case.
            root->remove_child(a);
        }
    }
}

}  // namespace
