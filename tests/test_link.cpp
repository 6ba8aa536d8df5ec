// Links: relative resolution, making and breaking links and their signals,
// refused rings, and what happens to links when attributes are destroyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <Vantle/vattribute>
#include <Vantle/vlink>
#include <Vantle/vstyle>

#include "support_signals.h"

using namespace Vantle;
using vantle_test::SignalLog;
using Texts = std::vector<std::string>;
using Attributes = std::vector<VAttribute*>;

namespace {

// std::get throws std::bad_variant_access when the attribute's effective value holds no text, so
// each use here relies on the value being a string.
std::string text_of(VAttribute& attribute) {
    return std::get<std::string>(attribute.value());
}

}  // namespace

// ---- the link object ----

TEST(Link, RelativePathResolvesFromTheGivenStyle) {
    // Three nested styles, root, A and B, each hold an attribute named x. A also holds one whose
    // name is "a/b", to show that a slash in the tail is part of the name and not a step.
    VStyle root;
    VAttribute* root_x = create_child<VAttribute>(&root, "x", "root x");
    VStyle* a = create_child<VStyle>(&root, "A");
    VAttribute* a_x = create_child<VAttribute>(a, "x", "A x");
    VAttribute* a_slash = create_child<VAttribute>(a, "a/b", "A a/b");
    VStyle* b = create_child<VStyle>(a, "B");
    VAttribute* b_x = create_child<VAttribute>(b, "x", "B x");

    // Each case pairs a relative path, resolved from style B, with the attribute resolve must
    // return; nullptr means the lookup must fail.
    struct Case {
        std::string relative;
        VAttribute* expected;
    };
    // Traced from B, "../../x" climbs to A and then to root and finds root_x. "../../../x" needs a
    // parent of root, so it yields null. A bare "..", ".", or "" names no attribute.
    const std::vector<Case> cases = {
        {"x", b_x},          {"./x", b_x},
        {"././x", b_x},      {"../x", a_x},
        {"../../x", root_x}, {"../../../x", nullptr},  // the root has no parent style
        {"./../x", nullptr},                           // no climbing after "."
        {"../a/b", a_slash},                           // the rest is one attribute name
        {"a/b", nullptr},    {"./missing", nullptr},
        {"", nullptr},       {".", nullptr},
        {"..", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.relative + "\"");
        // The absolute path is left empty so that only relative resolution is exercised.
        VLink link("", c.relative);
        EXPECT_EQ(link.resolve(b), c.expected);
        EXPECT_EQ(link.attribute(), nullptr) << "relative resolution stores nothing";
        // A null style always resolves to null, whatever the relative path.
        EXPECT_EQ(link.resolve(static_cast<VStyle*>(nullptr)), nullptr);
    }
    // Resolving only looks the attribute up; it does not register b_x as anyone's target.
    EXPECT_TRUE(b_x->dependent_attributes(false).empty());

    // The holder is a plain VObject, not a style, so "../" from D finds no parent style even
    // though D has a parent object.
    VObject holder;
    VStyle* detached = create_child<VStyle>(&holder, "D");
    create_child<VAttribute>(detached, "x");
    EXPECT_EQ(VLink("", "../x").resolve(detached), nullptr);
}

TEST(Link, CopiesAreIndependent) {
    VAttribute target("target");
    auto source = std::make_unique<VLink>("P/q", "../q");
    // A link built straight from an attribute is resolved and carries empty absolute and relative
    // paths.
    VLink resolved(&target);
    EXPECT_EQ(resolved.path(), "");
    EXPECT_EQ(resolved.relative_path(), "");

    auto copy = std::make_unique<VLink>(*source);
    VLink assigned(&target);
    // Assignment replaces the resolved target with the source's paths and its null target.
    assigned = *source;
    VLink resolved_copy(resolved);
    VLink assigned_resolved("x", "y");
    // Assigning a resolved link takes its target and drops the paths "x" and "y" that were there.
    assigned_resolved = resolved;

    // Destroying the source before reading the copies shows they share no state with it; copy is
    // destroyed later for the same check on assigned.
    source.reset();
    for (VLink* link : {copy.get(), &assigned}) {
        EXPECT_EQ(link->path(), "P/q");
        EXPECT_EQ(link->relative_path(), "../q");
        EXPECT_EQ(link->attribute(), nullptr);
    }
    copy.reset();
    EXPECT_EQ(assigned.path(), "P/q");
    EXPECT_EQ(resolved_copy.attribute(), &target);
    EXPECT_EQ(assigned_resolved.attribute(), &target);
    EXPECT_EQ(assigned_resolved.path(), "");
    // Registration as a dependent comes only from VAttribute::create_link, never from building or
    // copying a VLink.
    EXPECT_TRUE(target.dependent_attributes(false).empty()) << "a link alone registers nothing";
}

// ---- breaking ----

