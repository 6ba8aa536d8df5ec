// Link resolution: absolute paths to targets, registration with the target, the
// order of the walk and its signals, and rings that must not be closed.
#include <Vantle/vlink>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include <Vantle/vattribute>
#include <Vantle/vcontroller>
#include <Vantle/vstyle>
#include <Vantle/vtheme>

#include "support_capture.h"
#include "support_model.h"
#include "support_signals.h"

namespace {

using nlohmann::json;
using Vantle::create_child;
using Vantle::VAttribute;
using Vantle::VAttributeValue;
using Vantle::VController;
using Vantle::VLink;
using Vantle::VStyle;
using Vantle::VTheme;
using vantle_test::SignalLog;
using vantle_test::style_from;
using vantle_test::text_of;
using vantle_test::theme_with_primary;

// resolve(nullptr) alone is ambiguous between the two overloads.
VAttribute* const no_attribute = nullptr;

class Resolve : public ::testing::Test {
protected:
    VController& controller = VController::instance();
    VStyle* root = controller.root_style();

    VStyle* add_root_style(const std::string& name, const std::string& definition) {
        return vantle_test::add_style_from(root, name, definition);
    }
};

TEST_F(Resolve, AbsolutePathsReachTheirTargets) {
    VStyle* a = add_root_style("A", R"({"b": "#0000b0"})");
    VStyle* s = add_root_style("S", R"({"Primary": "#505050"})");
    auto theme = theme_with_primary("Dark", "#d0d0d0");
    VAttribute* b = a->find_attribute("b");
    VAttribute* own_primary = s->find_attribute("Primary");
    VAttribute* theme_primary = theme->find_attribute("Primary");

    struct Case {
        std::string path;
        VAttribute* without_theme;
        VAttribute* with_theme;
    };
    const std::vector<Case> cases = {
        {"Primary", own_primary, own_primary},  // a single name stays in its own style
        {"S/Primary", own_primary, own_primary},
        {"A/b", b, b},
        {"A/b/", b, b},
        {"Theme/Primary", nullptr, theme_primary},
        {"Theme/Other/Primary", nullptr, theme_primary},
        {"Theme/Missing", nullptr, nullptr},
        {"A/missing", nullptr, nullptr},
        {"Missing/b", nullptr, nullptr},
        {"A", nullptr, nullptr},
    };
    for (VTheme* active : {static_cast<VTheme*>(nullptr), theme.get()}) {
        controller.set_active_theme(active);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path + (active ? " with theme" : " without theme"));
            auto* z = create_child<VAttribute>(s, "z", json("L:" + c.path));
            z->resolve_links();
            VAttribute* expected = active ? c.with_theme : c.without_theme;
            ASSERT_NE(z->link(), nullptr);
            EXPECT_EQ(z->link()->attribute(), expected);
            if (expected != nullptr) {
                EXPECT_EQ(expected->dependent_attributes(false), std::vector<VAttribute*>{z});
            }
            s->remove_child(z);
            EXPECT_TRUE(b->dependent_attributes(false).empty());
        }
    }
    controller.set_active_theme(nullptr);
}

TEST_F(Resolve, SingleNameOfAStateOverrideFindsNothing) {
    VStyle* s = add_root_style("S", R"({"Primary": "#505050",
                                        "y": {"->": "#000000", ":hover": "L:Primary"}})");
    VAttribute* hover = s->find_attribute("y")->states(false).at("hover");
    s->find_attribute("y")->resolve_links();
    ASSERT_NE(hover->link(), nullptr);
    EXPECT_EQ(hover->link()->path(), "Primary");
    EXPECT_EQ(hover->link()->attribute(), nullptr);
    EXPECT_TRUE(s->find_attribute("Primary")->dependent_attributes(false).empty());
}

