// Lookups by name in styles of many children: whatever changes the list, through
// the library or in place through a reference the host keeps, every lookup
// answers what a walk of the list gives at that moment; and the inputs that once
// made loading and lookups slow still give the right styles.
#include <Vantle/vantle>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support_capture.h"
#include "support_files.h"
#include "support_names.h"

namespace {

using Vantle::VAttribute;
using Vantle::VController;
using Vantle::VLink;
using Vantle::VObject;
using Vantle::VStyle;
using vantle_test::LogCapture;
using Children = std::vector<std::unique_ptr<VObject>>;

// ---- what a walk of the list gives ----

bool listed_in(const VStyle& style, const VStyle* child) {
    return child->file_name() == style.file_name();
}

bool listed_in(const VStyle&, const VAttribute*) {
    return true;
}

// The last child of that name that is a T and that the style lists.
template <class T>
T* walked(const VStyle& style, const std::string& name) {
    const Children& list = static_cast<const VObject&>(style).children();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        auto* child = dynamic_cast<T*>(it->get());
        if (child != nullptr && child->object_name() == name && listed_in(style, child)) {
            return child;
        }
    }
    return nullptr;
}

template <class Map>
typename Map::mapped_type entry_or_null(const Map& map, const std::string& name) {
    const auto found = map.find(name);
    return found == map.end() ? nullptr : found->second;
}

// The first lookup of the style, a child of the controller's root, that answers
// otherwise than a walk of its list; empty when all agree.
std::string first_mismatch(VStyle& style, const std::vector<std::string>& names) {
    const auto children = style.children();
    const auto attributes = style.attributes(-1);
    const std::string prefix = style.object_name() + "/";
    for (const auto& name : names) {
        VStyle* child = walked<VStyle>(style, name);
        VAttribute* attribute = walked<VAttribute>(style, name);
        VLink link(prefix + name, "");
        link.resolve(static_cast<VAttribute*>(nullptr));
        const std::vector<std::pair<std::string, bool>> answers = {
            {"find_item", style.find_item(name) == child},
            {"children()", entry_or_null(children, name) == child},
            {"find_style", VController::instance().find_style(prefix + name) == child},
            {"find_attribute", style.find_attribute(name) == attribute},
            {"attributes(-1)", entry_or_null(attributes, name) == attribute},
            {"link resolution", link.attribute() == attribute},
        };
        for (const auto& answer : answers) {
            if (!answer.second) {
                return answer.first + " of " + prefix + name;
            }
        }
    }
    return "";
}

// Each test builds under the controller's root and takes its styles away again;
// the log lines of what it destroys are kept off the output.
class Lookup : public ::testing::Test {
protected:
    ~Lookup() override {
        VStyle* root = VController::instance().root_style();
        while (!static_cast<const VObject*>(root)->children().empty()) {
            root->remove_child(static_cast<const VObject*>(root)->children().back().get());
        }
    }

    // A style under the root with child styles and attributes named c0 ... c39.
    static VStyle* wide_style(const std::string& name) {
        VStyle* style = Vantle::create_child<VStyle>(VController::instance().root_style(), name);
        for (int i = 0; i < 40; ++i) {
            Vantle::create_child<VStyle>(style, "c" + std::to_string(i));
            Vantle::create_child<VAttribute>(style, "c" + std::to_string(i));
        }
        return style;
    }

    LogCapture log;
};

// ---- changes in place through a kept list ----

