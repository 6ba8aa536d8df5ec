// Reading a style from its JSON definition and writing it back.
#include <Vantle/vattribute>
#include <Vantle/vstyle>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support_capture.h"
#include "support_model.h"

namespace {

using nlohmann::json;
using Vantle::VStyle;
using vantle_test::child_names;
using vantle_test::dump;
using vantle_test::read_style;

// Pairs a JSON definition with the dump() text expected of the style read from it.
struct ReadCase {
    const char* definition;
    const char* built;  // dump() of the style read from it
};

TEST(StyleJson, MembersBecomeAttributesOrChildStyles) {
    // An empty key is dropped, while "~" keys and "->" stay beside the children, so the first
    // three dump nothing. Lowercase "s:" and keys like "->x" are plain values, and members come in
    // byte order because nlohmann::json keeps object keys sorted, putting "B" before "a".
    const std::vector<ReadCase> cases = {
        // Ignored or kept beside the children.
        {R"({"": 1})", ""},
        {R"({"~editor": {"x": 1}, "~a/b": 2})", ""},
        {R"({"->": "S:base.json/Frame"})", ""},
        // Values are attributes.
        {R"({"Color": "#fff"})", "Color='#fff'"},
        {R"({"Size": 12, "On": true, "Stops": ["0:#fff"], "None": null, "Bare": []})",
         "Bare,None,On=true,Size=12,Stops=['0:#fff']"},
        {R"({"Link": "L:Theme/Primary"})", "Link@Theme/Primary|"},
        {R"({"Panel": "s:base.json/Frame"})", "Panel='s:base.json/Frame'"},
        {R"({"->x": "#fff"})", "->x='#fff'"},
        // Members are read in byte order of their keys.
        {R"({"b": 1, "B": 2, "a": {}})", "B=2,a{},b=1"},
        // A base reference makes a child style.
        {R"({"Panel": "S:base.json/Frame"})", "Panel^Frame{}"},
        {R"({"Panel": {"->": "S:base.json/Frame", "Color": "#fff"}})", "Panel^Frame{Color='#fff'}"},
        {R"({"P": {"->": "S:b.json/B", ":hover": 1}})", "P^B{:hover=1}"},
        // An object with any other "->", or with a state key, is an attribute.
        {R"({"Border": {"->": "#000", ":hover": "#111"}})", "Border='#000'[hover='#111']"},
        {R"({"Border": {":hover": "#111"}})", "Border[hover='#111']"},
        {R"({"Border": {"?focus": "#111", "Size": 1}})", "Border[focus='#111',ize=1]"},
        {R"({"Panel": {"->": "#fff", "Color": "#000"}})", "Panel='#fff'[olor='#000']"},
        {R"({"Panel": {"->": {"a": 1}}})", "Panel"},
        {R"({"Panel": {"link": "A/b", ":hover": 1}})", "Panel@A/b|[hover=1]"},
        {R"({"Text": {"->": "#808080", "link_relative": "../accent"}})",
         "Text='#808080'@|../accent"},
        // Any other object is a child style, read by the same rules.
        {R"({"Icon": {"Size": 16}})", "Icon{Size=16}"},
        {R"({"Icon": {}})", "Icon{}"},
        {R"({"Panel": {"link": "A/b"}})", "Panel{link='A/b'}"},
        {R"({"Text": {"link_relative": "../accent"}})", "Text{link_relative='../accent'}"},
        {R"({"Outer": {"Inner": {"Color": "#fff", "Border": {":hover": "#000"}}}})",
         "Outer{Inner{Border[hover='#000'],Color='#fff'}}"},
        // A key with "/" makes one child per key, named by the part before the "/".
        {R"({"A/B/c": "#fff"})", "A{B{c='#fff'}}"},
        {R"({"A/x": 1, "A/y": 2})", "A{x=1},A{y=2}"},
        {R"({"A/": 1})", "A{}"},
        {R"({"/x": 1})", "{x=1}"},
        {R"({"A(1,2)/c": 1})", "A(1,2){c=1}"},
        {R"({"A/->": "S:b.json/B"})", "A^B{}"},
        // Grouped names stand for several members.
        {R"j({"Button(Primary,Secondary)": {"Color": "#fff"}})j",
         "ButtonPrimary{Color='#fff'},ButtonSecondary{Color='#fff'}"},
        {R"j({"Gap(1,2)": 4})j", "Gap1=4,Gap2=4"},
        {R"j({"x(a,b)": "S:b.json/B"})j", "xa^B{},xb^B{}"},
        {R"j({"B(1,2)": {":hover": 1}})j", "B1[hover=1],B2[hover=1]"},
        // "_meta" is also an ordinary member.
        {R"({"_meta": {"_publisher": "Acme", "version": "1"}})",
         "_meta{_publisher='Acme',version='1'}"},
        {R"({"_meta": 5})", "_meta=5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        const VStyle style = read_style(c.definition);
        EXPECT_EQ(dump(&style), c.built);
    }
}

TEST(StyleJson, DefinitionsWithoutMembersGiveAnEmptyStyle) {
    // Scalars, arrays (even one holding an object) and an empty object all give a style with no
    // children, base, publisher or extensions, keeping the name S.
    for (const char* definition : {"42", "true", "null", "[]", R"([{"a": 1}])", "{}"}) {
        SCOPED_TRACE(definition);
        const VStyle style = read_style(definition);
        EXPECT_TRUE(style.VObject::children().empty());
        EXPECT_EQ(style.base_name(), "");
        EXPECT_FALSE(style.has_unresolved_base());
        EXPECT_EQ(style.publisher(), "");
        EXPECT_TRUE(style.extensions().is_null());
        EXPECT_EQ(style.object_name(), "S");
    }
}

TEST(StyleJson, GroupedNamesExpand) {
    // Each group multiplies the names by its comma-separated parts. Empty parts and spaces are
    // kept, and a group left unclosed or written backwards stays plain text.
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"Plain", {"Plain"}},
        {"Icon(16,24)(a,b)", {"Icon16a", "Icon16b", "Icon24a", "Icon24b"}},
        {"A()B", {"AB"}},
        {"A(,)B", {"AB", "AB"}},
        {"A(,x,)", {"A", "Ax", "A"}},
        {"A( x)", {"A x"}},
        {"(a,b)", {"a", "b"}},
        {"A(1,2", {"A(1,2"}},
        {"A)1,2(", {"A)1,2("}},
        {"A(1,2)B(3)", {"A1B3", "A2B3"}},
        // Groups do not nest: the first ")" closes the group.
        {"A(a,(b)c", {"Aac", "A(bc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // The key holds a number, so each expanded name becomes an attribute; child_names shows
        // every child made, in order, duplicates included.
        const VStyle style("S", json{{c.first, 1}}, "f.json");
        EXPECT_EQ(child_names(&style), c.second);
    }
    // Equal names are not merged: both are children, the later one is listed.
    const VStyle twice("S", json{{"C(,)", {{"x", 1}}}}, "f.json");
    EXPECT_EQ(child_names(&twice), (std::vector<std::string>{"C", "C"}));
    // The two C styles count once in the filtered view, which keeps the later, last-created one.
    EXPECT_EQ(twice.child_count(), 1u);
    EXPECT_EQ(twice.children().at("C"), twice.VObject::children().back().get());
}

TEST(StyleJson, MetaGivesPublisherAndChildStyle) {
    // "_meta" yields the publisher and also stays a child style, with _publisher as one of its
    // attributes.
    const VStyle style = read_style(R"({"_meta": {"_publisher": "Acme"}, "Color": "#fff"})");
    EXPECT_EQ(style.publisher(), "Acme");
    EXPECT_EQ(dump(&style), "Color='#fff',_meta{_publisher='Acme'}");

    // Each style reads its own "_meta"; a "_meta" that is not an object has no publisher.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {R"({"_meta": {"version": 1}})", ""},
        {R"({"_meta": "Acme"})", ""},
        {R"({"_meta": ["_publisher"]})", ""},
        {R"({"Child": {"_meta": {"_publisher": "Inner"}}})", ""},
        {R"({"_meta": {"_publisher": ""}})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(read_style(c.first).publisher(), c.second);
    }
    // A nested "_meta" sets the child's publisher, while the outer style's stays empty.
    const VStyle outer = read_style(R"({"Child": {"_meta": {"_publisher": "Inner"}}})");
    EXPECT_EQ(outer.children().at("Child")->publisher(), "Inner");
}

TEST(StyleJson, ExtensionsAreKeptAndWrittenBack) {
    const json definition = json::parse(R"({
        "~editor": {"grid": [1, 2], "snap": true},
        "~b": "x",
        "~n": null,
        "Color": "#fff",
        "Child": {"~x": 1}})");
    const VStyle style("S", definition, "f.json");
    // All three tilde members are kept, ~n with its null value, so has_extension is true for it;
    // Child's ~x stays with Child.
    EXPECT_EQ(style.extensions(),
              json::parse(R"({"~b": "x", "~editor": {"grid": [1, 2], "snap": true}, "~n": null})"));
    EXPECT_TRUE(style.has_extension("~n"));
    EXPECT_FALSE(style.has_extension("editor"));
    EXPECT_EQ(style.extension("~editor"), definition["~editor"]);
    EXPECT_EQ(style.children().at("Child")->extension("~x"), 1);

    // The writer puts extensions at the top level beside "children", with their values unchanged.
    const json written = style.to_json_object();
    for (const char* key : {"~b", "~editor", "~n"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(written.contains(key));
        EXPECT_EQ(written.at(key), definition.at(key));
    }
    EXPECT_EQ(written.at("children"), json::parse(R"({"Child": {"~x": 1}})"));

    // Read again, the written shape keeps only the extensions where they were:
    // "attributes" and "children" are ordinary members to the reader.
    const VStyle again("S", written, "f.json");
    EXPECT_EQ(again.extensions(), style.extensions());
    // Read back, "attributes" and "children" each become a child style named that way.
    EXPECT_EQ(dump(&again), "attributes{Color='#fff'},children{Child{}}");
}

TEST(StyleJson, EveryStyleOfADefinitionCarriesItsFile) {
    const json definition = json::parse(R"j({
        "A/B/C": {"x": 1},
        "Ref": "S:other.json/X",
        "Group(1,2)": {"Deep": {"Deeper": {}}},
        "Obj": {"->": "S:o.json/Y", "Inner": {}},
        "_meta": {"_publisher": "P"}})j");
    // A/B/C makes three styles, Ref one, each Group member Deep and Deeper (six in all), Obj two
    // with Inner, and "_meta" one: thirteen descendants, each one the style its parent lists under
    // its name.
    const VStyle style("Root", definition, "/themes/dark/theme.json");
    const auto all = style.find_children<VStyle>(true);
    ASSERT_EQ(all.size(), 13u);
    for (const VStyle* child : all) {
        SCOPED_TRACE(child->path());
        EXPECT_EQ(child->file_name(), "theme.json");
        ASSERT_NE(child->parent(), nullptr);
        EXPECT_EQ(child->parent()->children().count(child->object_name()), 1u);
    }
}

struct BaseCase {
    const char* definition;
    const char* file;
    const char* base_name;
    bool unresolved;
};

TEST(StyleJson, BaseReferences) {
    // The base name is taken from the text after the first ".json" and one more character, so
    // S:a.json.json/B names json/B, and an empty name leaves nothing unresolved.
    const std::vector<BaseCase> cases = {
        {R"("S:common.json/Panel")", "/themes/dark/theme.json", "Panel", true},
        {R"("S:common.json/Panel")", "", "Panel", true},
        {R"("S:lib/base.json/Widget")", "/themes/dark/theme.json", "Widget", true},
        {R"("S:base.json/A/B")", "", "A/B", true},
        {R"("S:base.jsonXName")", "", "Name", true},
        {R"("S:a.json.json/B")", "", "json/B", true},
        {R"("X:base.json/W")", "", "W", true},
        {R"("S:base.json/")", "", "", false},
        {R"({"->": "S:base.json/Frame", "Color": "#fff"})", "f.json", "Frame", true},
        {R"({"->": "X:base.json/Frame"})", "f.json", "Frame", true},
        // Without a file part the text names the base, with no file to resolve.
        {R"("S:Widget")", "f.json", "Widget", false},
        {R"({"->": "S:Widget"})", "f.json", "Widget", false},
        {R"("S:")", "f.json", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        VStyle style("S", json::parse(c.definition), c.file);
        EXPECT_EQ(style.base_name(), c.base_name);
        EXPECT_EQ(style.has_unresolved_base(), c.unresolved);
        // Only an unresolved base is checked to switch off with inherit() and back on with
        // inherit(nullptr).
        if (c.unresolved) {
            VStyle base("B");
            style.inherit(&base);
            EXPECT_FALSE(style.has_unresolved_base());
            style.inherit(nullptr);
            EXPECT_TRUE(style.has_unresolved_base());
        }
    }
    // A member holding a reference without a file part names its child's base.
    const VStyle member = read_style(R"({"Panel": "S:Panel"})");
    const VStyle* panel = member.children().at("Panel");
    EXPECT_EQ(panel->base_name(), "Panel");
    EXPECT_FALSE(panel->has_unresolved_base());
}

// Which exception a malformed definition must raise: json::type_error or std::out_of_range.
enum class Failure { Type, Range };

struct ErrorCase {
    const char* definition;
    Failure failure;
};

TEST(StyleJson, MalformedDefinitionsThrowToTheCaller) {
    // Base text lacking ":", ".json" or anything after it raises out_of_range; a non-string
    // reference or publisher, or an object under "A/->", raises type_error.
    const std::vector<ErrorCase> cases = {
        {R"("")", Failure::Range},
        {R"("S")", Failure::Range},
        {R"("S:base.json")", Failure::Range},
        {R"({"->": "x"})", Failure::Range},
        {R"({"->": "S:base.json"})", Failure::Range},
        {R"({"Panel": "S:base.json"})", Failure::Range},
        {R"({"A/->": "S:base.json"})", Failure::Range},
        {R"({"->": 5})", Failure::Type},
        {R"({"->": null})", Failure::Type},
        {R"({"A/->": {"x": 1}})", Failure::Type},
        {R"({"_meta": {"_publisher": 5}})", Failure::Type},
        {R"({"_meta": {"_publisher": null}})", Failure::Type},
        // Errors of the attribute reader pass through.
        {R"({"A": {"link": 5, ":x": 1}})", Failure::Type},
        {R"({"A": ["a", 1]})", Failure::Type},
        {R"({"Child": {"A": {":x": 1, "": 2}}})", Failure::Range},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        const json definition = json::parse(c.definition);
        // Captures std::cerr to show that a failure is reported only through the exception, with
        // nothing printed.
        vantle_test::CaptureStream errors(std::cerr);
        if (c.failure == Failure::Type) {
            EXPECT_THROW(VStyle("S", definition, "f.json"), json::type_error);
        } else {
            EXPECT_THROW(VStyle("S", definition, "f.json"), std::out_of_range);
        }
        EXPECT_EQ(errors.text(), "");
    }
    // An empty member name is an error only where an attribute reads it.
    const VStyle ignored = read_style(R"({"A": {"": 1}})");
    // {"": 1} inside A is dropped as at the top level, while {"": 2} beside a state key is read by
    // the attribute reader and fails.
    EXPECT_EQ(dump(&ignored), "A{}");
}

TEST(StyleJson, FailedReadDestroysWhatWasMade) {
    // Captures the lines that VObject destructors log, to show which objects the failed read
    // destroyed.
    vantle_test::LogCapture log;
    // "a" and "b" are made before "c" fails.
    EXPECT_THROW(VStyle("Broken", json::parse(R"({"a": 1, "b": {"x": 2}, "c/->": 5})"), ""),
                 json::type_error);
    const auto& lines = vantle_test::LogCapture::lines();
    // a, b and b's attribute x are destroyed, and so is an object with an empty name, the style
    // being built.
    for (const char* line : {"~VObject(): Name: a", "~VObject(): Name: b", "~VObject(): Name: x",
                             "~VObject(): Name: "}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    // The style had no name yet when it went.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "~VObject(): Name: Broken"), lines.end());
}

// {"s": {"s": ... {"v": 1}}}: `levels` styles in a chain of objects.
json nested_objects(int levels) {
    // The innermost object holds v and each pass wraps it once more, so levels of 1 gives just the
    // root.
    json definition = {{"v", 1}};
    for (int i = 1; i < levels; ++i) {
        definition = json{{"s", definition}};
    }
    return definition;
}

// {"s/s/.../s/v": 1}: `levels` styles made from one key.
json nested_key(int levels) {
    // levels-1 segments of "s/" before v make the root plus levels-1 styles.
    std::string key;
    for (int i = 1; i < levels; ++i) {
        key += "s/";
    }
    return json{{key + "v", 1}};
}

size_t depth_of(const VStyle& style) {
    size_t depth = 1;
    // Descends while a level lists exactly one child style; the bottom style, holding only the
    // attribute v, ends the walk, so nested_objects(200) gives 200.
    for (const VStyle* level = &style; level->child_count() == 1; level = level->child(0)) {
        ++depth;
    }
    return depth;
}

TEST(StyleJson, DeeplyNestedDefinitionsAreRefused) {
    const std::vector<std::pair<const char*, json (*)(int)>> shapes = {
        {"objects", &nested_objects}, {"key with slashes", &nested_key}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.first);
        // 200 levels load, while 1000 exceed a depth limit whose message names 256.
        const VStyle deep("S", shape.second(200), "f.json");
        EXPECT_EQ(depth_of(deep), 200u);
        try {
            const VStyle too_deep("S", shape.second(1000), "f.json");
            ADD_FAILURE() << "no exception";
        } catch (const std::length_error& error) {
            EXPECT_NE(std::string(error.what()).find("256"), std::string::npos) << error.what();
        }
        // Nothing is left counted after the refusal.
        const VStyle again("S", shape.second(200), "f.json");
        EXPECT_EQ(depth_of(again), 200u);
    }
    // Styles and the states of an attribute below them count together.
    json states = 1;
    for (int i = 0; i < 150; ++i) {
        states = json{{":s", states}};
    }
    json mixed = nested_objects(150);
    json* innermost = &mixed;
    // Walks down the "s" chain to the innermost style, whose v then receives the nested states.
    while (innermost->contains("s")) {
        innermost = &(*innermost)["s"];
    }
    (*innermost)["v"] = states;
    EXPECT_THROW(VStyle("S", mixed, "f.json"), std::length_error);
}

TEST(StyleJson, DeepValuesNeverExhaustTheStack) {
    // Values the reader copies whole: an extension, the value of a key with "/",
    // and "_meta". Refusing them is fine; crashing is not.
    for (const char* key : {"~x", "A/b", "_meta"}) {
        SCOPED_TRACE(key);
        // 100000 nested arrays are far deeper than the style depth limit.
        json deep = json::parse(std::string(100000, '[') + std::string(100000, ']'));
        json definition = json::object();
        definition[key] = std::move(deep);  // moved: a copy would overflow here already
        try {
            // Either outcome passes: loading with a non-null written form, or a length_error.
            const VStyle style("S", definition, "f.json");
            EXPECT_FALSE(style.to_json_object().is_null());
        } catch (const std::length_error&) {
        }
    }
}

TEST(StyleJson, NameGroupsThatMultiplyWithoutBoundAreRefused) {
    // A few dozen bytes of name groups would otherwise ask for millions of objects.
    const std::string seven_groups = "A" + [] {
        std::string groups;
        for (int i = 0; i < 7; ++i) {
            groups += "(,,,,,,,,,)";
        }
        return groups;
    }();
    json nested = 1;
    // Thirty levels, each key A(,) doubling the styles below.
    for (int i = 0; i < 30; ++i) {
        nested = json{{"A(,)", nested}};
    }
    // Four groups of ten give ten thousand names, each over 2000 bytes long.
    const std::string ten_thousand_long_names =
        std::string(2000, 'n') + "(,,,,,,,,,)(,,,,,,,,,)(,,,,,,,,,)(,,,,,,,,,)";
    const std::vector<std::pair<const char*, json>> cases = {
        {"one key, ten to the seventh names", json{{seven_groups, 1}}},
        {"nested keys, two to the thirtieth styles", nested},
        {"ten thousand names of two thousand bytes", json{{ten_thousand_long_names, 1}}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.first);
        try {
            const VStyle style("S", entry.second, "f.json");
            ADD_FAILURE() << "no exception";
        } catch (const std::length_error& error) {
            // The refusal names a limit of 100000.
            EXPECT_NE(std::string(error.what()).find("100000"), std::string::npos) << error.what();
        }
    }
    // A key of many groups needs no deep stack, and one whose expansion would copy
    // the key once per group is refused before the copying adds up.
    const auto groups = [](int count) {
        std::string key = "A";
        for (int i = 0; i < count; ++i) {
            key += "(b)";
        }
        return key;
    };
    // 2000 one-part groups expand to a single name, A followed by 2000 b.
    const VStyle long_key("S", json{{groups(2000), 1}}, "f.json");
    EXPECT_NE(long_key.attributes(-1).count("A" + std::string(2000, 'b')), 0u);
    // 100000 groups are refused with length_error.
    EXPECT_THROW(VStyle("S", json{{groups(100000), 1}}, "f.json"), std::length_error);
    // Large but bounded expansions still load, and the count starts afresh.
    const VStyle wide("S", json{{"A(,,,,,,,,,)(,,,,,,,,,)(,,,,,,,,,)", 1}}, "f.json");
    EXPECT_EQ(wide.attributes(-1).size(), 1u);  // every name is "A": one entry
    EXPECT_EQ(wide.children().size() + wide.VObject::children().size(), 1000u);
}

TEST(StyleJson, NameBudgetCoversTheWholeDefinition) {
    // Each key alone stays under the 16 MiB of names one definition may write; the
    // keys of one definition, child definitions and keys with "/" included, count
    // together.
    const auto long_names = [](char suffix) {
        // 3500 empty parts give 3500 names of 1501 bytes, about 5.25 million bytes per key, so one
        // key stays under 16777216 while four pass it.
        return std::string(1500, 'n') + "(" + std::string(3499, ',') + ")" + suffix;
    };
    const auto slashes = [](char suffix) {
        // 250 segments of 300 bytes before x; one such key loads, and two together are refused.
        std::string key;
        for (int i = 0; i < 250; ++i) {
            key += std::string(300, suffix) + "/";
        }
        return key + "x";
    };
    json four_keys = json::object();
    json four_children = json::object();
    json two_slash_keys = json::object();
    for (char suffix : {'a', 'b', 'c', 'd'}) {
        four_keys[long_names(suffix)] = 1;
        // Each child definition holds one long key, counted together with its siblings' keys.
        four_children[std::string(1, suffix)] = json{{long_names(suffix), 1}};
    }
    for (char suffix : {'a', 'b'}) {
        two_slash_keys[slashes(suffix)] = 1;
    }
    struct Case {
        const char* label;
        json alone;
        json together;
    };
    const std::vector<Case> cases = {
        {"grouped keys", json{{long_names('a'), 1}}, four_keys},
        {"grouped keys in child definitions", json{{"a", json{{long_names('a'), 1}}}},
         four_children},
        {"keys with slashes", json{{slashes('a'), 1}}, two_slash_keys},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Alone each case loads; together they raise length_error naming 16777216.
        EXPECT_NO_THROW(VStyle("S", c.alone, "f.json"));
        try {
            const VStyle style("S", c.together, "f.json");
            ADD_FAILURE() << "no exception";
        } catch (const std::length_error& error) {
            EXPECT_NE(std::string(error.what()).find("16777216"), std::string::npos)
                << error.what();
        }
    }
}

// Pairs a definition with the JSON text expected from to_json_object().
struct WriteCase {
    const char* definition;
    const char* written;  // JSON text, compared with its number kinds
};

TEST(StyleJson, WrittenShape) {
    // Integers come back as floating numbers (12 becomes 12.0), a base reference writes nothing,
    // an empty child writes null, and of the namesakes from A/x and A/y only the later is written.
    const std::vector<WriteCase> cases = {
        {R"({})", "null"},
        {R"(42)", "null"},
        {R"("S:base.json/Frame")", "null"},
        {R"({"_meta": {"_publisher": "Acme"}})",
         R"({"children": {"_meta": {"attributes": {"_publisher": "Acme"}}}})"},
        {R"({"Empty": {}})", R"({"children": {"Empty": null}})"},
        {R"({"Panel": "S:base.json/Frame"})", R"({"children": {"Panel": null}})"},
        {R"({"Color": "#fff", "Size": 12, "On": false, "Stops": ["a", "b"]})",
         R"({"attributes": {"Color": "#fff", "On": false, "Size": 12.0, "Stops": ["a", "b"]}})"},
        {R"({"Nothing": null})", R"({"attributes": {"Nothing": null}})"},
        {R"({"Link": "L:Theme/Primary"})",
         R"({"attributes": {"Link": {"link": "Theme/Primary"}}})"},
        {R"({"Near": {"link_relative": "../c", "->": "#1"}})",
         R"({"attributes": {"Near": {"link_relative": "../c", "value": "#1"}}})"},
        {R"({"Border": {"->": "#000", ":hover": "#111"}})",
         R"({"attributes": {"Border": {"value": "#000", "states": {"hover": {"value": "#111"}}}}})"},
        {R"({"A/B/c": 1})",
         R"({"children": {"A": {"children": {"B": {"attributes": {"c": 1.0}}}}}})"},
        {R"({"A/x": 1, "A/y": 2})", R"({"children": {"A": {"attributes": {"y": 2.0}}}})"},
        {R"({"~x": {"k": 1}, "Color": "#fff", "Child": {"~y": 2}})",
         R"({"attributes": {"Color": "#fff"}, "children": {"Child": {"~y": 2}}, "~x": {"k": 1}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        const VStyle style = read_style(c.definition);
        // Both sides go through dump(), so 12.0 and 12 differ: the number kinds are compared.
        EXPECT_EQ(style.to_json_object().dump(), json::parse(c.written).dump());
    }
}

TEST(StyleJson, WrittenChildrenShareTheFileName) {
    VStyle style("S", json::parse(R"({"Own": {"x": 1}})"), "/a/f.json");
    // g.json differs from the parent's f.json, so this child is not written.
    style.add_child(std::make_unique<VStyle>("Foreign", json::parse(R"({"y": 1})"), "/a/g.json"));
    // Same file name in another directory, so this child is written.
    style.add_child(std::make_unique<VStyle>("Sibling", json::parse(R"({"z": 1})"), "/b/f.json"));
    EXPECT_EQ(style.to_json_object(), json::parse(R"({"children": {
        "Own": {"attributes": {"x": 1.0}},
        "Sibling": {"attributes": {"z": 1.0}}}})"));

    // Only a foreign child: nothing to write.
    VStyle lone("S", json::parse("{}"), "/a/f.json");
    lone.add_child(std::make_unique<VStyle>("Foreign", json::parse(R"({"y": 1})"), "/a/g.json"));
    // A style whose only child is foreign writes null.
    EXPECT_TRUE(lone.to_json_object().is_null());
}

TEST(StyleJson, WrittenAttributesShowInheritedStates) {
    VStyle base("Base", json::parse(R"({"x": {"->": "#b", ":focus": "#bf"}, "y": "#by"})"),
                "f.json");
    VStyle style("S", json::parse(R"({"x": "#s", "y": "#sy"})"), "f.json");
    // x picks up base's focus state, while y's base has no states to add.
    style.inherit(&base);
    // x has inherited states, so it is written whole; y stays bare.
    EXPECT_EQ(style.to_json_object(), json::parse(R"({"attributes": {
        "x": {"value": "#s", "states": {"focus": {"value": "#bf"}}},
        "y": "#sy"}})"));
}

}  // namespace
