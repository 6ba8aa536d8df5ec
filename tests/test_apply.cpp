// Laying styles over one another, copying them, and inheriting from base styles.
#include <Vantle/vattribute>
#include <Vantle/vstyle>
#include <Vantle/vtheme>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "support_model.h"
#include "support_signals.h"

namespace {

using nlohmann::json;
using Vantle::VAttribute;
using Vantle::VStyle;
using vantle_test::dump;
using vantle_test::read_style;
using vantle_test::SignalLog;
using vantle_test::text_of;

// Finds the attribute at a path of the form "Style/name" or "name": the part before the last slash
// picks the owning style, the rest names the attribute. For "Child/z" the owner is
// find_item("Child") and the name is "z". With no slash, rfind gives npos, npos + 1 wraps to 0,
// and substr(0) is the whole path. It answers nullptr when the owning style is missing.
VAttribute* attr(VStyle& style, const std::string& path) {
    const auto slash = path.rfind('/');
    VStyle* owner = slash == std::string::npos ? &style : style.find_item(path.substr(0, slash));
    return owner == nullptr ? nullptr : owner->find_attribute(path.substr(slash + 1));
}

// ---- apply_style and clear_style ----

// The recorder outlives both styles, and the target goes before its overlay, so
// no slot fires into a destroyed object while the fixture is taken down.
class ApplyTest : public ::testing::Test {
protected:
    SignalLog log;
    // The overlay shares x and Child/z with the target. Its q sits at the top, while the target's
    // q is under Alone, so the two never meet. Extra has no counterpart in the target.
    VStyle overlay = read_style(R"({
        "x": "#o", "q": "#o",
        "Child": {"z": "#o"},
        "Extra": {"x": "#o"}})");
    // The target's y, Child/w and Alone have no namesake in the overlay, so they keep answering
    // with their own values.
    VStyle target = read_style(R"({
        "x": "#t", "y": "#t",
        "Child": {"z": "#t", "w": "#t"},
        "Alone": {"q": "#t"}})");
};

// Matching goes by name at the same depth only. So the overlay's top-level q never reaches
// Alone/q, and Alone gets no style at all.
TEST_F(ApplyTest, NamesakesAnswerLevelByLevel) {
    target.apply_style(&overlay);

    EXPECT_EQ(target.style(), &overlay);
    EXPECT_EQ(target.find_item("Child")->style(), overlay.find_item("Child"));
    EXPECT_EQ(target.find_item("Alone")->style(), nullptr);
    EXPECT_EQ(attr(target, "x")->style_attribute(), attr(overlay, "x"));
    EXPECT_EQ(attr(target, "y")->style_attribute(), nullptr);
    EXPECT_EQ(attr(target, "Child/z")->style_attribute(), attr(overlay, "Child/z"));
    EXPECT_EQ(attr(target, "Child/w")->style_attribute(), nullptr);
    EXPECT_EQ(attr(target, "Alone/q")->style_attribute(), nullptr);
    // text_of resolves through the style attribute, so the overlay's "#o" wins over the target's
    // own "#t". Unmatched y still answers "#t".
    EXPECT_EQ(text_of(attr(target, "x")), "#o");
    EXPECT_EQ(text_of(attr(target, "y")), "#t");
    EXPECT_EQ(text_of(attr(target, "Child/z")), "#o");

    // The overlay's changes reach the target until it is taken off.
    log.record_change(attr(target, "x"), "x changed");
    // A change on the overlay's attribute is relayed as a change signal of the target's namesake.
    attr(overlay, "x")->set_value("#new");
    EXPECT_EQ(log.events, (std::vector<std::string>{"x changed"}));
    target.clear_style();
    // clear_style itself fires x's change signal (see the next test). The log is emptied here, so
    // that only a relay after the clear would show.
    log.events.clear();
    attr(overlay, "x")->set_value("#newer");
    EXPECT_TRUE(log.events.empty());
    // Once the overlay is off, x falls back to its own value.
    EXPECT_EQ(text_of(attr(target, "x")), "#t");
}

