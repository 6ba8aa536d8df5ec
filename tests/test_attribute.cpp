// Attributes: values, the style attribute, state overrides, typed reads, paths,
// cloning, copies, and the attribute queries of a style.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include <Vantle/vattribute>
#include <Vantle/vstyle>

#include "support_model.h"
#include "support_signals.h"

using namespace Vantle;
using vantle_test::SignalLog;
using Texts = std::vector<std::string>;

namespace {

using vantle_test::keys_of;

// Builds a state override as a child VAttribute of the given attribute, named by the state list
// (parts joined with ':'), and returns it so that overrides can be nested under overrides.
VAttribute* add_state(VAttribute* attribute, const std::string& name, const char* value) {
    return create_child<VAttribute>(attribute, name, value);
}

}  // namespace

// ---- values ----

TEST(Attribute, ConstructorsSetTheValueAndItsTypeIndex) {
    // Each case builds a fresh attribute and names the alternative index it must report. As the
    // table shows, the index is the position in VAttributeValue: 0 empty, 1 double, 2 bool, 3
    // text, 4 list of texts.
    struct Case {
        const char* label;
        std::function<std::unique_ptr<VAttribute>()> make;
        size_t type_index;
    };
    // The "#ffffff" case passes a plain char pointer and expects index 3, the text, rather than 2,
    // the flag.
    const std::vector<Case> cases = {
        {"name only", [] { return std::make_unique<VAttribute>("e"); }, 0},
        {"number", [] { return std::make_unique<VAttribute>("n", 1.5); }, 1},
        {"flag", [] { return std::make_unique<VAttribute>("f", VAttributeValue(true)); }, 2},
        {"colour text is a text", [] { return std::make_unique<VAttribute>("P", "#ffffff"); }, 3},
        {"text value",
         [] { return std::make_unique<VAttribute>("t", VAttributeValue(std::string("x"))); }, 3},
        {"list",
         [] {
             return std::make_unique<VAttribute>("g",
                                                 VAttributeValue(Texts{"0:#ffffff", "1:#000000"}));
         },
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.make()->type_index(), c.type_index);
    }
    // The two-argument form with a char string stores a std::string. A fresh attribute has neither
    // a link nor a style attribute.
    VAttribute text("Primary", "#ffffff");
    EXPECT_EQ(text.object_name(), "Primary");
    EXPECT_EQ(text.value(), VAttributeValue(std::string("#ffffff")));
    EXPECT_EQ(text.link(), nullptr);
    EXPECT_EQ(text.style_attribute(), nullptr);
}

// Without a link, set_value compares the whole variant before storing. A different alternative
// counts as a change even when it looks alike, as with 1.0 and "1".
TEST(Attribute, SetValueOnUnlinkedFiresOnlyOnChange) {
    SignalLog log;
    VAttribute a("a", 1.0);
    log.watch(&a, "a");

    // `changes` is the running total of "a.change" events after this step, not the count for the
    // step alone.
    struct Step {
        VAttributeValue value;
        long changes;
    };
    const std::vector<Step> steps = {
        {1.0, 0},   // equal: nothing
        {2.0, 1},   // different: stored, fired once
        {2.0, 1},   // same again: nothing
        {true, 2},  // another alternative is a different value
        {std::string("1"), 3},
        {std::string("1"), 3},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        a.set_value(steps[i].value);
        EXPECT_EQ(a.value(), steps[i].value);
        EXPECT_EQ(log.count("a.change"), steps[i].changes);
    }
    // A string literal passed to set_value lands on the text alternative, like the constructor
    // case.
    a.set_value("text");
    EXPECT_EQ(a.type_index(), 3u);
    // Plain value sets never emit the link signal.
    EXPECT_EQ(log.count("a.link"), 0);
}

// Through a resolved link, set_value writes to the target and also keeps the value in the
// attribute's own slot. The target fires only if its value really changed, while the linked
// attribute fires on every call.
TEST(Attribute, SetValueThroughResolvedLinkAlwaysStoresAndFires) {
    SignalLog log;
    VAttribute target("target", 1.0);
    VAttribute a("a");
    a.create_link(&target);
    log.watch(&target, "target");
    log.watch(&a, "a");

    // The target already holds 1.0, so only a's change fires. That shows a's signal is not gated
    // on equality once linked.
    a.set_value(1.0);  // equal to the target's value
    EXPECT_EQ(log.events, (Texts{"a.change"}));

    log.clear();
    a.set_value(2.0);
    // The target's signal comes first, then the linked attribute's.
    EXPECT_EQ(log.events, (Texts{"target.change", "a.change"}));
    EXPECT_EQ(target.value(), VAttributeValue(2.0));

    log.clear();
    a.set_value(2.0);
    EXPECT_EQ(log.events, (Texts{"a.change"}));

    a.break_link(false);  // the own value was stored as well
    target.set_value(3.0);
    // After the link is broken, the target's 3.0 no longer reaches a, which keeps 2.0.
    EXPECT_EQ(a.value(), VAttributeValue(2.0));
}