TEST_F(Resolve, LinkObjectAlwaysAnswersTrue) {
    VStyle* a = add_root_style("A", R"({"b": "#0000b0"})");
    VAttribute* b = a->find_attribute("b");

    struct Case {
        std::string path;
        std::string relative;
        VAttribute* expected;
    };
    const std::vector<Case> cases = {
        {"A/b", "", b},      // a longer path needs no linking attribute
        {"b", "", nullptr},  // a single name does, and finds nothing without one
        {"", "b", nullptr},  // only the absolute path is ever resolved
        {"", "", nullptr},  {"Nope/b", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + "|" + c.relative);
        VLink link(c.path, c.relative);
        EXPECT_TRUE(link.resolve(no_attribute));
        EXPECT_EQ(link.attribute(), c.expected);
    }

    // Found once, then nothing: the earlier target stays.
    VLink link("A/b", "");
    ASSERT_TRUE(link.resolve(no_attribute));
    a->set_object_name("Gone");
    EXPECT_TRUE(link.resolve(no_attribute));
    EXPECT_EQ(link.attribute(), b);
    // A link that no attribute owns registers nobody.
    EXPECT_TRUE(b->dependent_attributes(false).empty());
}

TEST_F(Resolve, ThemeWithoutTheTargetKeepsTheEarlierOne) {
    VAttribute* x = add_root_style("S", R"({"x": "L:Theme/Primary"})")->find_attribute("x");
    auto one = theme_with_primary("One", "#111111");
    VTheme bare("Bare", json::object(), "");

    controller.set_active_theme(one.get());
    controller.set_active_theme(&bare);
    EXPECT_EQ(x->link()->attribute(), one->find_attribute("Primary"));
    EXPECT_EQ(one->find_attribute("Primary")->dependent_attributes(false),
              std::vector<VAttribute*>{x});
    EXPECT_EQ(text_of(x), "#111111");

    // The kept target goes: the link breaks with its last value.
    one.reset();
    EXPECT_EQ(x->link(), nullptr);
    EXPECT_EQ(text_of(x), "#111111");
    controller.set_active_theme(nullptr);
}

TEST_F(Resolve, RegistrationFollowsTheCurrentTargetOnly) {
    VStyle* s = add_root_style("S", R"({"x": {"->": "L:Theme/Primary",
                                              ":hover": "L:Theme/Secondary"}})");
    VAttribute* x = s->find_attribute("x");
    VAttribute* hover = x->states(false).at("hover");
    auto one = theme_with_primary("One", "#111111");
    auto two = theme_with_primary("Two", "#222222");

    // Resolving again, and switching back and forth, never lists anyone twice.
    controller.set_active_theme(one.get());
    x->resolve_links();
    s->resolve_links();
    controller.set_active_theme(two.get());
    controller.set_active_theme(one.get());
    controller.set_active_theme(two.get());
    for (const char* name : {"Primary", "Secondary"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(one->find_attribute(name)->dependent_attributes(false).empty());
    }
    EXPECT_EQ(two->find_attribute("Primary")->dependent_attributes(false),
              std::vector<VAttribute*>{x});
    EXPECT_EQ(two->find_attribute("Secondary")->dependent_attributes(false),
              std::vector<VAttribute*>{hover});

    // The earlier theme goes without touching the links; the current one breaks them.
    one.reset();
    EXPECT_EQ(x->link()->attribute(), two->find_attribute("Primary"));
    two->find_attribute("Primary")->set_value("#232323");
    two.reset();
    EXPECT_EQ(x->link(), nullptr);
    EXPECT_EQ(hover->link(), nullptr);
    EXPECT_EQ(text_of(x), "#232323");
    EXPECT_EQ(text_of(hover), "#ffffff");
    controller.set_active_theme(nullptr);
}

TEST_F(Resolve, DestroyedFollowerLeavesItsTarget) {
    VStyle* s = add_root_style("S", R"({"x": "L:Theme/Primary", "y": "L:Theme/Primary"})");
    auto theme = theme_with_primary("One", "#111111");
    controller.set_active_theme(theme.get());
    VAttribute* primary = theme->find_attribute("Primary");
    ASSERT_EQ(primary->dependent_attributes(false).size(), 2u);

    s->remove_child(s->find_attribute("x"));
    EXPECT_EQ(primary->dependent_attributes(false),
              std::vector<VAttribute*>{s->find_attribute("y")});
    root->remove_child(s);
    EXPECT_TRUE(primary->dependent_attributes(false).empty());
    controller.set_active_theme(nullptr);
}

TEST_F(Resolve, TargetThatClosesARingIsNotTaken) {
    // Each attribute resolves in name order: p takes q, then q would close the ring.
    VStyle* a = add_root_style("A", R"({"p": "L:A/q", "q": "L:A/p", "self": "L:self"})");
    a->resolve_links();
    VAttribute* p = a->find_attribute("p");
    VAttribute* q = a->find_attribute("q");
    VAttribute* self = a->find_attribute("self");
    EXPECT_EQ(p->link()->attribute(), q);
    EXPECT_EQ(q->link()->attribute(), nullptr);
    EXPECT_EQ(self->link()->attribute(), nullptr);
    EXPECT_EQ(p->value(), VAttributeValue());
    EXPECT_EQ(p->dependent_attributes(true).size(), 0u);

    // Through a theme switch: the new target follows x already, so x keeps the old.
    VAttribute* x = add_root_style("S", R"({"x": "L:Theme/Primary"})")->find_attribute("x");
    auto one = theme_with_primary("One", "#111111");
    auto two = theme_with_primary("Two", "#222222");
    controller.set_active_theme(one.get());
    two->find_attribute("Primary")->create_link(x);
    controller.set_active_theme(two.get());
    EXPECT_EQ(x->link()->attribute(), one->find_attribute("Primary"));
    EXPECT_EQ(text_of(two->find_attribute("Primary")), "#111111");
    EXPECT_EQ(x->dependent_attributes(false),
              std::vector<VAttribute*>{two->find_attribute("Primary")});
    controller.set_active_theme(nullptr);
}