TEST_F(Lookup, ChangesThroughAKeptListReachEveryLookup) {
    struct Case {
        const char* label;
        std::function<void(VStyle&, Children&)> change;
    };
    const auto other_list = []() -> Children& {
        return VController::instance().root_style()->find_item("O")->VObject::children();
    };
    const std::vector<Case> cases = {
        {"two children swapped", [](VStyle&, Children& list) { std::swap(list[10], list[12]); }},
        {"a child replaced by a new one",
         [](VStyle&, Children& list) { list[14] = std::make_unique<VStyle>("new"); }},
        {"the list rotated",
         [](VStyle&, Children& list) { std::rotate(list.begin(), list.begin() + 3, list.end()); }},
        {"a child reset", [](VStyle&, Children& list) { list[16].reset(); }},
        {"a child destroyed and a new one put in its place",
         [](VStyle&, Children& list) {
             list[16].reset();
             list[16] = std::make_unique<VStyle>("new");
         }},
        {"a child moved out and the last one moved into its place",
         [](VStyle&, Children& list) {
             std::unique_ptr<VObject> taken = std::move(list[18]);
             list[18] = std::move(list.back());
             list.back() = std::move(taken);
         }},
        {"a child renamed after the list was taken",
         [](VStyle&, Children& list) { list[20]->set_object_name("new"); }},
        {"a child given another's name by assignment",
         [](VStyle&, Children& list) { *list[22] = *list[41]; }},
        {"a child pushed, looked up, then renamed",
         [](VStyle& style, Children& list) {
             list.push_back(std::make_unique<VStyle>("pushed"));
             style.find_item("pushed");
             list.back()->set_object_name("new");
         }},
        {"a child handed on from another style's list, looked up, then renamed",
         [other_list](VStyle& style, Children& list) {
             list.push_back(std::move(other_list()[0]));
             style.find_item("c0");
             list.back()->set_object_name("new");
         }},
    };
    std::vector<std::string> names = {"new", "pushed"};
    for (int i = 0; i < 40; ++i) {
        names.push_back("c" + std::to_string(i));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        VStyle* style = wide_style("S");
        wide_style("O")->VObject::children();
        Children& list = style->VObject::children();
        // Looked up before the change, so that the lookups have something to keep.
        ASSERT_EQ(first_mismatch(*style, names), "");
        c.change(*style, list);
        EXPECT_EQ(first_mismatch(*style, names), "");
        VController::instance().root_style()->remove_child(style);
        VController::instance().root_style()->remove_child(
            VController::instance().root_style()->find_item("O"));
    }
}