// A VLink built from a path and an empty relative path, with no attribute, stays unresolved. In
// that state each set_value stores and fires, with no equality check, and the link is kept.
TEST(Attribute, SetValueWithUnresolvedLinkStoresEveryTime) {
    SignalLog log;
    VAttribute a("a");
    VLink unresolved("P/q", "");
    a.create_link(&unresolved);
    log.watch(&a, "a");

    a.set_value(5.0);
    a.set_value(5.0);
    EXPECT_EQ(log.count("a.change"), 2);
    EXPECT_EQ(a.value(), VAttributeValue(5.0));
    EXPECT_EQ(a.link()->path(), "P/q");
}

// x reads z's 1.0 through two links. Writing to x goes to the end of the chain, and the change
// signals then run from z back to x.
TEST(Attribute, SetValueAlongAChainFiresFromTheEnd) {
    SignalLog log;
    VAttribute z("z", 1.0), y("y"), x("x");
    y.create_link(&z);
    x.create_link(&y);
    for (auto* attribute : {&x, &y, &z}) {
        log.watch(attribute, attribute->object_name());
    }
    EXPECT_EQ(x.value(), VAttributeValue(1.0));

    x.set_value(7.0);
    EXPECT_EQ(log.events, (Texts{"z.change", "y.change", "x.change"}));
    EXPECT_EQ(x.value(), VAttributeValue(7.0));
    EXPECT_EQ(z.value(), VAttributeValue(7.0));
}

// value() follows the link and ignores the style attribute; type_index() the reverse.
TEST(Attribute, TypeIndexFollowsStyleAttributeAndValueFollowsLink) {
    // The own value is the double 1.0, but the style attribute holds text. type_index reports 3
    // while value() still returns 1.0.
    VAttribute styled("styled", 1.0);
    VAttribute text_style("style", "text");
    styled.set_style_attribute(&text_style);
    EXPECT_EQ(styled.type_index(), 3u);
    EXPECT_EQ(styled.value(), VAttributeValue(1.0));

    VAttribute list("list", VAttributeValue(Texts{"0:#000000"}));
    // text_style now takes the list as its own style attribute, so styled follows two steps and
    // reports 4.
    text_style.set_style_attribute(&list);
    EXPECT_EQ(styled.type_index(), 4u) << "a chain of style attributes is followed";

    VAttribute target("target", "text");
    VAttribute linked("linked");
    linked.create_link(&target);
    // linked has no own value, so its type index is 0, yet value() reads "text" from the target.
    EXPECT_EQ(linked.type_index(), 0u);
    EXPECT_EQ(linked.value(), VAttributeValue(std::string("text")));
}

// ---- style attribute ----

TEST(Attribute, StyleAttributeRelaysItsChangeSignal) {
    SignalLog log;
    VAttribute holder("holder", 1.0);
    VAttribute first("first", 2.0);
    VAttribute second("second", 3.0);
    log.watch(&first, "first");
    log.watch(&second, "second");
    log.watch(&holder, "holder");

    // Taking a style attribute emits the holder's change signal once, then relays the style
    // attribute's later changes.
    holder.set_style_attribute(&first);
    EXPECT_EQ(holder.style_attribute(), &first);
    EXPECT_EQ(log.events, (Texts{"holder.change"}));

    log.clear();
    first.set_value(4.0);
    EXPECT_EQ(log.events, (Texts{"first.change", "holder.change"}))
        << "the relay runs after the style attribute's earlier slots";

    log.clear();
    // Taking the same style attribute again still emits holder.change. After that, the relay fires
    // once per change, not twice.
    holder.set_style_attribute(&first);  // the same again: reconnected, not doubled
    first.set_value(5.0);
    EXPECT_EQ(log.events, (Texts{"holder.change", "first.change", "holder.change"}));

    log.clear();
    // Switching to second drops the relay from first. first's change then reaches only its own
    // watcher.
    holder.set_style_attribute(&second);
    first.set_value(6.0);
    second.set_value(7.0);
    EXPECT_EQ(log.events,
              (Texts{"holder.change", "first.change", "second.change", "holder.change"}));

    log.clear();
    // Setting null behaves like clearing: it emits holder.change and stops the relay.
    holder.set_style_attribute(nullptr);
    EXPECT_EQ(holder.style_attribute(), nullptr);
    second.set_value(8.0);
    EXPECT_EQ(log.events, (Texts{"holder.change", "second.change"}));

    log.clear();
    holder.clear_style_attribute();  // also without a style attribute
    EXPECT_EQ(log.events, (Texts{"holder.change"}));

    holder.set_style_attribute(&second);
    log.clear();
    holder.clear_style_attribute();
    second.set_value(9.0);
    EXPECT_EQ(log.events, (Texts{"holder.change", "second.change"}));
}