TEST(Link, BreakLinkKeepsTheEffectiveValue) {
    SignalLog log;
    VAttribute end("end", "end value");
    VAttribute middle("middle", "middle value");
    VAttribute a("a");
    // A chain a -> middle -> end, where only end has an own value.
    middle.create_link(&end);
    a.create_link(&middle);
    log.watch(&a, "a");

    // With true, the link is dropped and the effective value is kept as a's own value, so a link
    // signal is followed by a change signal.
    a.break_link(true);
    EXPECT_EQ(log.events, (Texts{"a.link", "a.change"}));
    EXPECT_EQ(a.link(), nullptr);
    EXPECT_EQ(text_of(a), "end value") << "the target's effective value, through its own link";
    EXPECT_TRUE(middle.dependent_attributes(false).empty());

    log.clear();
    // create_link fires signals of its own, so the log is cleared again to isolate
    // break_link(false).
    a.create_link(&middle);
    log.clear();
    a.break_link(false);
    // Without copying the value, only the link signal fires.
    EXPECT_EQ(log.events, (Texts{"a.link"}));

    log.clear();
    a.break_link(true);  // no link at all
    EXPECT_TRUE(log.events.empty());
}

TEST(Link, BreakLinkLeavesAnUnresolvedLinkAlone) {
    SignalLog log;
    VAttribute a("a");
    VLink unresolved("P/q", "./q");
    // The link has paths but no resolved attribute, so there is no effective value to copy.
    a.create_link(&unresolved);
    // Setting a value while the link is unresolved stores it as the attribute's own value.
    a.set_value("own");
    log.watch(&a, "a");

    // An unresolved link is neither removed nor reported; the own value is untouched.
    a.break_link(true);
    EXPECT_TRUE(log.events.empty());
    ASSERT_NE(a.link(), nullptr);
    EXPECT_EQ(a.link()->path(), "P/q");
    EXPECT_EQ(text_of(a), "own");
}

// ---- making ----

TEST(Link, CreateLinkNotifiesTheAttributeThenTheTarget) {
    {
        SignalLog log;
        VAttribute target("T", 1.0), a("A", 5.0);
        log.watch(&target, "T");
        log.watch(&a, "A");
        // The order is: A's new link, A's value change, and then T's link signal, which reaches A
        // once more as T's dependent.
        a.create_link(&target);
        EXPECT_EQ(log.events, (Texts{"A.link", "A.change", "T.link", "A.link"}));
        EXPECT_EQ(a.value(), VAttributeValue(1.0));
        // Per the message, index 0 of the value variant is the empty own value after linking.
        EXPECT_EQ(a.type_index(), 0u) << "the own value was emptied";
        EXPECT_EQ(target.dependent_attributes(false), (Attributes{&a}));
    }
    {
        // With dependents on both sides, each of them hears of it as well.
        SignalLog log;
        VAttribute target("T", 1.0), t1("T1"), a("A"), a1("A1");
        t1.create_link(&target);
        a1.create_link(&a);
        for (VAttribute* attribute : {&target, &t1, &a, &a1}) {
            log.watch(attribute, attribute->object_name());
        }
        // A and its dependent A1 hear A's link first, then A changes, then T's signal is relayed
        // to T1, A and A1, and A1 appears once more. This repeat is consistent with the doubling
        // shown in LinkChangeDoublesAlongAChain.
        a.create_link(&target);
        EXPECT_EQ(log.events, (Texts{"A.link", "A1.link", "A.change", "T.link", "T1.link", "A.link",
                                     "A1.link", "A1.link"}));
        // A1 now reads T's value through two links.
        EXPECT_EQ(a1.value(), VAttributeValue(1.0));
    }
}

TEST(Link, CreateLinkFromALinkNotifiesTheTargetFirst) {
    SignalLog log;
    VAttribute target("T", "t"), a("A", 2.0), source("S");
    source.create_link(&target);
    log.watch(&target, "T");
    log.watch(&a, "A");

    // Here the target is notified before the attribute, unlike create_link with an attribute
    // argument.
    a.create_link(source.link());
    EXPECT_EQ(log.events, (Texts{"T.link", "A.link", "A.link", "A.change"}));
    ASSERT_NE(a.link(), nullptr);
    EXPECT_NE(a.link(), source.link()) << "the attribute owns a copy";
    EXPECT_EQ(a.link()->attribute(), &target);
    // Dependents appear in the order they were registered.
    EXPECT_EQ(target.dependent_attributes(false), (Attributes{&source, &a}));
    EXPECT_EQ(text_of(a), "t");

    // Its own link handed back: copied before the old one goes.
    a.create_link(a.link());
    EXPECT_EQ(a.link()->attribute(), &target);
    EXPECT_EQ(target.dependent_attributes(false), (Attributes{&source, &a}));

    // An unresolved link is copied with its paths and registers nowhere.
    log.clear();
    VLink unresolved("P/q", "../q");
    // Linking away from a resolved target to an unresolved one unregisters a from T and keeps T's
    // value as a's own value.
    a.create_link(&unresolved);
    EXPECT_EQ(log.events, (Texts{"A.link", "A.link", "A.change"}))
        << "leaving the old target fires first";
    EXPECT_EQ(a.link()->path(), "P/q");
    EXPECT_EQ(a.link()->relative_path(), "../q");
    EXPECT_EQ(a.link()->attribute(), nullptr);
    EXPECT_EQ(target.dependent_attributes(false), (Attributes{&source}));
    EXPECT_EQ(text_of(a), "t") << "the old target's value became the own value";

    // Null arguments change nothing.
    log.clear();
    // Both overloads ignore null without signals and keep the current link.
    a.create_link(static_cast<VLink*>(nullptr));
    a.create_link(static_cast<VAttribute*>(nullptr));
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(a.link()->path(), "P/q");
}