// "a0000": 1, then each name linking to the previous one (or, for a ring, the
// first linking to the last), as one style definition.
std::string chain_definition(int length, bool ring) {
    auto name = [](int i) {
        char text[8];
        std::snprintf(text, sizeof text, "a%04d", i);
        return std::string(text);
    };
    json definition = json::object();
    definition[name(0)] = ring ? json("L:" + name(length - 1)) : json(1);
    for (int i = 1; i < length; ++i) {
        definition[name(i)] = "L:" + name(i - 1);
    }
    return definition.dump();
}

TEST_F(Resolve, ChainsOfAnyLengthResolveAndRingsOfAnyLengthStayOpen) {
    constexpr int length = 1000;
    VStyle* chain = add_root_style("Chain", chain_definition(length, false));
    VStyle* ring = add_root_style("Ring", chain_definition(length, true));
    auto theme = theme_with_primary("Dark", "#d0d0d0");
    controller.set_active_theme(theme.get());  // resolves the whole root tree

    VAttribute* head = chain->find_attribute("a0000");
    VAttribute* tail = chain->find_attribute("a0999");
    ASSERT_NE(tail->link(), nullptr);
    EXPECT_EQ(tail->as<double>({}, nullptr), 1.0);
    // The ring resolves in name order: every link but the one that would close it.
    int resolved = 0;
    for (const auto& entry : ring->attributes(-1)) {
        resolved += entry.second->link()->attribute() != nullptr ? 1 : 0;
        EXPECT_THROW(entry.second->as<double>({}, nullptr), std::bad_variant_access);
    }
    EXPECT_EQ(resolved, length - 1);

    // Closing the chain is refused by every operation that makes an edge.
    head->create_link(tail);
    EXPECT_EQ(head->link(), nullptr);
    head->set_style_attribute(tail);
    EXPECT_EQ(head->style_attribute(), nullptr);

    // Chains made one call at a time: links and style attributes.
    std::vector<std::unique_ptr<VAttribute>> linked;
    std::vector<std::unique_ptr<VAttribute>> styled;
    for (int i = 0; i < length; ++i) {
        linked.push_back(std::make_unique<VAttribute>("l", double(i)));
        styled.push_back(std::make_unique<VAttribute>("s", double(i)));
        if (i > 0) {
            linked[i]->create_link(linked[i - 1].get());
            styled[i]->set_style_attribute(styled[i - 1].get());
        }
    }
    EXPECT_EQ(linked.back()->as<double>({}, nullptr), 0.0);
    EXPECT_EQ(styled.back()->as<double>({}, nullptr), 0.0);
    linked.front()->create_link(linked.back().get());
    EXPECT_EQ(linked.front()->link(), nullptr);
    styled.front()->set_style_attribute(styled.back().get());
    EXPECT_EQ(styled.front()->style_attribute(), nullptr);
    controller.set_active_theme(nullptr);
}