// When a style attribute is destroyed, each holder resets its pointer and emits change once. It
// then answers with its own double value, index 1. outer reads its type through holder and also
// falls back to 1.
TEST(Attribute, DestroyedStyleAttributeIsForgottenByItsHolders) {
    SignalLog log;
    VAttribute holder("holder", 1.0);
    VAttribute other_holder("other_holder", 1.0);
    VAttribute outer("outer", 1.0);
    auto style = std::make_unique<VAttribute>("style", "text");
    holder.set_style_attribute(style.get());
    other_holder.set_style_attribute(style.get());
    outer.set_style_attribute(&holder);  // relays through holder
    log.watch(&holder, "holder");
    log.watch(&other_holder, "other_holder");
    log.watch(&outer, "outer");

    style.reset();
    EXPECT_EQ(holder.style_attribute(), nullptr);
    EXPECT_EQ(other_holder.style_attribute(), nullptr);
    EXPECT_EQ(log.count("holder.change"), 1);
    EXPECT_EQ(log.count("other_holder.change"), 1);
    EXPECT_EQ(holder.type_index(), 1u);
    EXPECT_EQ(outer.type_index(), 1u);
    EXPECT_EQ(holder.as<double>({}, nullptr), 1.0);
    // After the destruction, clear_style_attribute only has to work on the holder's own state.
    holder.clear_style_attribute();  // must not touch the destroyed attribute
}

// Holders that go away are dropped from the style attribute's relays. Later changes of style reach
// only the surviving holder top.
TEST(Attribute, DestroyedHolderLeavesItsStyleAttributeUsable) {
    SignalLog log;
    VAttribute style("style", 1.0);
    VAttribute top("top", 0.0);
    log.watch(&style, "style");
    log.watch(&top, "top");
    auto holder = std::make_unique<VAttribute>("holder");
    auto middle = std::make_unique<VAttribute>("middle");
    holder->set_style_attribute(middle.get());
    middle->set_style_attribute(&style);
    top.set_style_attribute(&style);
    // Drops the change events that the set_style_attribute calls above emitted.
    log.clear();

    holder.reset();
    style.set_value(2.0);
    middle.reset();
    style.set_value(3.0);
    EXPECT_EQ(log.events, (Texts{"style.change", "top.change", "style.change", "top.change"}));
    EXPECT_EQ(top.style_attribute(), &style);
}

TEST(Attribute, StyleAttributeRingsAreRefused) {
    struct Case {
        const char* label;
        std::function<void(VAttribute&, VAttribute&, VAttribute&)> setup;
        // Which attribute then takes which as style attribute.
        int holder;
        int style;
    };
    const std::vector<Case> cases = {
        {"itself", [](VAttribute&, VAttribute&, VAttribute&) {}, 0, 0},
        {"two styles", [](VAttribute& a, VAttribute& b, VAttribute&) { a.set_style_attribute(&b); },
         1, 0},
        {"three styles",
         [](VAttribute& a, VAttribute& b, VAttribute& c) {
             a.set_style_attribute(&b);
             b.set_style_attribute(&c);
         },
         2, 0},
        {"back through a link",
         [](VAttribute& a, VAttribute& b, VAttribute&) { a.create_link(&b); }, 1, 0},
        {"through a link and a style",
         [](VAttribute& a, VAttribute& b, VAttribute& c) {
             a.create_link(&b);
             b.set_style_attribute(&c);
         },
         2, 0},
    };
    for (const auto& ring : cases) {
        SCOPED_TRACE(ring.label);
        SignalLog log;
        // previous gives the holder a style attribute whenever setup did not give one. A refused
        // call can then be checked against a real, unchanged pointer.
        VAttribute a("a", 1.0), b("b", "b"), c("c", 3.0), previous("previous", "p");
        VAttribute* all[] = {&a, &b, &c};
        ring.setup(a, b, c);
        VAttribute* holder = all[ring.holder];
        if (holder->style_attribute() == nullptr) {
            holder->set_style_attribute(&previous);
        }
        VAttribute* before = holder->style_attribute();
        for (VAttribute* attribute : all) {
            log.watch(attribute, attribute->object_name());
        }

        // The holder would end up reaching itself through style attributes and links, for example
        // b's style a, which links back to b. So the call keeps the old style attribute and emits
        // no signal.
        holder->set_style_attribute(all[ring.style]);
        EXPECT_EQ(holder->style_attribute(), before);
        EXPECT_TRUE(log.events.empty());

        // Nothing loops: reads and relays end.
        for (VAttribute* attribute : all) {
            // type_index and value must end on every attribute of the refused ring. The set_value
            // below must also relay without looping.
            attribute->type_index();
            attribute->value();
        }
        b.set_value("changed");
    }
}