// Every walk covers the whole recursive list again, so each level down doubles.
TEST(Link, LinkChangeDoublesAlongAChain) {
    SignalLog log;
    // Chain D -> B -> A -> X, with N added as a second dependent of X.
    VAttribute x("X", 1.0), a("A"), b("B"), d("D"), n("N");
    a.create_link(&x);
    b.create_link(&a);
    d.create_link(&b);
    for (VAttribute* attribute : {&x, &a, &b, &d}) {
        log.watch(attribute, attribute->object_name());
    }

    // As traced by the counts: X's walk reaches A once, B twice and D four times, so depth k is
    // hit 2^(k-1) times.
    n.create_link(&x);  // ends with X's walk
    EXPECT_EQ(log.count("X.link"), 1);
    EXPECT_EQ(log.count("A.link"), 1);
    EXPECT_EQ(log.count("B.link"), 2);
    EXPECT_EQ(log.count("D.link"), 4);
    // Linking N changes no value along the chain, so no change signal fires.
    EXPECT_EQ(log.count("X.change") + log.count("A.change") + log.count("D.change"), 0);
}

TEST(Link, DependentAttributesListDirectOnesFirst) {
    VAttribute x("X"), a("A"), b("B"), a1("A1"), a2("A2"), b1("B1");
    a.create_link(&x);
    b.create_link(&x);
    a1.create_link(&a);
    a2.create_link(&a1);
    b1.create_link(&b);
    EXPECT_EQ(x.dependent_attributes(false), (Attributes{&a, &b}));
    // With true, the direct dependents a and b come first, then the deeper ones: a1 and a2, under
    // a, before b1, under b.
    EXPECT_EQ(x.dependent_attributes(true), (Attributes{&a, &b, &a1, &a2, &b1}));
    // A leaf attribute has no dependents, even recursively.
    EXPECT_EQ(a2.dependent_attributes(true), Attributes{});
}

TEST(Link, RelinkingKeepsTheOldTargetsValue) {
    VAttribute first("first", "first value"), second("second", 2.0), a("a");
    a.create_link(&first);
    // Moving from first to second turns first's text into a's own value, while the effective value
    // is second's 2.0.
    a.create_link(&second);
    EXPECT_EQ(a.value(), VAttributeValue(2.0));
    EXPECT_EQ(a.type_index(), 3u) << "the own value is the first target's text";
    // A copy of a reports the own text, not 2.0, as asserted here.
    EXPECT_EQ(VAttribute(a).value(), VAttributeValue(std::string("first value")));
    EXPECT_TRUE(first.dependent_attributes(false).empty());
    EXPECT_EQ(second.dependent_attributes(false), (Attributes{&a}));

    // Linking to the current target again keeps exactly one registration.
    a.create_link(&second);  // the same target again: still registered once
    EXPECT_EQ(second.dependent_attributes(false), (Attributes{&a}));
    // Later changes of the target show through the link.
    second.set_value(3.0);
    EXPECT_EQ(a.value(), VAttributeValue(3.0));
}

// ---- rings ----