// Within a walk, a kept list found unchanged by one lookup is trusted by the next
// only while no host code ran: a slot that changes it is seen at once.
TEST_F(Lookup, ASlotChangingAKeptListInTheMiddleOfAWalkIsSeen) {
    VStyle* p = wide_style("P");
    VAttribute* c5 = p->find_attribute("c5");
    VAttribute* c6 = p->find_attribute("c6");
    Children& list = p->VObject::children();
    VStyle s("S", nlohmann::json::parse(R"({"a1": "L:P/c1", "a2": "#2", "a3": "L:P/c5"})"), {});
    s.find_attribute("a2")->on_change([&list, c5, c6] {
        const auto at = [&list](const VObject* child) {
            return std::find_if(list.begin(), list.end(),
                                [child](const auto& entry) { return entry.get() == child; });
        };
        std::iter_swap(at(c5), at(c6));
    });
    s.resolve_links();
    ASSERT_NE(s.find_attribute("a1")->link()->attribute(), nullptr);
    EXPECT_EQ(s.find_attribute("a3")->link()->attribute(), c5);
}

// An entry reset through the list holds no child: lookups walk past it, in a small
// style as in a wide one.
TEST_F(Lookup, AResetEntryIsWalkedPast) {
    for (const int count : {3, 40}) {
        SCOPED_TRACE(count);
        VStyle* style = Vantle::create_child<VStyle>(VController::instance().root_style(), "S");
        for (int i = 0; i < count; ++i) {
            Vantle::create_child<VStyle>(style, "c" + std::to_string(i));
            Vantle::create_child<VAttribute>(style, "c" + std::to_string(i));
        }
        style->VObject::children()[1].reset();
        EXPECT_EQ(first_mismatch(*style, {"c0", "c1", "c2"}), "");
        VController::instance().root_style()->remove_child(style);
    }
}

// The child keeps the parent it was added to, and that parent may be gone.
TEST_F(Lookup, AChildTakenOutOfADestroyedStyleCanBeRenamed) {
    std::unique_ptr<VObject> taken;
    {
        VStyle parent("P");
        for (int i = 0; i < 40; ++i) {
            Vantle::create_child<VStyle>(&parent, "c" + std::to_string(i));
        }
        ASSERT_NE(parent.find_item("c0"), nullptr);
        taken = std::move(parent.VObject::children()[0]);
    }
    taken->set_object_name("renamed");
    EXPECT_EQ(taken->object_name(), "renamed");
}

// ---- namesakes ----

// Of attributes and styles of one name each lookup takes the last of its own kind;
// a last style of another file name is not listed, and an earlier one answers.
TEST_F(Lookup, EachLookupTakesTheLastNamesakeThatIsListed) {
    VStyle* style = wide_style("S");
    VStyle* first_x = Vantle::create_child<VStyle>(style, "x");
    for (int i = 0; i < 200; ++i) {
        Vantle::create_child<VAttribute>(style, "x");
    }
    VStyle* own_y = Vantle::create_child<VStyle>(style, "y");
    Vantle::create_child<VStyle>(style, "y", nlohmann::json::object(), "other.json");
    VAttribute* last_x = Vantle::create_child<VAttribute>(style, "x");
    VAttribute* unnamed = Vantle::create_child<VAttribute>(style, "");

    EXPECT_EQ(style->find_item("x"), first_x);
    EXPECT_EQ(style->find_attribute("x"), last_x);
    EXPECT_EQ(style->find_item("y"), own_y);
    EXPECT_EQ(style->find_attribute("y"), nullptr);
    EXPECT_EQ(style->find_attribute(""), unnamed);
    EXPECT_EQ(first_mismatch(*style, {"x", "y", "c0", "c39"}), "");
}

// ---- random changes against a walk ----

// Random changes to two wide styles S and T under the controller's root: through
// the library only, or also in place through lists kept from the start. Each
// change is followed by every lookup of every name, compared with a walk.
class RandomChanges {
public:
    RandomChanges(unsigned seed, bool keep_lists) : random(seed) {
        for (int i = 0; i < 20; ++i) {
            names.push_back("n" + std::to_string(i));
        }
        checked = names;
        checked.push_back("absent");
        for (const char* name : {"S", "T"}) {
            VStyle* style =
                Vantle::create_child<VStyle>(VController::instance().root_style(), name);
            for (int i = 0; i < 48; ++i) {
                style->add_child(fresh());
            }
            styles.push_back(style);
            if (keep_lists) {
                lists.push_back(&style->VObject::children());
            }
        }
    }

    // One change, described.
    std::string change() {
        const std::size_t which = pick(2);
        if (lists.empty() || pick(2) == 0) {
            return through_the_library(*styles[which]);
        }
        return through_a_kept_list(*lists[which], *lists[1 - which]);
    }

    std::string first_mismatch() {
        for (VStyle* style : styles) {
            const std::string mismatch = ::first_mismatch(*style, checked);
            if (!mismatch.empty()) {
                return mismatch;
            }
        }
        return "";
    }

private:
    std::size_t pick(std::size_t count) { return random() % count; }
    const std::string& any_name() { return names[pick(names.size())]; }

    // An attribute, a style, a style of another file name or a plain object.
    std::unique_ptr<VObject> fresh() {
        const std::string& name = any_name();
        switch (pick(8)) {
            case 0:
            case 1:
            case 2:
                return std::make_unique<VAttribute>(name);
            case 3:
            case 4:
            case 5:
                return std::make_unique<VStyle>(name);
            case 6:
                return std::make_unique<VStyle>(name, nlohmann::json::object(), "other.json");
            default: {
                auto object = std::make_unique<VObject>();
                object->set_object_name(name);
                return object;
            }
        }
    }

    // A child of the style that is there (entries reset in place are not), or null.
    VObject* any_child(const VStyle& style) {
        const Children& list = static_cast<const VObject&>(style).children();
        for (int attempt = 0; attempt < 8 && !list.empty(); ++attempt) {
            if (VObject* child = list[pick(list.size())].get()) {
                return child;
            }
        }
        return nullptr;
    }

    // Keeps the number of children around the size that uses the index.
    int growth(const Children& list) const {
        return list.size() < 36 ? 1 : list.size() > 72 ? -1 : 0;
    }

    std::string through_the_library(VStyle& style) {
        const int grow = growth(static_cast<const VObject&>(style).children());
        const std::size_t choice = grow > 0 ? pick(3) : grow < 0 ? 3 : pick(8);
        VObject* child = any_child(style);
        switch (choice) {
            case 0:
                style.add_child(fresh());
                return "add_child";
            case 1:
                Vantle::create_child<VAttribute>(&style, any_name());
                return "create_child of an attribute";
            case 2:
                Vantle::create_child<VStyle>(&style, any_name());
                return "create_child of a style";
            case 3:
                style.remove_child(child);
                return "remove_child";
            case 4:
                if (child != nullptr) {
                    child->set_object_name(any_name());
                }
                return "set_object_name of a child";
            case 5: {
                VObject named;
                named.set_object_name(any_name());
                if (child != nullptr) {
                    *child = named;
                }
                return "a child assigned another name";
            }
            case 6:
                if (!aside.empty() && aside.back() != nullptr) {
                    aside.back()->set_object_name(any_name());
                }
                return "set_object_name of a child taken out";
            default:
                if (!aside.empty()) {
                    style.add_child(std::move(aside.back()));
                    aside.pop_back();
                }
                return "add_child of a child taken out";
        }
    }

    std::string through_a_kept_list(Children& list, Children& other) {
        const int grow = growth(list);
        const std::size_t choice = grow > 0 ? 5 + pick(2) : grow < 0 ? 3 + pick(2) : pick(11);
        const std::size_t i = pick(list.size());
        switch (choice) {
            case 0:
                std::swap(list[i], list[pick(list.size())]);
                return "two entries swapped";
            case 1:
                list[i] = fresh();
                return "an entry replaced";
            case 2:
                std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i),
                            list.end());
                return "the list rotated";
            case 3:
                list[i].reset();
                return "an entry reset";
            case 4:
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                return "an entry erased";
            case 5:
                list.push_back(fresh());
                return "a new child pushed";
            case 6:
                if (!aside.empty()) {
                    list.insert(list.begin() + static_cast<std::ptrdiff_t>(pick(list.size() + 1)),
                                std::move(aside.back()));
                    aside.pop_back();
                }
                return "a child taken out put back in";
            case 7:
                aside.push_back(std::move(list[i]));
                if (pick(2) == 0) {
                    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                }
                return "a child taken out";
            case 8:
                list[i].reset();
                list[i] = fresh();
                return "an entry destroyed and a new child put in its place";
            case 9:
                other.push_back(std::move(list[i]));
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                return "a child handed on to the other list";
            default:
                aside.clear();
                return "the children taken out destroyed";
        }
    }

    std::mt19937 random;
    std::vector<VStyle*> styles;
    std::vector<Children*> lists;
    std::vector<std::unique_ptr<VObject>> aside;
    std::vector<std::string> names;
    std::vector<std::string> checked;
};