// Only attributes that gain a style attribute signal: y and Child/w are recorded but never appear.
// Child styles fire applied before their parent, and Alone, which has no namesake, fires nothing.
TEST_F(ApplyTest, ChildStylesSignalBeforeTheirParent) {
    VStyle* child = target.find_item("Child");
    log.record_applied(&target, "S applied");
    log.record_applied(child, "Child applied");
    log.record_applied(target.find_item("Alone"), "Alone applied");
    for (const char* name : {"x", "y"}) {
        log.record_change(attr(target, name), std::string(name) + " changed");
    }
    for (const char* name : {"Child/z", "Child/w"}) {
        log.record_change(attr(target, name), std::string(name) + " changed");
    }
    // style() already names the overlay while the attributes signal.
    attr(target, "x")->on_change([this]() {
        log.events.push_back(target.style() == &overlay ? "x sees overlay" : "x sees none");
    });

    target.apply_style(&overlay);
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"x changed", "x sees overlay", "Child/z changed",
                                        "Child applied", "S applied"}));

    log.events.clear();
    // Clearing fires the same sequence as applying. "x sees overlay" shows that style() still
    // names the overlay while the attributes signal, and is reset only afterwards.
    target.clear_style();
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"x changed", "x sees overlay", "Child/z changed",
                                        "Child applied", "S applied"}));
    // After the clear, every level is detached: the top, the child style and the child's
    // attributes.
    EXPECT_EQ(target.style(), nullptr);
    EXPECT_EQ(child->style(), nullptr);
    EXPECT_EQ(attr(target, "Child/z")->style_attribute(), nullptr);
}

// An overlay with no children matches no attribute and no child style, so only the top-level
// applied signal fires. style() still names it.
TEST_F(ApplyTest, StyleWithoutContentIsStillApplied) {
    VStyle empty("Empty");
    log.record_applied(&target, "S applied");
    log.record_applied(target.find_item("Child"), "Child applied");
    log.record_change(attr(target, "x"), "x changed");

    target.apply_style(&empty);
    EXPECT_EQ(target.style(), &empty);
    EXPECT_EQ(log.events, (std::vector<std::string>{"S applied"}));
}

// Clearing when nothing is applied changes no attribute, but the top-level style still signals
// applied.
TEST_F(ApplyTest, ClearWithNothingAppliedOnlySignals) {
    log.record_applied(&target, "S applied");
    log.record_applied(target.find_item("Child"), "Child applied");
    log.record_change(attr(target, "x"), "x changed");

    target.clear_style();
    EXPECT_EQ(log.events, (std::vector<std::string>{"S applied"}));
    EXPECT_EQ(target.style(), nullptr);
}