// Three attributes, a setup that links some of them, and one more create_link
// that would close a ring: it is refused and nothing fires.
TEST(LinkRings, LinksThatCloseARingAreRefused) {
    // setup builds edges among a, b and c, and from and to index {a, b, c}. For "three", a -> b ->
    // c exists, so linking c to a would close a -> b -> c -> a. Style attributes count as edges,
    // so b linking to a whose style attribute is b is a ring too.
    struct Case {
        const char* label;
        std::function<void(VAttribute&, VAttribute&, VAttribute&)> setup;
        int from;
        int to;
    };
    const std::vector<Case> cases = {
        {"self", [](VAttribute&, VAttribute&, VAttribute&) {}, 0, 0},
        {"self while linked", [](VAttribute& a, VAttribute&, VAttribute& c) { a.create_link(&c); },
         0, 0},
        {"two", [](VAttribute& a, VAttribute& b, VAttribute&) { a.create_link(&b); }, 1, 0},
        {"three",
         [](VAttribute& a, VAttribute& b, VAttribute& c) {
             a.create_link(&b);
             b.create_link(&c);
         },
         2, 0},
        {"style attribute then link",
         [](VAttribute& a, VAttribute& b, VAttribute&) { a.set_style_attribute(&b); }, 1, 0},
        {"link, style attribute, link",
         [](VAttribute& a, VAttribute& b, VAttribute& c) {
             a.create_link(&b);
             b.set_style_attribute(&c);
         },
         2, 0},
    };
    for (const auto& ring : cases) {
        SCOPED_TRACE(ring.label);
        SignalLog log;
        VAttribute a("a", "a"), b("b", "b"), c("c", "c");
        VAttribute* all[] = {&a, &b, &c};
        ring.setup(a, b, c);
        VAttribute* from = all[ring.from];
        // The state of from and the recursive dependents of all three are captured before the
        // refused call.
        const VLink* link_before = from->link();
        VAttribute* target_before = link_before ? link_before->attribute() : nullptr;
        const VAttributeValue value_before = from->value();
        std::vector<Attributes> dependents_before;
        for (VAttribute* attribute : all) {
            dependents_before.push_back(attribute->dependent_attributes(true));
            // Watching starts after setup, so setup signals are not logged.
            log.watch(attribute, attribute->object_name());
        }

        from->create_link(all[ring.to]);
        EXPECT_TRUE(log.events.empty());
        EXPECT_EQ(from->link(), link_before);
        EXPECT_EQ(from->link() ? from->link()->attribute() : nullptr, target_before);
        EXPECT_EQ(from->value(), value_before);
        for (size_t i = 0; i < 3; ++i) {
            // Lookups under the state name "hover" and type queries would loop without end on a
            // ring; that they return shows none was made.
            EXPECT_EQ(all[i]->dependent_attributes(true), dependents_before[i]);
            // Reads and writes still end.
            all[i]->as<std::string>({"hover"}, nullptr);
            all[i]->type_index();
        }
        // Value writes notify dependents and must also end.
        c.set_value("changed");
        a.set_value("changed too");
    }
}

// The copy of a link whose target leads back keeps the paths but not the target.
TEST(LinkRings, CopiedLinkClosingARingKeepsOnlyItsPaths) {
    SignalLog log;
    VStyle style("S");
    VAttribute* a = create_child<VAttribute>(&style, "a", "a");
    VAttribute* b = create_child<VAttribute>(&style, "b", "b");
    VAttribute* other = create_child<VAttribute>(&style, "other");
    b->create_link(a);
    VLink to_b("b", "./b");
    // to_b resolves to b through the style holding other, and copies of it start with that target.
    to_b.resolve(other);  // a single name is looked up in the style of the resolving attribute
    ASSERT_EQ(to_b.attribute(), b);

    // b links to a, so a copy targeting b would close a -> b -> a. The copy keeps both paths but
    // drops the target.
    a->create_link(&to_b);
    ASSERT_NE(a->link(), nullptr);
    EXPECT_EQ(a->link()->path(), "b");
    EXPECT_EQ(a->link()->relative_path(), "./b");
    EXPECT_EQ(a->link()->attribute(), nullptr);
    // The dropped target was not registered: b has no dependents, while a keeps b.
    EXPECT_TRUE(b->dependent_attributes(false).empty());
    EXPECT_EQ(a->dependent_attributes(true), (Attributes{b}));
    // a's own value "a" was emptied by the link even though the link has no target.
    EXPECT_EQ(a->value(), VAttributeValue());

    // The link of an attribute that depends on this one, copied back.
    VAttribute c("c");
    VAttribute d("d");
    d.create_link(&c);
    // d's link targets c, so c copying it would make c its own target; only the self-edge is
    // dropped.
    c.create_link(d.link());
    ASSERT_NE(c.link(), nullptr);
    EXPECT_EQ(c.link()->attribute(), nullptr);
    EXPECT_EQ(c.dependent_attributes(true), (Attributes{&d}));
    // d reads through c, whose value holds no string, so as<std::string> throws.
    EXPECT_THROW(d.as<std::string>({}, &style), std::bad_variant_access);
}

// ---- rings, against a plain walk ----

// The edges between numbered attributes that every ring check must agree with:
// each attribute's link (its path's attribute and its target) and its style
// attribute, with a walk over all of them.
struct EdgeModel {
    // Every vector has one entry per attribute, and -1 means no attribute. linked records whether
    // a link exists, path is the attribute the link's path names, target is the resolved one, and
    // styled is the style attribute.
    explicit EdgeModel(std::size_t size)
        : linked(size), path(size, -1), target(size, -1), styled(size, -1) {}

    // Whether `to` may become the end of an edge from `from`: not when a walk along
    // targets and style attributes from `to` comes back to `from`.
    bool allows(int from, int to) const {
        // An iterative depth-first walk from `to` over targets and style attributes. The path
        // entries are not followed because an unresolved link leads nowhere.
        std::vector<int> pending{to};
        std::vector<bool> seen(target.size());
        while (!pending.empty()) {
            const int at = pending.back();
            pending.pop_back();
            // For example, with from 0, to 1, target[1] = 2 and target[2] = 0, the walk pops 1,
            // pushes 2 and -1, skips -1, pops 2, pushes 0, and returns false. A self-edge, from ==
            // to, is refused at the first pop.
            if (at == from) {
                return false;
            }
            // The -1 ends are skipped. seen makes each attribute expand once, so paths that fork
            // and meet again cost no more than the number of attributes.
            if (at >= 0 && !seen[at]) {
                seen[at] = true;
                pending.push_back(target[at]);
                pending.push_back(styled[at]);
            }
        }
        return true;
    }