// ---- states ----

class AttributeStates : public ::testing::Test {
protected:
    // Style inherits Base, and both hold an attribute named "a". Their overrides overlap on
    // "hover". Own "a" adds "pressed:hover", and base "a" adds "focus".
    AttributeStates() {
        own_a = create_child<VAttribute>(&style, "a", "own");
        add_state(own_a, "hover", "own hover");
        add_state(own_a, "pressed:hover", "own pressed");
        base_a = create_child<VAttribute>(&base, "a", "base");
        add_state(base_a, "hover", "base hover");
        add_state(base_a, "focus", "base focus");
        // Inheritance links the namesake attributes. own_a finds the inherited overrides in base_a
        // because both are called "a".
        style.inherit(&base);
    }

    VStyle base{"Base"};
    VStyle style{"Style"};
    VAttribute* own_a;
    VAttribute* base_a;
};

TEST_F(AttributeStates, OwnOverridesWinOverInheritedOnes) {
    // states(false) lists only own_a's child overrides. states(true) merges in those of the base
    // namesakes, and where names clash the own one is kept.
    EXPECT_EQ(keys_of(own_a->states(false)), (Texts{"hover", "pressed:hover"}));
    const auto all = own_a->states(true);
    EXPECT_EQ(keys_of(all), (Texts{"focus", "hover", "pressed:hover"}));
    EXPECT_EQ(all.at("hover")->parent(), own_a);
    EXPECT_EQ(all.at("focus")->parent(), base_a);
    EXPECT_TRUE(own_a->has_states());
}

TEST_F(AttributeStates, TheWholeBaseChainIsFollowed) {
    VStyle root_base("RootBase");
    VAttribute* root_a = create_child<VAttribute>(&root_base, "a");
    add_state(root_a, "disabled", "root disabled");
    add_state(root_a, "focus", "root focus");
    // The chain becomes Style, then Base, then RootBase. states(true) walks it to the end and
    // collects "disabled" from the root.
    base.inherit(&root_base);

    const auto all = own_a->states(true);
    EXPECT_EQ(keys_of(all), (Texts{"disabled", "focus", "hover", "pressed:hover"}));
    EXPECT_EQ(all.at("focus")->parent(), base_a) << "the nearer base wins";

    // An attribute without overrides of its own still has the inherited ones.
    VAttribute* plain = create_child<VAttribute>(&style, "b");
    // RootBase has a "b" with override "x", but Base has no "b". The lookup stops at Base and
    // never reaches it.
    add_state(create_child<VAttribute>(&root_base, "b"), "x", "root x");
    EXPECT_FALSE(plain->has_states()) << "the chain stops at a base without the namesake";
    // An empty namesake in Base bridges the gap, even without overrides of its own.
    create_child<VAttribute>(&base, "b");
    EXPECT_TRUE(plain->has_states());
    EXPECT_EQ(keys_of(plain->states(true)), (Texts{"x"}));
    EXPECT_TRUE(plain->states(false).empty());
    // Detaches Base from root_base. root_base is a local of this test body and is destroyed before
    // the fixture's styles.
    base.inherit(nullptr);
}