// Applying a second style only rewires what that style names. Attributes and child styles matched
// only by the first overlay keep pointing at it.
TEST_F(ApplyTest, ClearTakesOffWhatTheCurrentStyleNames) {
    // The first overlay names x and the child; the second names only y.
    VStyle second = read_style(R"({"y": "#2", "Alone": {"q": "#2"}})");
    target.apply_style(&overlay);
    target.apply_style(&second);

    EXPECT_EQ(target.style(), &second);
    EXPECT_EQ(attr(target, "x")->style_attribute(), attr(overlay, "x"));
    EXPECT_EQ(attr(target, "y")->style_attribute(), attr(second, "y"));
    EXPECT_EQ(target.find_item("Alone")->style(), second.find_item("Alone"));

    // clear_style detaches only the namesakes of the current style (second). Links made by the
    // earlier overlay survive the clear.
    target.clear_style();
    EXPECT_EQ(target.style(), nullptr);
    EXPECT_EQ(attr(target, "y")->style_attribute(), nullptr);
    EXPECT_EQ(target.find_item("Alone")->style(), nullptr);
    EXPECT_EQ(attr(target, "Alone/q")->style_attribute(), nullptr);
    // What only the first overlay named stays.
    EXPECT_EQ(attr(target, "x")->style_attribute(), attr(overlay, "x"));
    EXPECT_EQ(target.find_item("Child")->style(), overlay.find_item("Child"));
    EXPECT_EQ(attr(target, "Child/z")->style_attribute(), attr(overlay, "Child/z"));
}

// x is named by both overlays, so the later one takes it over and the relay from the first is cut.
TEST_F(ApplyTest, LaterStyleReplacesTheEarlierOne) {
    VStyle second = read_style(R"({"x": "#2"})");
    target.apply_style(&overlay);
    target.apply_style(&second);
    EXPECT_EQ(attr(target, "x")->style_attribute(), attr(second, "x"));

    log.record_change(attr(target, "x"), "x changed");
    attr(overlay, "x")->set_value("#gone");
    EXPECT_TRUE(log.events.empty());
    attr(second, "x")->set_value("#here");
    EXPECT_EQ(log.events, (std::vector<std::string>{"x changed"}));
}

// A null style is ignored outright: no signal fires, and the overlay stays applied at every level.
TEST_F(ApplyTest, NullStyleChangesNothing) {
    target.apply_style(&overlay);
    log.record_applied(&target, "S applied");
    log.record_change(attr(target, "x"), "x changed");

    target.apply_style(nullptr);
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(target.style(), &overlay);
    EXPECT_EQ(attr(target, "x")->style_attribute(), attr(overlay, "x"));
}

// The raw strings use the delimiter j because the texts contain `)"`, which would end a plain R"(
// literal. As the size checks expect, the key x(,) builds two attributes named x, and C(,) builds
// two styles named C.
TEST(Apply, OnlyTheListedNamesakesTakePart) {
    // Of namesakes the later child counts; children from other files take no part.
    VStyle target =
        read_style(R"j({"x(,)": "#t", "C(,)": {"c": "#t"}, "F": {"f": "#t"}})j", "a.json");
    // G is added from other.json. The overlay's G comes from a.json, so it finds no match here.
    target.add_child(std::make_unique<VStyle>("G", json::parse(R"({"g": "#t"})"), "other.json"));
    VStyle overlay =
        read_style(R"j({"x(,)": "#o", "C": {"c": "#o"}, "G": {"g": "#o"}})j", "a.json");
    // The overlay's F is from other.json, so it is left out when matching, even though the target
    // has an F.
    overlay.add_child(std::make_unique<VStyle>("F", json::parse(R"({"f": "#o"})"), "other.json"));

    target.apply_style(&overlay);

    const auto xs = target.find_children<VAttribute>(false);
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_EQ(xs[0]->style_attribute(), nullptr);
    // Only the later of the two x attributes is matched, and it is matched to the overlay's last
    // x.
    EXPECT_EQ(xs[1]->style_attribute(), overlay.find_children<VAttribute>(false).back());

    const auto styles = target.find_children<VStyle>(false);
    ASSERT_EQ(styles.size(), 4u);  // C, C, F, G
    EXPECT_EQ(styles[0]->style(), nullptr);
    EXPECT_EQ(styles[1]->style(), overlay.find_item("C"));
    EXPECT_EQ(styles[2]->style(), nullptr);  // the overlay's F is from another file
    EXPECT_EQ(styles[3]->style(), nullptr);  // the target's G is from another file
    // G's own attribute stays unmatched as well, because its style was never matched.
    EXPECT_EQ(styles[3]->find_attribute("g")->style_attribute(), nullptr);
}

// Applying a style onto itself would make each attribute its own style attribute. The test expects
// none to be linked and no change signal to fire.
TEST(Apply, StyleOntoItselfEnds) {
    SignalLog log;
    VStyle style = read_style(R"({"x": "#s", "Child": {"y": "#c"}})");
    log.record_change(attr(style, "x"), "x changed");
    log.record_change(attr(style, "Child/y"), "y changed");

    style.apply_style(&style);
    // No attribute becomes its own style attribute, so none changes.
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(attr(style, "x")->style_attribute(), nullptr);
    EXPECT_EQ(attr(style, "Child/y")->style_attribute(), nullptr);
    EXPECT_EQ(text_of(attr(style, "x")), "#s");

    // Clearing after the refused self-apply still leaves the attributes answering with their own
    // values.
    style.clear_style();
    EXPECT_EQ(style.style(), nullptr);
    EXPECT_EQ(text_of(attr(style, "Child/y")), "#c");
}

TEST(Apply, StylesAppliedOntoEachOtherEnd) {
    SignalLog log;
    VStyle a = read_style(R"({"x": "#a"})");
    VStyle b = read_style(R"({"x": "#b"})");
    // a now answers through b. Applying a back onto b would close a loop, so b's x is left without
    // a style attribute.
    a.apply_style(&b);
    b.apply_style(&a);
    // b's x would answer through a's x, which answers through b's x: refused.
    EXPECT_EQ(attr(a, "x")->style_attribute(), attr(b, "x"));
    EXPECT_EQ(attr(b, "x")->style_attribute(), nullptr);

    log.record_change(attr(a, "x"), "a.x changed");
    log.record_change(attr(b, "x"), "b.x changed");
    // Setting b's x fires a's change first, because the relay from b to a was connected by
    // apply_style at 874, before these recorders.
    attr(b, "x")->set_value("#n");
    // The relay to a's x was connected first.
    EXPECT_EQ(log.events, (std::vector<std::string>{"a.x changed", "b.x changed"}));
    // a's x resolves through b's x and so shows the new value.
    EXPECT_EQ(text_of(attr(a, "x")), "#n");
}

// ---- clone_to ----

TEST(Clone, CopiesTheWholeStyle) {
    // The source carries a base, whose focus state must not travel, and an applied overlay, which
    // must not travel either. The signals on the source must not fire during the copy.
    SignalLog log;
    VStyle base = read_style(R"({"Border": {":focus": "#bf"}})", "/dir/a.json");
    VStyle overlay = read_style(R"({"Color": "#o"})", "/dir/a.json");
    VStyle source("Src", json::parse(R"({
        "->": "S:base.json/Frame",
        "_meta": {"_publisher": "Acme"},
        "~ext": {"k": 1},
        "Color": "#fff",
        "Border": {"->": "#000", ":hover": {"->": "#111", ":pressed": "#222"}},
        "Link": "L:Theme/Primary",
        "Rel": {"->": null, "link_relative": "../x"},
        "Child": {"Inner": {"v": 1}}})"),
                  "/dir/a.json");
    source.inherit(&base);
    source.apply_style(&overlay);
    log.record_applied(&source, "Src applied");
    log.record_change(source.find_attribute("Color"), "Color changed");

    VStyle holder("Holder");
    // holder already has the child Earlier, so the copy must be appended after it as the last
    // child.
    Vantle::create_child<VStyle>(&holder, "Earlier");
    source.clone_to(&holder);

    ASSERT_EQ(holder.VObject::children().size(), 2u);
    auto* copy = dynamic_cast<VStyle*>(holder.VObject::children().back().get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->object_name(), "Src");
    // Attributes first, then child styles, each in child order; inherited states
    // stay behind.
    EXPECT_EQ(dump(copy),
              "Border='#000'[hover='#111'[pressed='#222']],Color='#fff',Link@Theme/Primary|,"
              "Rel@|../x,Child{Inner{v=1}},_meta{_publisher='Acme'}");
    // file_name answers only the last part of the source's "/dir/a.json", and the nested copy gets
    // the same.
    EXPECT_EQ(copy->file_name(), "a.json");
    EXPECT_EQ(copy->find_item("Child/Inner")->file_name(), "a.json");
    // Extension keys (the ~ext entry) and the _meta publisher are copied with the style.
    EXPECT_EQ(copy->extensions(), source.extensions());
    EXPECT_EQ(copy->publisher(), "Acme");
    // Neither the base nor the applied style comes along.
    EXPECT_EQ(copy->base(), nullptr);
    EXPECT_EQ(copy->base_name(), "");
    EXPECT_FALSE(copy->has_unresolved_base());
    EXPECT_EQ(copy->style(), nullptr);
    EXPECT_EQ(copy->find_attribute("Color")->style_attribute(), nullptr);
    EXPECT_EQ(copy->find_attribute("Border")->states(true).count("focus"), 0u);
    EXPECT_TRUE(log.events.empty());
}

// Child styles from another file are copied too. child_count answers 1 here, while find_children
// finds 2; the one left out of that count is Foreign from b.json.
TEST(Clone, CopiesChildStylesFromEveryFile) {
    VStyle source = read_style(R"({"Own": {"a": 1}})", "a.json");
    source.add_child(std::make_unique<VStyle>("Foreign", json::parse(R"({"b": 2})"), "b.json"));
    VStyle holder("Holder");
    source.clone_to(&holder);

    auto* copy = dynamic_cast<VStyle*>(holder.VObject::children().back().get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(dump(copy), "Own{a=1},Foreign{b=2}");
    const auto styles = copy->find_children<VStyle>(false);
    ASSERT_EQ(styles.size(), 2u);
    EXPECT_EQ(styles[1]->file_name(), "b.json");
    EXPECT_EQ(copy->child_count(), 1u);
}

TEST(Clone, LinkedAttributeFollowsTheSameTarget) {
    VStyle source("Src");
    VAttribute target("t", "#target");
    // create_child returns the new attribute, which is then linked to target, a free attribute
    // outside any style.
    Vantle::create_child<VAttribute>(&source, "a")->create_link(&target);
    VStyle holder("Holder");
    source.clone_to(&holder);

    VAttribute* clone = attr(*holder.find_item("Src"), "a");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->link()->attribute(), &target);
    // Both the original and the copy now depend on target, which is why the count is 2.
    EXPECT_EQ(target.dependent_attributes(false).size(), 2u);
    // A linked attribute with no own value writes null as its JSON value.
    EXPECT_TRUE(clone->to_json_value().is_null());
    target.set_value("#moved");
    EXPECT_EQ(text_of(clone), "#moved");
}

// One theme comes from JSON with a file; the other is built from a name and a publisher, so it
// holds the default attributes checked below.
TEST(Clone, ThemeBecomesAPlainStyle) {
    Vantle::VTheme loaded("Dark", json::parse(R"({
        "_meta": {"_publisher": "Acme", "publisher": "Pub", "uuid": "u-1"},
        "Primary": "#101010"})"),
                          "/themes/dark/theme.json");
    Vantle::VTheme made("Light", "Pub");
    VStyle holder("Holder");
    loaded.clone_to(&holder);
    made.clone_to(&holder);

    const auto copies = holder.find_children<VStyle>(false);
    ASSERT_EQ(copies.size(), 2u);
    for (VStyle* copy : copies) {
        EXPECT_EQ(dynamic_cast<Vantle::VTheme*>(copy), nullptr) << copy->object_name();
    }
    EXPECT_EQ(copies[0]->object_name(), "Dark");
    // The copy's publisher comes from _meta's _publisher ("Acme"), not from the theme's publisher
    // field ("Pub").
    EXPECT_EQ(copies[0]->publisher(), "Acme");  // the style's own, not the theme's
    EXPECT_EQ(copies[0]->file_name(), "theme.json");
    EXPECT_EQ(dump(copies[0]),
              "Primary='#101010',_meta{_publisher='Acme',publisher='Pub',uuid='u-1'}");
    EXPECT_EQ(copies[1]->object_name(), "Light");
    EXPECT_EQ(copies[1]->publisher(), "");
    // The theme built from name and publisher contributes its five default attributes. Its copy
    // has no publisher of its own.
    EXPECT_EQ(dump(copies[1]),
              "Foreground='#000000',Gradient=['0:#ffffff','1:#ffffff'],Primary='#ffffff',"
              "Secondary='#ffffff',Tertiary='#ffffff'");
}

TEST(Clone, IntoItsOwnSubtreeDoesNothing) {
    VStyle parent("Parent");
    auto* style = Vantle::create_child<VStyle>(&parent, "S");
    auto* child = Vantle::create_child<VStyle>(style, "C");
    auto* attribute = Vantle::create_child<VAttribute>(style, "a", json::parse(R"({":h": 1})"));
    // The key ":h" builds a state named h under attribute a.
    VAttribute* state = attribute->states(false).at("h");

    for (Vantle::VObject* inside : std::vector<Vantle::VObject*>{style, child, attribute, state}) {
        SCOPED_TRACE(inside->object_name());
        // Cloning into the style itself or into anything below it would copy into the tree being
        // walked. Each of these four targets is expected to leave the style unchanged.
        style->clone_to(inside);
        EXPECT_EQ(dump(style), "C{},a[h=1]");
    }
    // An attribute cloned into itself or into one of its states is refused the same way.
    attribute->clone_to(attribute);
    attribute->clone_to(state);
    EXPECT_EQ(dump(style), "C{},a[h=1]");

    // Beside itself is outside: both copies are made.
    style->clone_to(&parent);
    attribute->clone_to(style);
    EXPECT_EQ(dump(&parent), "S{C{},a[h=1],a[h=1]},S{a[h=1],C{}}");
}

// ---- finalize ----

TEST(Finalize, MergeTakesWhatTheStyleLacks) {
    VStyle base("Base", json::parse(R"({
        "KeepValue": "L:B/v",
        "KeepLink": "#b",
        "TakeValue": "#b",
        "TakeLink": {"->": "#bv", "link": "B/t"},
        "State": {"->": "#b", ":focus": "#bf", ":hover": "#bh"},
        "Missing": {"->": "#m", ":hover": "L:B/h"},
        "Child": {"c1": "#bc", "c2": "#bc2", "S": {"->": "#b", ":hover": "#bh"}},
        "Only": {"o": 1}})"),
                "f.json");
    // nlohmann::json keeps object keys sorted, so children come in key order ("Child" before
    // "KeepLink"), not in text order. A null value builds an attribute with no value of its own.
    VStyle style("D", json::parse(R"({
        "KeepValue": "#d",
        "KeepLink": "L:D/k",
        "TakeValue": null,
        "TakeLink": null,
        "State": {"->": "#d", ":hover": "#dh"},
        "Child": {"c1": null, "S": {"->": "#d", ":press": "#dp"}}})"),
                 "f.json");
    style.inherit(&base);
    // Merging needs inherit first. It fills empty attributes, appends missing ones and child
    // styles, and copies states only inside child styles, as the dump below expects.
    style.finalize();

    // Own values and links stay; empty attributes take the base's link, else its
    // value; what is missing is appended. States are copied only below the top,
    // where the owner's child has no base to inherit them from.
    EXPECT_EQ(dump(&style),
              "Child{S='#d'[press='#dp',hover='#bh'],c1='#bc',c2='#bc2'},"
              "KeepLink@D/k|,KeepValue='#d',State='#d'[hover='#dh'],TakeLink@B/t|,"
              "TakeValue='#b',Missing='#m'[hover@B/h|],Only{o=1}");
    // The base's states still reach the top-level attribute through the base.
    EXPECT_EQ(style.find_attribute("State")->states(true).count("focus"), 1u);
    // state({"focus"}) resolves the focus state through the base, even though the state was not
    // copied onto the top-level attribute.
    EXPECT_EQ(text_of(style.find_attribute("State")->state({"focus"})), "#bf");
    // The base is left as it was.
    EXPECT_EQ(base.find_item("Child")->VObject::children().size(), 3u);
}

TEST(Finalize, RunsOnce) {
    VStyle base = read_style(R"({"a": "#b", "Only": {"o": 1}})");
    SignalLog log;
    VStyle style = read_style(R"({"x": 1})");
    log.record_applied(&style, "S applied");
    style.inherit(&base);
    style.finalize();
    // A second finalize appends nothing more, and neither call fires applied.
    style.finalize();
    EXPECT_EQ(dump(&style), "x=1,a='#b',Only{o=1}");
    EXPECT_TRUE(log.events.empty());

    // A style without a base is finalised too: a base set later is not merged.
    VStyle plain = read_style(R"({"x": 1})");
    // Finalising without a base still marks the style done, so the base set afterwards is never
    // merged.
    plain.finalize();
    plain.inherit(&base);
    plain.finalize();
    EXPECT_EQ(dump(&plain), "x=1");

    // A copy of a finalised style starts unfinalised.
    VStyle holder("Holder");
    // The copy starts unfinalised, so inherit and finalize on it do merge the base.
    plain.clone_to(&holder);
    auto* copy = dynamic_cast<VStyle*>(holder.VObject::children().back().get());
    ASSERT_NE(copy, nullptr);
    copy->inherit(&base);
    copy->finalize();
    EXPECT_EQ(dump(copy), "x=1,a='#b',Only{o=1}");
}

TEST(Finalize, BaseChainIsFinalizedFirst) {
    VStyle a = read_style(R"({"a": 1})");
    VStyle b = read_style(R"({"b": 2})");
    VStyle c = read_style(R"({"c": 3})");
    c.inherit(&b);
    b.inherit(&a);
    // Finalising c first finalises b, so b holds a before c merges it. c then takes both a and b,
    // with a placed before b.
    c.finalize();
    EXPECT_EQ(dump(&b), "b=2,a=1");
    EXPECT_EQ(dump(&c), "c=3,a=1,b=2");
}

TEST(Finalize, ChildStylesBeforeTheMerge) {
    VStyle own_base = read_style(R"({"x": "#x"})");
    VStyle base = read_style(R"({"Child": {"x": "#b", "y": "#b"}})", "p.json");
    VStyle parent = read_style(R"({"Child": {}})", "p.json");
    parent.find_item("Child")->inherit(&own_base);
    // A child from another file is not among the children finalised.
    auto* foreign = new VStyle("Foreign", json::parse("{}"), "o.json");
    parent.add_child(std::unique_ptr<VStyle>(foreign));
    foreign->inherit(&own_base);
    parent.inherit(&base);

    // Before the merge, the same-file Child is finalised with its own base, which gives it x "#x".
    // Foreign, from o.json, is skipped and stays empty.
    parent.finalize();
    // The child took its own base's x before the parent's base was merged in.
    EXPECT_EQ(dump(parent.find_item("Child")), "x='#x',y='#b'");
    EXPECT_EQ(dump(foreign), "");
}

TEST(Finalize, MergeUsesEveryOwnChildButOnlyTheBasesListedOnes) {
    VStyle base = read_style(R"({"C": {"c": "#b", "n": 1}})", "d.json");
    base.add_child(std::make_unique<VStyle>("Foreign", json::parse(R"({"f": 1})"), "y.json"));
    VStyle style = read_style("{}", "d.json");
    style.add_child(std::make_unique<VStyle>("C", json::parse(R"({"c": null})"), "x.json"));
    style.inherit(&base);
    // The own C from x.json is merged with the base's C (c filled, n appended). The base's Foreign
    // from y.json is not copied.
    style.finalize();
    // The own C (from another file) is merged, not joined by a copy; the base's
    // foreign child is not copied.
    EXPECT_EQ(dump(&style), "C{c='#b',n=1}");
}

TEST(Finalize, RingsOfBasesEnd) {
    {
        SCOPED_TRACE("own base");
        VStyle style = read_style(R"({"s": {"->": 1, ":h": 2}, "C": {"c": 3}})");
        // A style that is its own base: finalize must end, with nothing appended.
        style.inherit(&style);
        style.finalize();
        EXPECT_EQ(dump(&style), "C{c=3},s=1[h=2]");
        // Writing the style back to JSON also ends despite the ring.
        EXPECT_TRUE(style.to_json_object().is_object());
    }
    {
        SCOPED_TRACE("two styles naming each other");
        VStyle a = read_style(R"({"a": 1, "s": {":ah": 1}})");
        VStyle b = read_style(R"({"b": 2, "s": {":bh": 2}})");
        a.inherit(&b);
        b.inherit(&a);
        // Finalising a reaches b through the ring. The expected dumps show each style taking the
        // other's own definitions once.
        a.finalize();
        // b was reached from a while a was being finalised, so b took a's own
        // definitions; a then took b's.
        EXPECT_EQ(dump(&b), "b=2,s[bh=2],a=1");
        EXPECT_EQ(dump(&a), "a=1,s[ah=1],b=2");
        // b is already finalised, so a second call changes nothing.
        b.finalize();
        EXPECT_EQ(dump(&b), "b=2,s[bh=2],a=1");
        // a's s lists only its own state ah, but states(true) also counts b's bh, reached through
        // the base.
        EXPECT_EQ(a.find_attribute("s")->states(true).size(), 2u);
        EXPECT_TRUE(a.to_json_object().is_object());
    }
    for (const bool from_child : {false, true}) {
        SCOPED_TRACE(from_child ? "ancestor base, finalised from the child"
                                : "ancestor base, finalised from the ancestor");
        VStyle parent = read_style(R"({"p": 2, "C": {"c": 1}})");
        VStyle* child = parent.find_item("C");
        // A child whose base is its own parent. Finalising from either end should give the child
        // p, but never a copy of C itself.
        child->inherit(&parent);
        if (from_child) {
            child->finalize();
        } else {
            parent.finalize();
        }
        // The child does not take a copy of itself.
        EXPECT_EQ(dump(&parent), "C{c=1,p=2},p=2");
    }
}

}  // namespace