    std::vector<bool> linked;
    std::vector<int> path;
    std::vector<int> target;
    std::vector<int> styled;
};

// A style of numbered attributes n0, n1, ..., changed through the API and in the
// model side by side. A ring the library took would make its walks go round for
// ever, in the operation itself or in the destructors after it, so the first
// difference ends the process: a refused edge must fire no signal, and the state
// after each operation must be the model's.
class RingDifferential {
public:
    // Each n_i starts with the number i as its own value, in one shared style, so paths can be
    // looked up by name.
    explicit RingDifferential(int size) : model(size) {
        for (int i = 0; i < size; ++i) {
            VAttribute* attribute = create_child<VAttribute>(&style, name(i), double(i));
            attributes.push_back(attribute);
            // The callback aborts only while refusing is set, which happens just around the calls
            // the model expects the library to refuse.
            const auto refuse_quietly = [this, i] {
                if (refusing) {
                    give_up(name(i) + " fired while an edge was refused");
                }
            };
            attribute->on_change(refuse_quietly);
            attribute->on_link_change(refuse_quietly);
        }
    }

    static std::string name(int i) { return "n" + std::to_string(i); }

    // The operations; `a` is the attribute changed, `t` the other one it names.
    enum Operation { link_to, style_with, break_own, clear_style, path_to, resolve, assign, copy };

    // Every operation is checked at once, so a diverging state is reported at the operation that
    // caused it, with the operation given as its enum number.
    void apply(Operation operation, int a, int t) {
        change(operation, a, t);
        const std::string difference = difference_from_model();
        if (!difference.empty()) {
            give_up("operation " + std::to_string(operation) + " on " + name(a) + " with " +
                    name(t) + ": " + difference);
        }
    }

    const std::vector<VAttribute*>& all() const { return attributes; }

private:
    // std::_Exit skips destructors, which could loop over a ring that slipped in. stdout is
    // flushed first because _Exit does not flush stdio buffers.
    [[noreturn]] static void give_up(const std::string& message) {
        ADD_FAILURE() << message;
        std::fflush(stdout);
        std::_Exit(1);
    }

    void change(Operation operation, int a, int t) {
        VAttribute* changed = attributes[a];
        VAttribute* other = attributes[t];
        // The verdict is taken from the model's edges before this operation changes them.
        const bool allowed = model.allows(a, t);
        switch (operation) {
            case link_to:
                refusing = !allowed;
                changed->create_link(other);
                refusing = false;
                // A link to an attribute carries no path, so the model's path entry is cleared.
                if (allowed) {
                    model.linked[a] = true;
                    model.path[a] = -1;
                    model.target[a] = t;
                }
                break;
            case style_with:
                refusing = !allowed;
                changed->set_style_attribute(other);
                refusing = false;
                if (allowed) {
                    model.styled[a] = t;
                }
                break;
            case break_own:
                changed->break_link(false);
                // An unresolved link survives break_link, as BreakLinkLeavesAnUnresolvedLinkAlone
                // shows, so the model clears only when a target exists.
                if (model.target[a] >= 0) {
                    model.linked[a] = false;
                    model.path[a] = model.target[a] = -1;
                }
                break;
            case clear_style:
                changed->clear_style_attribute();
                model.styled[a] = -1;
                break;
            case path_to: {
                // The absolute path is the other attribute's name, left unresolved, so it closes
                // no ring and is always taken; any previous target is dropped.
                VLink unresolved(name(t), "");
                changed->create_link(&unresolved);
                model.linked[a] = true;
                model.path[a] = t;
                model.target[a] = -1;
                break;
            }
            case resolve: {
                // Resolution must take the named attribute only when that closes no ring;
                // otherwise the model keeps the target it had.
                changed->resolve_links();
                const int found = model.linked[a] ? model.path[a] : -1;
                if (found >= 0 && model.allows(a, found)) {
                    model.target[a] = found;
                }
                break;
            }
            case assign:
                if (changed->link() != nullptr) {
                    *changed->link() = VLink(other);
                    model.path[a] = -1;
                    model.target[a] = allowed ? t : -1;
                }
                break;
            case copy:
                if (other->link() != nullptr) {
                    changed->create_link(other->link());
                    // The copy keeps the other's paths and its target, unless that target would
                    // close a ring from a. For example, if n_t targets n_a, allows(a, a) is false
                    // and the target becomes -1.
                    const int kept = model.target[t];
                    model.linked[a] = true;
                    model.path[a] = model.path[t];
                    model.target[a] = kept >= 0 && model.allows(a, kept) ? kept : -1;
                }
                break;
        }
    }