// Each style holds an attribute "a" with an optional override "s<i>". The cases build base rings
// of one to three styles, and each style's override must appear once.
TEST(AttributeStateRings, BaseRingsAreFollowedOnce) {
    struct Case {
        const char* label;
        int styles;
        // base_of[i] is the index of style i's base, or -1.
        std::vector<int> base_of;
        std::vector<bool> has_override;
        Texts expected;
    };
    const std::vector<Case> cases = {
        {"own base", 1, {0}, {true}, {"s0"}},
        {"own base, no overrides", 1, {0}, {false}, {}},
        {"two styles naming each other", 2, {1, 0}, {true, true}, {"s0", "s1"}},
        {"pair without overrides", 2, {1, 0}, {false, false}, {}},
        {"ring behind the first base", 3, {1, 2, 1}, {true, true, true}, {"s0", "s1", "s2"}},
        {"ring behind, no overrides", 3, {1, 2, 1}, {false, false, false}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::unique_ptr<VStyle>> styles;
        std::vector<VAttribute*> attributes;
        for (int i = 0; i < c.styles; ++i) {
            styles.push_back(std::make_unique<VStyle>("S" + std::to_string(i)));
            attributes.push_back(create_child<VAttribute>(styles.back().get(), "a"));
            if (c.has_override[i]) {
                add_state(attributes.back(), "s" + std::to_string(i), "x");
            }
        }
        for (int i = 0; i < c.styles; ++i) {
            // Styles with base_of equal to their own index inherit themselves. The case "own base"
            // tests exactly that.
            styles[i]->inherit(styles[c.base_of[i]].get());
        }
        EXPECT_EQ(keys_of(attributes[0]->states(true)), c.expected);
        EXPECT_EQ(attributes[0]->has_states(), !c.expected.empty());
        // A lookup with a state list that matches nothing must also end on a ring, and it returns
        // null.
        EXPECT_EQ(attributes[0]->state({"none"}), nullptr);
        // Every attribute of the ring is queried as an entry point, not just the first.
        for (VAttribute* attribute : attributes) {
            attribute->states(true);
            attribute->has_states();
        }
    }
}

// An override name is split on ':' and matches when every part is among the given states. Order
// does not matter, and case does. The given items are not split, so "hover:pressed" as one item is
// unknown. An empty name has no parts and matches any list. "a::b" has an empty middle part, so it
// needs "" among the given states. Where two overrides match, the cases expect the one that comes
// first in both creation and name order.
TEST(AttributeState, MatchesWhenEveryPartIsGiven) {
    struct Case {
        Texts overrides;
        Texts given;
        const char* expected;  // name of the matching override, or null
    };
    const std::vector<Case> cases = {
        {{"hover", "hover:pressed"}, {"hover", "pressed"}, "hover"},
        {{"hover:pressed", "pressed"}, {"hover", "pressed"}, "hover:pressed"},
        {{"hover:pressed"}, {"pressed", "hover"}, "hover:pressed"},
        {{"hover", "hover:pressed"}, {"pressed"}, nullptr},
        {{"hover", "hover:pressed"}, {}, nullptr},
        {{"hover"}, {"Hover"}, nullptr},
        {{"hover"}, {"hover:pressed"}, nullptr},
        {{"hover"}, {"focus", "hover", "unused"}, "hover"},
        {{"", "hover"}, {}, ""},
        {{"", "hover"}, {"hover"}, ""},
        {{"a::b"}, {"a", "b"}, nullptr},
        {{"a::b"}, {"a", "", "b"}, "a::b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.overrides) + " given " +
                     ::testing::PrintToString(c.given));
        // A fresh attribute per case, so overrides from earlier cases cannot match.
        VAttribute attribute("a", "own");
        for (const auto& name : c.overrides) {
            add_state(&attribute, name, "x");
        }
        VAttribute* found = attribute.state(c.given);
        if (c.expected == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->object_name(), c.expected);
        }
    }
}

// ---- typed reading ----

class AttributeAs : public ::testing::Test {
protected:
    // a has its own value "own", an override "hover" with a nested "pressed", and a link to
    // target. target has its own "pressed" override.
    AttributeAs() {
        a = create_child<VAttribute>(&style, "a", "own");
        VAttribute* hover = add_state(a, "hover", "own hover");
        add_state(hover, "pressed", "nested");
        target = create_child<VAttribute>(&style, "target", "target");
        add_state(target, "pressed", "target pressed");
        a->create_link(target);
    }

    VStyle style{"S"};
    VAttribute* a;
    VAttribute* target;
};

TEST_F(AttributeAs, StyleAttributeAnswersWithTheSameStates) {
    VAttribute applied("applied", "applied");
    add_state(&applied, "hover", "applied hover");
    // With a style attribute set, as() asks applied with the same states. "pressed" is not among
    // applied's overrides, so its plain value answers.
    a->set_style_attribute(&applied);
    EXPECT_EQ(a->as<std::string>({"hover"}, nullptr), "applied hover")
        << "the own overrides are ignored";
    EXPECT_EQ(a->as<std::string>({}, nullptr), "applied") << "the link is ignored";
    EXPECT_EQ(a->as<std::string>({"pressed"}, nullptr), "applied");
}

// The read order is as follows. An own override that matches the states is read without states.
// Otherwise a resolved link is read with the same states. Failing both, the own value is used.
TEST_F(AttributeAs, OverridesThenResolvedLinkThenOwnValue) {
    struct Case {
        Texts states;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"hover"}, "own hover"},
        {{"hover", "pressed"}, "own hover"},  // the override is read without states
        {{}, "target"},                       // no states: overrides are skipped
        {{"pressed"}, "target pressed"},      // the link passes the states on
        {{"focus"}, "target"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.states));
        EXPECT_EQ(a->as<std::string>(c.states, nullptr), c.expected);
    }
    // Breaking the link leaves a with the target's value "target" in place of "own". The later
    // change of the target, and its "pressed" override, no longer reach a.
    a->break_link(false);
    target->set_value("later");
    EXPECT_EQ(a->as<std::string>({"pressed"}, nullptr), "target");
}