// One style per link, each with the attribute a: chains whose order the names give
// in order, in reverse or shuffled, so the walk in name order meets the links in
// that order; and the same with the head linked to the tail, closing a ring.
TEST_F(Resolve, ChainsOfStylesFollowTheThemeInAnyOrderOfTheirNames) {
    constexpr int length = 2000;
    auto name = [](int number) {
        char text[16];
        std::snprintf(text, sizeof text, "L%06d", number);
        return std::string(text);
    };
    struct Case {
        const char* label;
        void (*arrange)(std::vector<int>& numbers);
        bool ring;
    };
    const std::vector<Case> cases = {
        {"name order", [](std::vector<int>&) {}, false},
        {"reverse", [](std::vector<int>& n) { std::reverse(n.begin(), n.end()); }, false},
        {"shuffled", [](std::vector<int>& n) { std::shuffle(n.begin(), n.end(), std::mt19937(5)); },
         false},
        {"ring, name order", [](std::vector<int>&) {}, true},
        {"ring, shuffled",
         [](std::vector<int>& n) { std::shuffle(n.begin(), n.end(), std::mt19937(6)); }, true},
    };
    auto one = theme_with_primary("One", "#111111");
    auto two = theme_with_primary("Two", "#222222");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<int> numbers(length);  // the style numbers in chain order
        std::iota(numbers.begin(), numbers.end(), 0);
        c.arrange(numbers);
        std::vector<VAttribute*> chain;
        for (int i = 0; i < length; ++i) {
            const std::string target =
                i > 0 ? name(numbers[i - 1]) + "/a"
                      : (c.ring ? name(numbers[length - 1]) + "/a" : std::string("Theme/Primary"));
            chain.push_back(add_root_style(name(numbers[i]), json{{"a", "L:" + target}}.dump())
                                ->find_attribute("a"));
        }
        for (VTheme* theme : {one.get(), two.get(), one.get()}) {
            controller.set_active_theme(theme);
            const VAttributeValue shown =
                c.ring ? VAttributeValue() : theme->find_attribute("Primary")->value();
            for (int i = 0; i < length; ++i) {
                // In a ring, the link met last (the greatest name) stays unresolved.
                const bool open = c.ring && numbers[i] == length - 1;
                VAttribute* expected = i > 0    ? chain[i - 1]
                                       : c.ring ? chain[length - 1]
                                                : theme->find_attribute("Primary");
                ASSERT_EQ(chain[i]->link()->attribute(), open ? nullptr : expected) << i;
                ASSERT_EQ(chain[i]->value(), shown) << i;
            }
        }
        if (!c.ring) {
            // Closing the chain, by a style attribute or a link, is refused.
            chain.front()->set_style_attribute(chain.back());
            EXPECT_EQ(chain.front()->style_attribute(), nullptr);
            chain.front()->create_link(chain.back());
            EXPECT_EQ(chain.front()->link()->attribute(), one->find_attribute("Primary"));
        }
        controller.set_active_theme(nullptr);
        const vantle_test::LogCapture quiet;
        root->VObject::children().clear();
    }
}

// Reading and writing through a chain far longer than any stack could recurse.
TEST_F(Resolve, ReadsAndWritesFollowAVeryLongChainWithoutRecursion) {
    // 1,000 styles of 100 attributes: each links to the next one of its style, the
    // last to the first of the next style.
    constexpr int styles = 1000;
    constexpr int per_style = 100;
    auto style_name = [](int i) { return "S" + std::to_string(1000 + i); };
    auto name = [](int i) { return "a" + std::to_string(100 + i); };
    for (int s = 0; s < styles; ++s) {
        json definition = json::object();
        for (int a = 0; a < per_style; ++a) {
            if (a + 1 < per_style) {
                definition[name(a)] = "L:" + name(a + 1);
            } else if (s + 1 < styles) {
                definition[name(a)] = "L:" + style_name(s + 1) + "/" + name(0);
            } else {
                definition[name(a)] = "end";
            }
        }
        add_root_style(style_name(s), definition.dump());
    }
    root->resolve_links();
    VAttribute* head = controller.find_style(style_name(0))->find_attribute(name(0));
    VAttribute* end = controller.find_style(style_name(styles - 1))->find_attribute(name(99));
    EXPECT_EQ(head->as<std::string>({"hover"}, nullptr), "end");
    EXPECT_EQ(std::get<std::string>(head->value()), "end");

    int end_changes = 0;
    end->on_change([&] { ++end_changes; });
    head->set_value("new");
    EXPECT_EQ(std::get<std::string>(end->value()), "new");
    EXPECT_EQ(end_changes, 1);
    EXPECT_EQ(head->dependent_attributes(true).size(), 0u);
    EXPECT_EQ(end->dependent_attributes(true).size(), std::size_t(styles * per_style - 1));

    // Each destroyed link target hands its effective value to its dependent, which
    // walks the rest of the chain: taken down from the far end, that stays short.
    const vantle_test::LogCapture quiet;
    for (int s = styles - 1; s >= 0; --s) {
        root->remove_child(controller.find_style(style_name(s)));
    }
}