    // The first attribute whose link, target, style attribute or dependents are not
    // the model's, described; empty when there is none.
    std::string difference_from_model() const {
        // The expected dependents of each attribute are the attributes whose model target it is; j
        // ascends, so these lists are sorted already.
        std::vector<std::vector<int>> dependents_of(attributes.size());
        for (std::size_t j = 0; j < attributes.size(); ++j) {
            if (model.target[j] >= 0) {
                dependents_of[model.target[j]].push_back(int(j));
            }
        }
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            const VAttribute* attribute = attributes[i];
            const VLink* link = attribute->link();
            std::vector<int> dependents;
            for (const VAttribute* dependent : attribute->dependent_attributes(false)) {
                dependents.push_back(number_of(dependent));
            }
            // The library's order is not compared, only the set, so its list is sorted to match.
            std::sort(dependents.begin(), dependents.end());
            // The link's presence, target and path, the style attribute and the direct dependents
            // must all agree with the model.
            const bool same =
                (link != nullptr) == model.linked[i] &&
                number_of(link ? link->attribute() : nullptr) == model.target[i] &&
                (link ? link->path() : "") == (model.path[i] >= 0 ? name(model.path[i]) : "") &&
                number_of(attribute->style_attribute()) == model.styled[i] &&
                dependents == dependents_of[i];
            if (!same) {
                return name(int(i)) + " differs from the model (target " +
                       std::to_string(model.target[i]) + ", style attribute " +
                       std::to_string(model.styled[i]) + ")";
            }
        }
        return "";
    }

    int number_of(const VAttribute* attribute) const {
        const auto found = std::find(attributes.begin(), attributes.end(), attribute);
        // Null and any pointer outside this style map to -1, the model's "none".
        return found == attributes.end() ? -1 : int(found - attributes.begin());
    }

    VStyle style{"S"};
    std::vector<VAttribute*> attributes;
    EdgeModel model;
    bool refusing = false;
};

// Random changes of a few attributes, so that rings are tried all the time.
TEST(LinkRings, EveryChangeRefusesExactlyTheEdgesThatCloseARing) {
    constexpr int size = 10;
    RingDifferential graph(size);
    // The fixed seed makes every run take the same 4000 operations; random() % 8 picks one of the
    // eight operations.
    std::mt19937 random(11);
    for (int step = 0; step < 4000; ++step) {
        const auto operation = RingDifferential::Operation(random() % 8);
        const int a = int(random() % size);
        graph.apply(operation, a, int(random() % size));
    }
}

// A ring of 400 attributes, each edge a link by path or a style attribute, made in
// shuffled order: every edge is taken but the last, which would close it; then
// edges are tried across it. Nothing here fires a signal along the chain.
TEST(LinkRings, LongRingsMadeInAnyOrderStayOpen) {
    constexpr int size = 400;
    RingDifferential graph(size);
    std::mt19937 random(12);
    // ring lists the attributes in ring order, and previous(k) is the one before position k,
    // wrapping from 0 to size - 1.
    std::vector<int> ring(size);  // the attributes in ring order
    std::iota(ring.begin(), ring.end(), 0);
    std::shuffle(ring.begin(), ring.end(), random);
    const auto previous = [&](int k) { return ring[(k + size - 1) % size]; };
    std::vector<bool> by_link(size);
    for (int k = 0; k < size; ++k) {
        by_link[k] = random() % 2 == 0;
        if (by_link[k]) {
            // Link edges start as unresolved paths, which close nothing; they become edges only
            // when resolved below.
            graph.apply(RingDifferential::path_to, ring[k], previous(k));
        }
    }
    std::vector<int> made(size);
    std::iota(made.begin(), made.end(), 0);
    // Edges are completed in a shuffled order, so the one that would close the ring is whichever
    // comes last and can sit anywhere in the ring.
    std::shuffle(made.begin(), made.end(), random);
    for (int k : made) {
        graph.apply(by_link[k] ? RingDifferential::resolve : RingDifferential::style_with, ring[k],
                    previous(k));
    }
    int open = 0;
    for (int k = 0; k < size; ++k) {
        const VAttribute* attribute = graph.all()[ring[k]];
        const VAttribute* before = graph.all()[previous(k)];
        // For a link edge, link() is never null here because path_to made one; the refused edge
        // shows as a null target or a null style attribute.
        open +=
            (by_link[k] ? attribute->link()->attribute() : attribute->style_attribute()) == before
                ? 0
                : 1;
    }
    EXPECT_EQ(open, 1);

    // These operations add or drop edges across the open ring without new paths, and each is
    // checked against the model.
    const RingDifferential::Operation tried[] = {
        RingDifferential::style_with, RingDifferential::clear_style, RingDifferential::assign,
        RingDifferential::resolve};
    for (int step = 0; step < 300; ++step) {
        const int a = int(random() % size);
        graph.apply(tried[random() % 4], a, int(random() % size));
    }
}