// An override with an empty name matches every list, the empty one included, yet
// a read without states never consults the overrides.
TEST(AttributeAsStates, EmptyStateListSkipsEvenAnOverrideThatMatchesIt) {
    VAttribute attribute("a", "own");
    add_state(&attribute, "", "any states");
    ASSERT_NE(attribute.state({}), nullptr);
    EXPECT_EQ(attribute.as<std::string>({}, nullptr), "own");
    // With a non-empty list, the empty-named override matches and wins over the own value.
    EXPECT_EQ(attribute.as<std::string>({"x"}, nullptr), "any states");
}

TEST(AttributeAsRelative, RelativeLinkReadsFromTheContextStyle) {
    VStyle context("C");
    VAttribute* x = create_child<VAttribute>(&context, "x", "context x");
    add_state(x, "hover", "context hover");
    VStyle elsewhere("E");

    VAttribute a("a");
    // The link has only a relative path, "./x". It is resolved against the style passed as context
    // to as().
    VLink relative("", "./x");
    a.create_link(&relative);
    VAttribute reader("reader");
    reader.create_link(&a);

    EXPECT_EQ(a.as<std::string>({"hover"}, &context), "context x")
        << "the relative target is read without states";
    EXPECT_EQ(reader.as<std::string>({}, &context), "context x")
        << "a resolved link passes the context on";
    // With no context, or a context without an "x", the link stays unresolved. The own value is
    // empty, so reading it as text throws.
    EXPECT_THROW(a.as<std::string>({}, nullptr), std::bad_variant_access);
    EXPECT_THROW(a.as<std::string>({}, &elsewhere), std::bad_variant_access);

    // Once a has a value of its own, it answers wherever the relative path fails. A context that
    // holds "x" still comes first.
    a.set_value("own");
    EXPECT_EQ(a.as<std::string>({}, nullptr), "own");
    EXPECT_EQ(a.as<std::string>({}, &elsewhere), "own");
    EXPECT_EQ(a.as<std::string>({}, &context), "context x");
}

// as<T> reads the stored alternative as T. Any other alternative throws, including the empty one.
TEST(AttributeAsTypes, WrongAlternativeThrows) {
    VAttribute number("n", 2.5);
    VAttribute flag("f", VAttributeValue(true));
    VAttribute list("l", VAttributeValue(Texts{"0:#ffffff"}));
    VAttribute empty("e");
    EXPECT_EQ(number.as<double>({}, nullptr), 2.5);
    EXPECT_TRUE(flag.as<bool>({}, nullptr));
    EXPECT_EQ(list.as<Texts>({}, nullptr), (Texts{"0:#ffffff"}));
    EXPECT_THROW(number.as<std::string>({}, nullptr), std::bad_variant_access);
    EXPECT_THROW(number.as<bool>({}, nullptr), std::bad_variant_access);
    EXPECT_THROW(flag.as<double>({}, nullptr), std::bad_variant_access);
    EXPECT_THROW(empty.as<double>({}, nullptr), std::bad_variant_access);
}

// ---- tree ----

TEST(AttributePath, JoinsStylePathNameAndStates) {
    // Style names are joined by '/' and the unnamed root adds no name. Attributes nested in
    // attributes join with '.'. For x, the root's path is empty, so joining gives "/x". An
    // attribute not under a style, loose or under a plain VObject, shows only its name.
    VStyle root;
    VStyle* a = create_child<VStyle>(&root, "A");
    VStyle* b = create_child<VStyle>(a, "B");
    VAttribute* c = create_child<VAttribute>(b, "c");
    VAttribute* d = create_child<VAttribute>(c, "d");
    VAttribute* e = create_child<VAttribute>(d, "e");
    VAttribute* x = create_child<VAttribute>(&root, "x");
    VAttribute loose("loose");
    VObject object;
    object.set_object_name("object");
    VAttribute* under_object = create_child<VAttribute>(&object, "o");

    struct Case {
        const VAttribute* attribute;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {c, "A/B/c"},      {d, "A/B/c.d"},
        {e, "A/B/c.d.e"},  {x, "/x"},  // directly under the unnamed root
        {&loose, "loose"}, {under_object, "o"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.expected);
        EXPECT_EQ(entry.attribute->path(), entry.expected);
    }
}