TEST_F(Lookup, RandomChangesAnswerAsAWalkOfTheList) {
    for (const bool keep_lists : {false, true}) {
        for (const unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(keep_lists ? "kept lists" : "the library only") + ", seed " +
                         std::to_string(seed));
            RandomChanges changes(seed, keep_lists);
            ASSERT_EQ(changes.first_mismatch(), "");
            for (int step = 0; step < 500; ++step) {
                const std::string change = changes.change();
                ASSERT_EQ(changes.first_mismatch(), "") << "step " << step << ": " << change;
            }
            VStyle* root = VController::instance().root_style();
            root->remove_child(root->find_item("S"));
            root->remove_child(root->find_item("T"));
        }
    }
}

// ---- the inputs that made lookups slow ----

struct NameSet {
    const char* label;
    std::vector<std::string> names;
};

std::vector<NameSet> name_sets(std::size_t plain) {
    return {{"plain names", vantle_test::plain_names(plain)},
            {"names of one bucket of an unkeyed hash", vantle_test::colliding_names(4096)}};
}

// "P", and for each name "P/<name>" and "P/<name>/d": each placement changes P and
// the next one looks up in P.
TEST_F(Lookup, WaitingPairsAreAllPlaced) {
    for (const auto& set : name_sets(10000)) {
        SCOPED_TRACE(set.label);
        nlohmann::json definitions = {{"P", nlohmann::json::object()}};
        for (const auto& name : set.names) {
            definitions["P/" + name] = nlohmann::json::object();
            definitions["P/" + name + "/d"] = {{"x", name}};
        }
        vantle_test::TempDir dir;
        dir.write("set.json", definitions.dump());
        VController controller;
        controller.include(dir.path().string(), false);
        ASSERT_NE(controller.find_style("P"), nullptr);
        EXPECT_EQ(controller.find_style("P")->child_count(), set.names.size());
        std::size_t right = 0;
        for (const auto& name : set.names) {
            VStyle* d = controller.find_style("P/" + name + "/d");
            VAttribute* x = d != nullptr ? d->find_attribute("x") : nullptr;
            right += x != nullptr && x->as<std::string>({}, d) == name ? 1 : 0;
        }
        EXPECT_EQ(right, set.names.size());
    }
}

// A host that adds a child and looks it up, over and over.
TEST_F(Lookup, EachChildAddedIsFoundAtOnce) {
    for (const auto& set : name_sets(4096)) {
        SCOPED_TRACE(set.label);
        VStyle style;
        std::size_t found = 0;
        for (const auto& name : set.names) {
            VStyle* added = Vantle::create_child<VStyle>(&style, name);
            found += style.find_item(name) == added ? 1 : 0;
        }
        EXPECT_EQ(found, set.names.size());
        EXPECT_EQ(style.find_item("absent"), nullptr);
    }
}

}  // namespace