// Paths that fork and meet again, 64 forks deep on either side of a new edge: each
// attribute is taken once, where following every path would take 2^64 steps.
TEST(LinkRings, PathsThatForkAndMeetAgainAreWalkedOnce) {
    constexpr int forks = 64;
    VStyle style("S");
    // Each attribute gets its name as its own text and an empty unresolved link, so assigning into
    // that link later sets a target without create_link.
    const auto attribute = [&style](const std::string& name) {
        VAttribute* made = create_child<VAttribute>(&style, name, name.c_str());
        VLink unresolved("", "");
        made->create_link(&unresolved);  // assigned below, which fires no signal along the way
        return made;
    };
    // Below the edge's end: x[i] goes on by its style attribute and by its link, and
    // both ways meet at x[i + 1].
    std::vector<VAttribute*> x{attribute("x0")};
    for (int i = 0; i < forks; ++i) {
        VAttribute* by_style = attribute("y" + std::to_string(i));
        VAttribute* by_link = attribute("z" + std::to_string(i));
        x.push_back(attribute("x" + std::to_string(i + 1)));
        x[i]->set_style_attribute(by_style);
        *x[i]->link() = VLink(by_link);
        *by_style->link() = VLink(x[i + 1]);
        *by_link->link() = VLink(x[i + 1]);
    }
    // Above the edge's start: u[i + 1] reaches u[i] through one attribute that
    // links to it and one that holds it as style attribute.
    std::vector<VAttribute*> u{attribute("u0")};
    for (int i = 0; i < forks; ++i) {
        VAttribute* linking = attribute("v" + std::to_string(i));
        VAttribute* holding = attribute("w" + std::to_string(i));
        u.push_back(attribute("u" + std::to_string(i + 1)));
        *linking->link() = VLink(u[i]);
        holding->set_style_attribute(u[i]);
        u[i + 1]->set_style_attribute(linking);
        *u[i + 1]->link() = VLink(holding);
    }

    // Styling u0 with x0 closes nothing, since the x side never reaches u.
    u[0]->set_style_attribute(x[0]);
    EXPECT_EQ(u[0]->style_attribute(), x[0]);
    // Now u64 reaches u0, then x0, then x64, so this edge would close a ring and is refused. The
    // ring check has to handle the forks without following all 2^64 routes.
    x[forks]->set_style_attribute(u[forks]);
    EXPECT_EQ(x[forks]->style_attribute(), nullptr);
    *x[forks]->link() = VLink(u[forks]);
    EXPECT_EQ(x[forks]->link()->attribute(), nullptr);
}

// ---- destruction ----

TEST(LinkDestruction, DestroyedTargetLeavesItsLastValueWithTheDependent) {
    SignalLog log;
    VAttribute a("a"), reader("reader");
    auto target = std::make_unique<VAttribute>("target", "last");
    a.create_link(target.get());
    reader.create_link(&a);
    log.watch(&a, "a");
    log.watch(&reader, "reader");

    // a takes the target's last value as its own and loses its link with only a link signal.
    // reader still links to a and sees that value.
    target.reset();
    EXPECT_EQ(log.events, (Texts{"a.link"})) << "no change signal, and the reader's link stays";
    EXPECT_EQ(a.link(), nullptr);
    EXPECT_EQ(text_of(a), "last");
    EXPECT_EQ(reader.link()->attribute(), &a);
    EXPECT_EQ(text_of(reader), "last");
    // reader now follows a's own value.
    a.set_value("new");
    EXPECT_EQ(text_of(reader), "new");
}

TEST(LinkDestruction, DestroyedDependentLeavesTheTarget) {
    SignalLog log;
    VAttribute target("target", "t");
    auto first = std::make_unique<VAttribute>("first");
    VAttribute second("second");
    first->create_link(&target);
    second.create_link(&target);
    log.watch(&target, "target");
    log.watch(first.get(), "first");

    // The dying dependent fires its own link signal, and the target drops it from its list without
    // a signal of its own.
    first.reset();
    EXPECT_EQ(log.events, (Texts{"first.link"}));
    EXPECT_EQ(target.dependent_attributes(true), (Attributes{&second}));
    log.clear();
    // The remaining dependent still follows the target.
    target.set_value("u");
    EXPECT_EQ(log.events, (Texts{"target.change"}));
    EXPECT_EQ(text_of(second), "u");
}

TEST(LinkDestruction, DestroyedChainMemberPassesTheEndValueOn) {
    VAttribute z("z", "z value"), x("x");
    auto y = std::make_unique<VAttribute>("y");
    y->create_link(&z);
    x.create_link(y.get());

    // x keeps y's effective value, z's text, as its own and is cut off from z: later changes of z
    // no longer reach it.
    y.reset();
    EXPECT_EQ(x.link(), nullptr);
    EXPECT_EQ(text_of(x), "z value");
    EXPECT_TRUE(z.dependent_attributes(true).empty());
    z.set_value("later");
    EXPECT_EQ(text_of(x), "z value");
}