// clone_to appends a new attribute to the given style. It copies the name, the own value and the
// own overrides. It copies neither inherited overrides, the style attribute, nor connected slots.
TEST(AttributeClone, CopiesValueLinkAndOwnOverrides) {
    SignalLog log;
    VStyle base("Base");
    VAttribute* base_a = create_child<VAttribute>(&base, "a");
    add_state(base_a, "inherited", "x");
    VStyle source_style("Source");
    source_style.inherit(&base);
    VAttribute* source = create_child<VAttribute>(&source_style, "a", "value");
    add_state(source, "hover", "h");
    VAttribute* focus = add_state(source, "focus", "f");
    VAttribute applied("applied", 1.0);
    source->set_style_attribute(&applied);
    log.watch(source, "source");

    VStyle copy_style("Copy");
    source->clone_to(&copy_style);
    // The clone is the style's most recently added child.
    auto* clone = dynamic_cast<VAttribute*>(copy_style.VObject::children().back().get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->object_name(), "a");
    EXPECT_EQ(clone->value(), VAttributeValue(std::string("value")));
    EXPECT_EQ(clone->style_attribute(), nullptr);
    EXPECT_EQ(keys_of(clone->states(false)), (Texts{"focus", "hover"}))
        << "the inherited override is not cloned";
    ASSERT_EQ(clone->VObject::children().size(), 2u);
    EXPECT_EQ(clone->VObject::children()[0]->object_name(), "focus") << "cloned in name order";
    EXPECT_EQ(clone->states(false).at("focus")->value(), focus->value());
    // Changing the clone does not reach the watcher of the source.
    clone->set_value("changed");
    EXPECT_TRUE(log.events.empty()) << "slots are not cloned";

    // A linked attribute's clone shows the target through a link of its own.
    VAttribute target("target", "target value");
    VAttribute* linked = create_child<VAttribute>(&source_style, "linked");
    linked->create_link(&target);
    linked->clone_to(&copy_style);
    auto* linked_clone = dynamic_cast<VAttribute*>(copy_style.VObject::children().back().get());
    ASSERT_NE(linked_clone, nullptr);
    ASSERT_NE(linked_clone->link(), nullptr);
    // The clone gets its own VLink object. That link points at the same target, which then lists
    // both attributes as dependents, the source first.
    EXPECT_NE(linked_clone->link(), linked->link());
    EXPECT_EQ(linked_clone->link()->attribute(), &target);
    EXPECT_EQ(linked_clone->value(), target.value());
    // The clone reads the target through its link, but its own slot is empty, as the index 0
    // shows.
    EXPECT_EQ(linked_clone->type_index(), 0u) << "the clone's own value is empty";
    EXPECT_EQ(target.dependent_attributes(false), (std::vector<VAttribute*>{linked, linked_clone}));
}

// A copy takes the own value and the link's paths: nothing that points elsewhere.
TEST(AttributeCopy, TakesValueAndLinkPathsOnly) {
    SignalLog log;
    VAttribute target("target", "target");
    VAttribute applied("applied", 1.0);
    auto source = std::make_unique<VAttribute>("source");
    VLink with_paths("P/q", "../q");
    source->create_link(&with_paths);
    source->set_value("own");
    VAttribute dependent("dependent");
    dependent.create_link(source.get());
    source->set_style_attribute(&applied);
    add_state(source.get(), "hover", "h");
    log.watch(source.get(), "source");

    // Copy construction and copy assignment both keep the name, the own value and the link's two
    // paths. The copied link stays unresolved. They take no style attribute, dependents, overrides
    // or slots.
    VAttribute copy(*source);
    VAttribute assigned("assigned", 5.0);
    VAttribute old_target("old", 0.0);
    assigned.create_link(&old_target);
    // Assigning over an attribute that was linked to old_target also drops it from old_target's
    // dependents.
    assigned = *source;

    for (VAttribute* attribute : {&copy, &assigned}) {
        SCOPED_TRACE(attribute == &copy ? "copy" : "assigned");
        EXPECT_EQ(attribute->object_name(), "source");
        EXPECT_EQ(attribute->value(), VAttributeValue(std::string("own")));
        ASSERT_NE(attribute->link(), nullptr);
        EXPECT_EQ(attribute->link()->path(), "P/q");
        EXPECT_EQ(attribute->link()->relative_path(), "../q");
        EXPECT_EQ(attribute->link()->attribute(), nullptr);
        EXPECT_EQ(attribute->style_attribute(), nullptr);
        EXPECT_TRUE(attribute->dependent_attributes(false).empty());
        EXPECT_TRUE(attribute->VObject::children().empty());
    }
    EXPECT_TRUE(old_target.dependent_attributes(false).empty()) << "assignment left the old target";
    // The dependent stays with the source and does not move to the copies.
    EXPECT_EQ(source->dependent_attributes(false), (std::vector<VAttribute*>{&dependent}));

    // applied's change is relayed only to the source, and the copy's own change does not reach the
    // source's watcher. So the log holds a single event.
    applied.set_value(2.0);  // relayed to the source only
    copy.set_value("copy");
    EXPECT_EQ(log.events, (Texts{"source.change"}));

    // A copy of a resolved link keeps no target, and the target keeps one dependent.
    VAttribute linked("linked");
    linked.create_link(&target);
    {
        // The copy of a resolved link is not registered with the target. Leaving the block
        // destroys the copy while the target still lists only linked.
        VAttribute linked_copy(linked);
        EXPECT_EQ(linked_copy.link()->attribute(), nullptr);
        EXPECT_EQ(target.dependent_attributes(false), (std::vector<VAttribute*>{&linked}));
    }

    // The copies do not depend on the source's lifetime.
    source.reset();
    EXPECT_EQ(copy.value(), VAttributeValue(std::string("copy")));
    EXPECT_EQ(assigned.link()->path(), "P/q");
}

