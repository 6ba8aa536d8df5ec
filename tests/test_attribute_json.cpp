// Reading an attribute from its JSON definition and writing it back.
#include <Vantle/vattribute>
#include <Vantle/vstyle>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support_capture.h"
#include "support_model.h"

namespace {

using nlohmann::json;
using Vantle::VAttribute;
using Vantle::VAttributeValue;
using Vantle::VStyle;
using vantle_test::dump_attribute;

struct ReadCase {
    const char* definition;
    const char* built;  // dump_attribute of the attribute named "a"
};

TEST(AttributeJson, DefinitionsBuildValueLinkAndStates) {
    const std::vector<ReadCase> cases = {
        // Plain values.
        {R"("#ffffff")", "a='#ffffff'"},
        {R"("")", "a=''"},
        {R"("xL:y")", "a='xL:y'"},
        {R"(12)", "a=12"},
        {R"(-3)", "a=-3"},
        {R"(1.5)", "a=1.5"},
        {R"(true)", "a=true"},
        {R"(false)", "a=false"},
        {R"(["0:#ffffff", "1:#ffffff"])", "a=['0:#ffffff','1:#ffffff']"},
        {R"(["L:x", "y"])", "a=['L:x','y']"},
        {R"([""])", "a=['']"},
        // Nothing taken.
        {R"(null)", "a"},
        {R"([])", "a"},
        {R"([1, "x"])", "a"},
        {R"({})", "a"},
        // A text beginning with "L:" is an absolute link, not a value.
        {R"("L:Theme/Primary")", "a@Theme/Primary|"},
        {R"("L:")", "a@|"},
        {R"("L:xL:y")", "a@xL:y|"},
        // Object definitions: "->" is the own value, "link" and "link_relative" the link.
        {R"({"->": "#ffffff", ":hover": "#000000"})", "a='#ffffff'[hover='#000000']"},
        {R"({"->": ["a", "b"]})", "a=['a','b']"},
        {R"({"->": {"x": 1}})", "a"},
        {R"({"->": null, ":x": 1})", "a[x=1]"},
        {R"({"link": "L:Theme/Primary"})", "a@Theme/Primary|"},
        {R"({"link": "A/BL:c"})", "a@A/Bc|"},
        {R"({"link": "L:"})", "a"},
        {R"({"link": "", "link_relative": ""})", "a"},
        {R"({"link_relative": "L:../x"})", "a@|../x"},
        {R"({"link": "A/b", "link_relative": "./c"})", "a@A/b|./c"},
        {R"({"link": "A/b", "->": "#fff"})", "a='#fff'@A/b|"},
        // An "L:" text in "->" replaces the link made from the link members.
        {R"({"link": "A/b", "->": "L:P/q"})", "a@P/q|"},
        {R"({"link_relative": "r", "->": "L:P/q"})", "a@P/q|"},
        // Every other member is a state, named without its first character.
        {R"({":hover": "#000"})", "a[hover='#000']"},
        {R"({"?focus": 1})", "a[focus=1]"},
        {R"({"xpressed": true})", "a[pressed=true]"},
        {R"({":": "#fff"})", "a[='#fff']"},
        {R"({":b": 1, ":a": 2})", "a[a=2,b=1]"},
        {R"({":x": 1, "?x": 2})", "a[x=1,x=2]"},
        {R"({":hover": "L:T/h", ":pressed:hover": {"link_relative": "../p"}})",
         "a[hover@T/h|,pressed:hover@|../p]"},
        {R"({":hover": {"->": "#111", "?pressed": {"->": "#222", ":focus": "#333"}}})",
         "a[hover='#111'[pressed='#222'[focus='#333']]]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        // Each row's definition is parsed and built into an attribute named "a", and SCOPED_TRACE
        // puts that definition text into any failure message so the failing row can be told apart
        // from the others.
        VAttribute attribute("a", json::parse(c.definition));
        // The dump shows text quoted ('#fff'), numbers and flags bare, lists in brackets, a link
        // as "@absolute|relative" and states in brackets sorted by name. For example {":b": 1,
        // ":a": 2} gives "a[a=2,b=1]", and {"link": "A/b", "link_relative": "./c"} gives
        // "a@A/b|./c".
        EXPECT_EQ(dump_attribute(&attribute), c.built);
    }
}

TEST(AttributeJson, ValueKeepsItsKind) {
    // The dump cannot tell 12 from 12.0 or a flag's kind apart from the text kinds.
    const std::vector<std::pair<const char*, size_t>> cases = {
        {"12", 1}, {"7.25", 1}, {"false", 2}, {R"("true")", 3}, {R"(["x"])", 4}, {"null", 0}};
    // The expected index per kind is 0 for null, 1 for a number, 2 for a flag, 3 for text and 4
    // for a list. So the text "true" must stay index 3 and not become a flag.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        VAttribute attribute("a", json::parse(c.first));
        EXPECT_EQ(attribute.type_index(), c.second);
    }
    // std::get<double> throws std::bad_variant_access unless the integer literal 12 was stored as
    // a double.
    VAttribute number("n", json::parse("12"));
    EXPECT_EQ(std::get<double>(number.value()), 12.0);
}

TEST(AttributeJson, StatesAreAttributesBelowTheAttribute) {
    VStyle style("Button");
    // The attribute is created below the style, so its path starts with the style's name. Each
    // state level adds ".name", as the next two checks expect.
    auto* border = Vantle::create_child<VAttribute>(
        &style, "Border",
        json::parse(R"({"->": "#000", ":hover": {"->": "#111", ":pressed": 3}})"));
    ASSERT_EQ(border->states(false).size(), 1u);
    VAttribute* hover = border->states(false).at("hover");
    EXPECT_EQ(hover->path(), "Button/Border.hover");
    EXPECT_EQ(hover->states(false).at("pressed")->path(), "Button/Border.hover.pressed");
    // With the state list {"hover"} the hover state's value "#111" is returned, and with an empty
    // list the attribute's own value "#000" is returned.
    EXPECT_EQ(border->as<std::string>({"hover"}, nullptr), "#111");
    EXPECT_EQ(border->as<std::string>({}, nullptr), "#000");
    // The link members never become states.
    VAttribute linked("a", json::parse(R"({"link": "A/b", "link_relative": "c"})"));
    EXPECT_TRUE(linked.states(false).empty());
}

// Failure selects which exception type the row expects the constructor to throw.
enum class Failure { Type, Range };

struct ErrorCase {
    const char* definition;
    Failure failure;
};

TEST(AttributeJson, MalformedDefinitionsThrowToTheCaller) {
    const std::vector<ErrorCase> cases = {
        {R"({"link": 5})", Failure::Type},
        {R"({"link_relative": true})", Failure::Type},
        {R"({"link": null, "->": "#fff"})", Failure::Type},
        {R"(["a", 1])", Failure::Type},
        {R"({"->": ["a", "b", null]})", Failure::Type},
        {R"({":hover": {"link": []}})", Failure::Type},
        {R"({"": 1})", Failure::Range},
        {R"({":a": 1, "": 2})", Failure::Range},
        {R"({":hover": {"": 1}})", Failure::Range},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        const json definition = json::parse(c.definition);
        // Standard error is captured for the row so that the check below can require that a
        // malformed definition is reported only by the exception, with no text written.
        vantle_test::CaptureStream errors(std::cerr);
        if (c.failure == Failure::Type) {
            // Type errors come from link members that are not text and from lists holding a
            // non-text item, at the top or inside a state. Out-of-range errors come from a member
            // with an empty name, which has no first character to drop for a state name.
            EXPECT_THROW(VAttribute("a", definition), json::type_error);
        } else {
            EXPECT_THROW(VAttribute("a", definition), std::out_of_range);
        }
        EXPECT_EQ(errors.text(), "");
    }
}

// {":s": {":s": ... {"->": 1}}}: `levels` attributes in a chain of states.
json nested_states(int levels) {
    // The chain is built from the inside out: it starts at the number 1 and is wrapped levels - 1
    // times. For example, levels = 3 gives {":s": {":s": 1}}, which is the attributes a, a.s and
    // a.s.s.
    json definition = 1;
    for (int i = 1; i < levels; ++i) {
        definition = json{{":s", definition}};
    }
    return definition;
}

TEST(AttributeJson, DeeplyNestedStatesAreRefused) {
    // A chain of 200 levels is accepted, and following the 199 "s" states down reaches the
    // innermost attribute, whose value is 1.0.
    VAttribute deep("a", nested_states(200));
    std::vector<std::string> path(199, "s");
    VAttribute* last = &deep;
    for (size_t i = 0; i < path.size(); ++i) {
        last = last->states(false).at("s");
    }
    EXPECT_EQ(std::get<double>(last->value()), 1.0);

    try {
        // A chain of 1000 levels must throw std::length_error with "256" in its message. If it
        // does not, FAIL records the missing exception, and any other exception type escapes the
        // try and fails the test.
        VAttribute too_deep("a", nested_states(1000));
        FAIL() << "no exception";
    } catch (const std::length_error& error) {
        EXPECT_NE(std::string(error.what()).find("256"), std::string::npos) << error.what();
    }
    // The refusal leaves nothing behind that would limit the next definition.
    VAttribute again("a", nested_states(200));
    // Building a 200-level chain again after the refusal must still succeed and produce states.
    EXPECT_TRUE(again.has_states());
}

struct WriteCase {
    const char* definition;
    // The expected text is parsed and dumped again, so spacing and member order do not matter, but
    // the integer and floating kinds of its numbers do.
    const char* written;  // JSON text, compared with its number kinds
};

TEST(AttributeJson, WrittenShape) {
    const std::vector<WriteCase> cases = {
        {R"("#fff")", R"({"value": "#fff"})"},
        {R"(12)", R"({"value": 12.0})"},
        {R"(0.5)", R"({"value": 0.5})"},
        {R"(true)", R"({"value": true})"},
        {R"(false)", R"({"value": false})"},
        {R"(["0:#fff", "1:#000"])", R"({"value": ["0:#fff", "1:#000"]})"},
        {R"(null)", "null"},
        {R"("L:Theme/Primary")", R"({"link": "Theme/Primary"})"},
        {R"("L:")", "null"},
        {R"({"link": "A/b", "link_relative": "c"})", R"({"link": "A/b"})"},
        {R"({"link_relative": "../c"})", R"({"link_relative": "../c"})"},
        // The own value beside a link: what it gives while the link finds nothing.
        {R"({"link": "A/b", "->": "#fff"})", R"({"link": "A/b", "value": "#fff"})"},
        {R"({"link_relative": "../c", "->": 2})", R"({"link_relative": "../c", "value": 2.0})"},
        {R"({"->": "L:A/b", ":on": {"link": "C/d", "->": true}})",
         R"({"link": "A/b", "states": {"on": {"link": "C/d", "value": true}}})"},
        {R"({"->": "#fff", ":hover": "#000"})",
         R"({"value": "#fff", "states": {"hover": {"value": "#000"}}})"},
        {R"({":hover": {":pressed": 1}, ":focus": null})",
         R"({"states": {"focus": null, "hover": {"states": {"pressed": {"value": 1.0}}}}})"},
        {R"({"link": "A/b", ":hover": "L:C/d"})",
         R"({"link": "A/b", "states": {"hover": {"link": "C/d"}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        // to_json_object writes "value", "link" or "link_relative", and "states", or null when
        // there is nothing to write. When both link members are given, only "link" is written:
        // {"link": "A/b", "link_relative": "c"} gives {"link": "A/b"}. An empty "L:" link gives
        // null.
        VAttribute attribute("a", json::parse(c.definition));
        // dump() keeps 12 and 12.0 apart, so a number written as an integer fails.
        EXPECT_EQ(attribute.to_json_object().dump(), json::parse(c.written).dump());
    }
}

TEST(AttributeJson, WrittenValueIsTheOwnValue) {
    const std::vector<std::pair<VAttributeValue, const char*>> cases = {
        {VAttributeValue(), "null"},
        {VAttributeValue(12.0), "12.0"},
        {VAttributeValue(true), "true"},
        {VAttributeValue(std::string("#fff")), R"("#fff")"},
        {VAttributeValue(std::vector<std::string>{"a", "b"}), R"(["a","b"])"},
        {VAttributeValue(std::vector<std::string>{}), "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        // Here the attribute is built from a value and not from JSON. The double 12.0 must be
        // written as "12.0", and an empty list as "[]", not as null.
        VAttribute attribute("a", c.first);
        EXPECT_EQ(attribute.to_json_value().dump(), c.second);
    }
    // An empty list is still a value, so it is written.
    VAttribute empty_list("a", VAttributeValue(std::vector<std::string>{}));
    EXPECT_EQ(empty_list.to_json_object().dump(), R"({"value":[]})");

    // Through a resolved link the value shown is the target's, but the writers use
    // the own value, here none.
    VAttribute target("t", "#target");
    VAttribute linked("a");
    // After create_link, value() answers with the target's "#target". Both writers still use the
    // attribute's own value, which is empty, so they write null.
    linked.create_link(&target);
    ASSERT_EQ(std::get<std::string>(linked.value()), "#target");
    EXPECT_TRUE(linked.to_json_value().is_null());
    EXPECT_TRUE(linked.to_json_object().is_null());

    // The link "X/t" names nothing that can be found here, so to_json_value writes the own value
    // "#own".
    VAttribute unresolved("a", json::parse(R"({"link": "X/t", "->": "#own"})"));
    EXPECT_EQ(unresolved.to_json_value(), "#own");
}

TEST(AttributeJson, WrittenStatesIncludeInheritedOnes) {
    VStyle base("Base", json::parse(R"({"x": {"->": "#b", ":focus": "#bf", ":hover": "#bh"}})"),
                "f.json");
    VStyle style("S", json::parse(R"({"x": {"->": "#s", ":hover": "#sh"}})"), "f.json");
    // After inherit, x keeps its own value "#s" and its own hover "#sh" over the base's "#b" and
    // "#bh". The written object also carries the base's focus state "#bf", which S does not
    // define.
    style.inherit(&base);
    EXPECT_EQ(style.find_attribute("x")->to_json_object(), json::parse(R"({
        "value": "#s",
        "states": {"focus": {"value": "#bf"}, "hover": {"value": "#sh"}}})"));
}

}  // namespace