TEST_F(Resolve, OwnLinkRetargetedBehindItsAttributeStaysRegistered) {
    // The link object is reachable through link(): a longer path needs no linking
    // attribute, and a link may be assigned. Either way the registration must
    // follow the new target, or the link outlives it.
    struct Case {
        std::string label;
        void (*retarget)(VAttribute* x, VAttribute* new_b);
    };
    const std::vector<Case> cases = {
        {"resolved without attribute",
         [](VAttribute* x, VAttribute*) { EXPECT_TRUE(x->link()->resolve(no_attribute)); }},
        {"assigned", [](VAttribute* x, VAttribute* new_b) { *x->link() = VLink(new_b); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        VStyle* old_a = add_root_style("A", R"({"b": "#0000a1"})");
        VStyle* s = add_root_style("S", R"({"x": "L:A/b"})");
        VAttribute* x = s->find_attribute("x");
        x->resolve_links();
        old_a->set_object_name("Old");
        VStyle* new_a = add_root_style("A", R"({"b": "#0000a2"})");
        VAttribute* new_b = new_a->find_attribute("b");

        c.retarget(x, new_b);
        ASSERT_EQ(x->link()->attribute(), new_b);
        // Stops here otherwise: the link would outlive its target below.
        ASSERT_EQ(new_b->dependent_attributes(false), std::vector<VAttribute*>{x});
        EXPECT_TRUE(old_a->find_attribute("b")->dependent_attributes(false).empty());

        root->remove_child(new_a);
        EXPECT_EQ(x->link(), nullptr);
        EXPECT_EQ(text_of(x), "#0000a2");
        root->remove_child(old_a);
        root->remove_child(s);
    }
}

TEST_F(Resolve, OwnLinkResolvedWithoutItsAttributeClosesNoRing) {
    VStyle* a = add_root_style("A", R"({"b": "#0000b0"})");
    VAttribute* x = add_root_style("S", R"({"x": "L:A/b"})")->find_attribute("x");
    VAttribute* b = a->find_attribute("b");
    b->create_link(x);

    EXPECT_TRUE(x->link()->resolve(no_attribute));
    if (x->link()->attribute() == b) {
        // Every value read, destruction included, would now go round for ever.
        ADD_FAILURE() << "x and b link to each other";
        std::fflush(stdout);
        std::_Exit(1);
    }
    EXPECT_EQ(x->link()->attribute(), nullptr);
}

TEST_F(Resolve, StatesFireBeforeTheirAttribute) {
    VStyle* s = add_root_style("S", R"({"Primary": "#505050", "plain": "#000000",
        "w": {"->": "#ffffff", ":b": "L:Primary", ":a": {"->": "#000000", ":deep": "#111111"}}})");
    VAttribute* w = s->find_attribute("w");
    VAttribute* a = w->states(false).at("a");
    SignalLog log;
    log.record_change(w, "w");
    log.record_change(a, "a");
    log.record_change(a->states(false).at("deep"), "a.deep");
    log.record_change(w->states(false).at("b"), "b");
    log.record_change(s->find_attribute("plain"), "plain");

    w->resolve_links();
    EXPECT_EQ(log.events, (std::vector<std::string>{"a.deep", "a", "b", "w"}));
    log.events.clear();
    s->find_attribute("plain")->resolve_links();
    EXPECT_EQ(log.events, std::vector<std::string>{"plain"});
}

TEST_F(Resolve, RootWalkVisitsSameFileStylesInNameOrder) {
    SignalLog log;
    // Made in code in reverse order, so only the walk itself can sort them.
    log.record_change(create_child<VAttribute>(root, "rb", "#000000"), "rb");
    log.record_change(create_child<VAttribute>(root, "ra", "#000000"), "ra");
    auto* z = create_child<VStyle>(root, "Z");
    log.record_change(create_child<VAttribute>(z, "z2", "#000000"), "z2");
    log.record_change(create_child<VAttribute>(z, "z1", "#000000"), "z1");
    auto* y = create_child<VStyle>(root, "Y");
    auto* y1 = create_child<VStyle>(y, "Y1");
    log.record_change(create_child<VAttribute>(y1, "y1a", json("L:Theme/Primary")), "y1a");
    log.record_change(create_child<VAttribute>(y, "ya", "#000000"), "ya");
    // A style from another file, and everything below it, is left out.
    VStyle* other = style_from("Other", R"({"o": "L:Theme/Primary", "Inner": {"i": "#000000"}})",
                               "sets/other.json")
                        .release();
    root->add_child(std::unique_ptr<VStyle>(other));
    log.record_change(other->find_attribute("o"), "o");
    log.record_change(other->find_item("Inner")->find_attribute("i"), "i");

    auto theme = theme_with_primary("One", "#111111");
    controller.set_active_theme(theme.get());
    EXPECT_EQ(log.events, (std::vector<std::string>{"ra", "rb", "ya", "y1a", "z1", "z2"}));
    EXPECT_EQ(text_of(y1->find_attribute("y1a")), "#111111");
    EXPECT_EQ(other->find_attribute("o")->link()->attribute(), nullptr);
    controller.set_active_theme(nullptr);
}

}  // namespace