// ---- attribute queries of a style ----

TEST(StyleAttributes, ListsByNameAndType) {
    VStyle style("S");
    create_child<VAttribute>(&style, "dup", 1.0);
    VAttribute* late_dup = create_child<VAttribute>(&style, "dup", 2.0);
    VAttribute* number = create_child<VAttribute>(&style, "number", 3.0);
    VAttribute* text = create_child<VAttribute>(&style, "text", "t");
    VAttribute* linked = create_child<VAttribute>(&style, "linked");
    linked->create_link(text);
    VAttribute* styled = create_child<VAttribute>(&style, "styled", 4.0);
    VAttribute applied("applied", "as text");
    styled->set_style_attribute(&applied);
    create_child<VStyle>(&style, "child_style");

    // attributes(-1) maps the style's direct attribute children by name and leaves child styles
    // out. Where names repeat, the later one wins.
    const auto all = style.attributes(-1);
    EXPECT_EQ(keys_of(all), (Texts{"dup", "linked", "number", "styled", "text"}));
    EXPECT_EQ(all.at("dup"), late_dup);

    // A numeric argument filters by the type index of each winning attribute. linked has an empty
    // own value and so reports 0. styled reports 3 through its style attribute.
    EXPECT_EQ(keys_of(style.attributes(1)), (Texts{"dup", "number"}));
    EXPECT_EQ(keys_of(style.attributes(3)), (Texts{"styled", "text"}))
        << "the linked one has an empty own value; the styled one answers as text";
    EXPECT_EQ(keys_of(style.attributes(0)), (Texts{"linked"}));
    EXPECT_TRUE(style.attributes(4).empty());

    // find_attribute returns the later namesake. It matches case exactly and ignores child styles,
    // and an empty name finds nothing.
    EXPECT_EQ(style.find_attribute("dup"), late_dup);
    EXPECT_EQ(style.find_attribute("number"), number);
    EXPECT_EQ(style.find_attribute("child_style"), nullptr);
    EXPECT_EQ(style.find_attribute("Number"), nullptr);
    EXPECT_EQ(style.find_attribute(""), nullptr);
}

// A namesake hidden by a later one is hidden from the typed lists too.
TEST(StyleAttributes, TypedListFiltersTheNamesakeThatWins) {
    VStyle style("S");
    create_child<VAttribute>(&style, "x", 1.0);
    VAttribute* late = create_child<VAttribute>(&style, "x", "text");
    // The earlier double "x" is hidden by the later text "x", so no attribute has type 1.
    EXPECT_TRUE(style.attributes(1).empty());
    ASSERT_EQ(style.attributes(3).size(), 1u);
    EXPECT_EQ(style.attributes(3).at("x"), late);
}

// A group is the part of an attribute name before its first dot, listed once each and in name
// order. For example, "c.x.y" gives "c", ".x" gives the empty group, and a name without a dot
// gives none.
TEST(StyleAttributes, GroupNamesAreTheFirstPartsBeforeADot) {
    struct Case {
        Texts names;
        Texts groups;
    };
    const std::vector<Case> cases = {
        {{"a.b", "a.c", "b", "c.x.y"}, {"a", "c"}}, {{".x", "y"}, {""}}, {{"plain"}, {}}, {{}, {}},
        {{"z.1", "a.1", "m"}, {"a", "z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.names));
        VStyle style("S");
        for (const auto& name : c.names) {
            create_child<VAttribute>(&style, name);
        }
        // A child style whose name has a dot adds no group.
        create_child<VStyle>(&style, "style.group");  // child styles do not count
        EXPECT_EQ(style.attribute_group_names(), c.groups);
    }
}