TEST(LinkDestruction, DestroyedEndOfChainStaysVisibleThroughTheChain) {
    VAttribute y("y"), x("x");
    auto z = std::make_unique<VAttribute>("z", "z value");
    y.create_link(z.get());
    x.create_link(&y);

    // y keeps z's last value and x, still linked to y, reads it through y.
    z.reset();
    EXPECT_EQ(y.link(), nullptr);
    EXPECT_EQ(x.link()->attribute(), &y);
    EXPECT_EQ(text_of(x), "z value");
}

TEST(LinkDestruction, EveryDependentOfADestroyedTargetKeepsTheLastValue) {
    SignalLog log;
    auto target = std::make_unique<VAttribute>("target", 1.0);
    std::vector<std::unique_ptr<VAttribute>> dependents;
    for (int i = 0; i < 6; ++i) {
        dependents.push_back(std::make_unique<VAttribute>("d" + std::to_string(i), 100.0 + i));
        dependents.back()->create_link(target.get());
    }
    VAttribute second_level("second_level");
    second_level.create_link(dependents[2].get());
    // The value is set before watching starts, so the last value is 42 and differs from every
    // dependent's own 100 + i.
    target->set_value(42.0);
    for (auto& dependent : dependents) {
        log.watch(dependent.get(), dependent->object_name());
    }

    // Every direct dependent hears one link signal and no change signal, and keeps 42 in place of
    // its own value.
    target.reset();
    for (auto& dependent : dependents) {
        SCOPED_TRACE(dependent->object_name());
        EXPECT_EQ(dependent->link(), nullptr);
        EXPECT_EQ(dependent->value(), VAttributeValue(42.0));
        EXPECT_EQ(log.count(dependent->object_name() + ".link"), 1);
        EXPECT_EQ(log.count(dependent->object_name() + ".change"), 0);
    }
    // second_level stays linked to d2 and sees 42 through it.
    EXPECT_EQ(second_level.value(), VAttributeValue(42.0));
    EXPECT_EQ(dependents[2]->dependent_attributes(false), (Attributes{&second_level}));
}

// Two styles whose attributes link and style each other in both directions,
// destroyed in both orders: the survivor holds no pointer into the destroyed one.
TEST(LinkDestruction, CrossReferencingStylesDestroyInEitherOrder) {
    for (bool first_goes_first : {true, false}) {
        SCOPED_TRACE(first_goes_first ? "first style first" : "second style first");
        SignalLog log;
        auto first = std::make_unique<VStyle>("First");
        auto second = std::make_unique<VStyle>("Second");
        VAttribute* f_value = create_child<VAttribute>(first.get(), "value", "f");
        VAttribute* f_link = create_child<VAttribute>(first.get(), "link");
        VAttribute* f_state = create_child<VAttribute>(f_value, "hover", "f hover");
        VAttribute* s_value = create_child<VAttribute>(second.get(), "value", "s");
        VAttribute* s_link = create_child<VAttribute>(second.get(), "link");
        VAttribute* s_state = create_child<VAttribute>(s_value, "hover");
        // Links cross in both directions, including one between the "hover" states, so each style
        // holds pointers into the other.
        f_link->create_link(s_value);
        s_link->create_link(f_value);
        s_state->create_link(f_state);
        f_value->set_style_attribute(s_link);  // reads f_value through a link: refused ring
        // These two style attributes close no ring and are taken, adding more cross pointers.
        f_link->set_style_attribute(s_state);
        s_value->set_style_attribute(f_state);
        // first is styled by second, one more reference from first into second.
        first->apply_style(second.get());

        // References to the unique_ptrs let one body destroy either style first.
        std::unique_ptr<VStyle>& dying = first_goes_first ? first : second;
        std::unique_ptr<VStyle>& survivor = first_goes_first ? second : first;
        for (const auto& entry : survivor->attributes(-1)) {
            log.watch(entry.second, entry.first);
        }
        // Destroying the dying style must clear every link target, style attribute and dependent
        // entry that points into it.
        dying.reset();

        for (const auto& entry : survivor->attributes(-1)) {
            SCOPED_TRACE(entry.first);
            VAttribute* attribute = entry.second;
            EXPECT_TRUE(attribute->link() == nullptr || attribute->link()->attribute() == nullptr);
            EXPECT_EQ(attribute->style_attribute(), nullptr);
            EXPECT_TRUE(attribute->dependent_attributes(true).empty());
            // Reading and writing each survivor, and each of its states, must touch no freed
            // memory.
            attribute->value();
            attribute->type_index();
            attribute->set_value("after");
            for (const auto& state : attribute->states(true)) {
                EXPECT_TRUE(state.second->dependent_attributes(true).empty());
                EXPECT_TRUE(state.second->link() == nullptr ||
                            state.second->link()->attribute() == nullptr);
                state.second->set_value("state after");
            }
        }
        // In both orders the survivor ends with no style; clearing it once more must still work.
        EXPECT_EQ(survivor->style(), nullptr);
        survivor->clear_style();
    }
}
