// The object tree: ownership, destruction order, searching, copies and the log sink.
#include <Vantle/vattribute>
#include <Vantle/vlog>
#include <Vantle/vobject>
#include <Vantle/vstyle>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "support_capture.h"

using Vantle::VAttribute;
using Vantle::VConnectionID;
using Vantle::VObject;
using Vantle::VStyle;
using vantle_test::CaptureStream;

namespace {

// What the log sink and the destroyed slots saw, in one sequence.
std::vector<std::string> events;
// When set, record_log still records the message and then throws. The destruction tests use it to
// show that a failing sink does not cut the walk short.
bool sink_throws = false;

// Pushes before it checks sink_throws, so every message reaches events even when the sink then
// throws; ThrowingLogSinkEscapesLogButNotDestruction depends on that order.
void record_log(const std::string& message) {
    events.push_back("log " + message);
    if (sink_throws) {
        throw std::runtime_error("sink failed");
    }
}

// The exact line a destructor sends to the sink, as record_log stores it: line("A") gives "log
// ~VObject(): Name: A".
std::string line(const std::string& name) {
    return "log ~VObject(): Name: " + name;
}

// The entry a watch() slot adds when its object is destroyed, for example "destroyed A".
std::string fired(const std::string& name) {
    return "destroyed " + name;
}

// Records the log lines and destroyed signals of the objects it builds.
class ObjectTree : public ::testing::Test {
protected:
    // events and sink_throws are namespace-scope and shared by every test, so each test starts by
    // emptying them and installing the recording sink.
    void SetUp() override {
        events.clear();
        sink_throws = false;
        Vantle::set_log_function(record_log);
    }
    // Clears the sink so later code logs to standard output again instead of into events, and
    // leaves sink_throws off.
    void TearDown() override {
        Vantle::set_log_function(nullptr);
        sink_throws = false;
    }

    // A named object, owned by the parent when there is one, whose destroyed slot records it.
    static VObject* add(VObject* parent, const std::string& name) {
        // The name is set after creation and before watch(), because watch() reads it when it
        // connects.
        VObject* object = Vantle::create_child<VObject>(parent);
        object->set_object_name(name);
        watch(object);
        return object;
    }
    // The slot captures a copy of the name taken now, not the object. A later rename does not
    // change what it records, and the slot never reads the object while it is being destroyed.
    static void watch(VObject* object) {
        const std::string name = object->object_name();
        object->on_destroyed([name] { events.push_back(fired(name)); });
    }
    // Lists only the direct children, in the order the parent keeps them.
    static std::vector<std::string> names(const VObject& parent) {
        std::vector<std::string> result;
        for (const auto& child : parent.children()) {
            result.push_back(child->object_name());
        }
        return result;
    }
};

TEST_F(ObjectTree, AddChildOwnsInOrderAndIgnoresNull) {
    VObject root;
    EXPECT_EQ(root.object_name(), "");
    EXPECT_EQ(root.parent(), nullptr);
    EXPECT_TRUE(root.children().empty());

    auto first = std::make_unique<VObject>();
    VObject* first_raw = first.get();
    root.add_child(std::move(first));
    // The null sits between the two real children. A size of 2 below shows it was dropped rather
    // than stored.
    root.add_child(nullptr);
    auto second = std::make_unique<VObject>();
    VObject* second_raw = second.get();
    root.add_child(std::move(second));

    ASSERT_EQ(root.children().size(), 2u);
    EXPECT_EQ(root.children()[0].get(), first_raw);
    EXPECT_EQ(root.children()[1].get(), second_raw);
    EXPECT_EQ(first_raw->parent(), &root);
    EXPECT_EQ(second_raw->parent(), &root);
}

TEST_F(ObjectTree, DestructionIsDepthFirstPreOrderAndSlotsSeeTheTree) {
    auto root = std::make_unique<VObject>();
    root->set_object_name("root");
    VObject* a = add(root.get(), "A");
    add(a, "A1");
    add(root.get(), "B");
    std::vector<std::string> seen_children;
    // Starts out non-null, so the nullptr expected later proves the slot really wrote it.
    VObject* seen_parent = root.get();
    // root.reset() makes root.get() null before the object is destroyed, so the slot reads the
    // tree through this saved address.
    const VObject* raw_root = root.get();
    root->on_destroyed([&] {
        events.push_back(fired("root"));
        seen_children = names(*raw_root);
        seen_parent = raw_root->parent();
    });

    // Each object logs and fires its own slots before any child is touched; A's subtree finishes
    // before B starts.
    root.reset();

    const std::vector<std::string> expected = {
        line("root"), fired("root"), line("A"), fired("A"),
        line("A1"),   fired("A1"),   line("B"), fired("B"),
    };
    EXPECT_EQ(events, expected);
    // The root's slot still sees both children, so children are destroyed only after the parent's
    // slots have run.
    EXPECT_EQ(seen_children, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(seen_parent, nullptr);
}

TEST_F(ObjectTree, DisconnectedDestroyedSlotDoesNotFire) {
    auto object = std::make_unique<VObject>();
    object->on_destroyed([] { events.push_back("first"); });
    const VConnectionID second = object->on_destroyed([] { events.push_back("second"); });
    object->on_destroyed([] { events.push_back("third"); });
    // Disconnecting the same id twice and an id never handed out both leave the other slots alone.
    // first and third still fire in the order they were connected.
    object->disconnect_destroyed(second);
    object->disconnect_destroyed(second);
    object->disconnect_destroyed(VConnectionID(99));

    object.reset();

    // The object has no name, so its log line ends in an empty name.
    EXPECT_EQ(events, (std::vector<std::string>{line(""), "first", "third"}));
}

TEST_F(ObjectTree, RemoveChildIgnoresWhatIsNotADirectChild) {
    VObject root;
    VObject* a = add(&root, "A");
    VObject* grandchild = add(a, "A1");
    add(&root, "B");
    VObject unrelated;
    unrelated.set_object_name("unrelated");

    const struct {
        const char* what;
        VObject* pointer;
    } cases[] = {{"null", nullptr},
                 {"grandchild", grandchild},
                 {"unrelated", &unrelated},
                 {"itself", &root}};
    // All cases share one tree, so each check also shows that the earlier cases changed nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        root.remove_child(c.pointer);
        EXPECT_EQ(names(root), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(names(*a), (std::vector<std::string>{"A1"}));
        // Nothing was destroyed: no log line and no slot.
        EXPECT_TRUE(events.empty());
    }
}

TEST_F(ObjectTree, RemoveChildDestroysItsSubtreeAndKeepsTheOthersInOrder) {
    VObject root;
    add(&root, "A");
    VObject* b = add(&root, "B");
    add(b, "B1");
    add(&root, "C");
    add(&root, "D");

    root.remove_child(b);

    // Only B's subtree is destroyed, B before B1. The remaining children keep their order and
    // their parent.
    EXPECT_EQ(events, (std::vector<std::string>{line("B"), fired("B"), line("B1"), fired("B1")}));
    EXPECT_EQ(names(root), (std::vector<std::string>{"A", "C", "D"}));
    for (const auto& child : root.children()) {
        EXPECT_EQ(child->parent(), &root);
    }
}

TEST_F(ObjectTree, RemovedChildsSlotsMayWalkAndChangeTheParentsList) {
    // The child leaves the list before it is destroyed: its slots see a whole list,
    // and may remove a sibling.
    VObject root;
    add(&root, "A");
    VObject* b = add(&root, "B");
    VObject* c = add(&root, "C");
    add(&root, "D");
    std::vector<std::string> seen;
    b->on_destroyed([&] {
        // B has already left the list when its slot runs, so the slot sees A, C, D and may remove
        // C without breaking the removal of B.
        seen = names(root);
        root.remove_child(c);
    });

    root.remove_child(b);
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "C", "D"}));
    EXPECT_EQ(names(root), (std::vector<std::string>{"A", "D"}));
}

TEST_F(ObjectTree, CreateChildAppendsTheNewObject) {
    VStyle style("style");
    Vantle::create_child<VAttribute>(&style, "first");
    VAttribute* x = Vantle::create_child<VAttribute>(&style, "x");

    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->object_name(), "x");
    EXPECT_EQ(x->VObject::parent(), &style);
    ASSERT_EQ(style.VObject::children().size(), 2u);
    // The new child goes at the end of the list, after "first".
    EXPECT_EQ(style.VObject::children().back().get(), x);
}

// Tells which constructor the arguments reached.
class ForwardProbe : public VObject {
public:
    // The two overloads differ only by lvalue or rvalue reference. The name shows whether
    // create_child kept the value category of its argument.
    ForwardProbe(std::string& text, int) { set_object_name("lvalue " + text); }
    ForwardProbe(std::string&& text, int) { set_object_name("temporary " + text); }
};

TEST_F(ObjectTree, CreateChildForwardsItsArgumentsUnchanged) {
    VObject root;
    std::string text = "t";
    // A named string binds to the lvalue overload; the temporary on the next line reaches the
    // rvalue one.
    EXPECT_EQ(Vantle::create_child<ForwardProbe>(&root, text, 1)->object_name(), "lvalue t");
    EXPECT_EQ(Vantle::create_child<ForwardProbe>(&root, std::string("t"), 1)->object_name(),
              "temporary t");
}

#if !defined(NDEBUG)
// Built only without NDEBUG: a null parent hits an assertion with this message.
TEST(ObjectTreeDeathTest, CreateChildWithoutParentAsserts) {
    EXPECT_DEATH(Vantle::create_child<VObject>(nullptr), "Parent must not be null");
}
#else
// With NDEBUG the assertion is gone, and a null parent gives back null.
TEST_F(ObjectTree, CreateChildWithoutParentReturnsNull) {
    EXPECT_EQ(Vantle::create_child<VObject>(nullptr), nullptr);
}
#endif

TEST_F(ObjectTree, FindChildrenByTypeDirectAndDepthFirst) {
    // root: attribute a, style s1 (style s2), attribute b (style s3), style s4
    VStyle root("root");
    VAttribute* a = Vantle::create_child<VAttribute>(&root, "a");
    VStyle* s1 = Vantle::create_child<VStyle>(&root, "s1");
    VStyle* s2 = Vantle::create_child<VStyle>(s1, "s2");
    VAttribute* b = Vantle::create_child<VAttribute>(&root, "b");
    VStyle* s3 = Vantle::create_child<VStyle>(b, "s3");
    VStyle* s4 = Vantle::create_child<VStyle>(&root, "s4");

    // false keeps to direct children. true walks depth-first in pre-order and descends through
    // children of other types, which is how s3 under attribute b is found.
    EXPECT_EQ(root.find_children<VStyle>(false), (std::vector<VStyle*>{s1, s4}));
    EXPECT_EQ(root.find_children<VStyle>(true), (std::vector<VStyle*>{s1, s2, s3, s4}));
    EXPECT_EQ(root.find_children<VAttribute>(false), (std::vector<VAttribute*>{a, b}));
    EXPECT_EQ(root.find_children<VObject>(true), (std::vector<VObject*>{a, s1, s2, b, s3, s4}));
    // A leaf has nothing to return.
    EXPECT_EQ(s2->find_children<VObject>(true), std::vector<VObject*>{});
}

TEST_F(ObjectTree, LogGoesToTheSinkOrToStandardOutput) {
    {
        CaptureStream out(std::cout);
        Vantle::log("x");
        // With a sink installed, the message goes only to the sink and nothing reaches standard
        // output.
        EXPECT_EQ(out.text(), "");
    }
    EXPECT_EQ(events, (std::vector<std::string>{"log x"}));

    // Without a sink, each message is printed with the "[Vantle] " prefix and a newline. That
    // includes the unnamed object's destructor line, whose name is empty.
    Vantle::set_log_function(nullptr);
    CaptureStream out(std::cout);
    Vantle::log("x");
    { VObject unnamed; }
    EXPECT_EQ(out.text(), "[Vantle] x\n[Vantle] ~VObject(): Name: \n");
    // The sink was removed, so the earlier "log x" stays the only entry.
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(ObjectTree, CopyTakesTheNameOnly) {
    VObject parent;
    VObject* source = add(&parent, "source");
    add(source, "child");

    // The copy takes only the name: no parent, no children and no slots.
    auto copy = std::make_unique<VObject>(*source);
    EXPECT_EQ(copy->object_name(), "source");
    EXPECT_EQ(copy->parent(), nullptr);
    EXPECT_TRUE(copy->children().empty());

    VObject assigned;
    VObject* own_child = add(&assigned, "own");
    // Assignment likewise takes only the name. The target keeps its own child, and assigning an
    // object to itself leaves the name as it is.
    assigned = *source;
    EXPECT_EQ(assigned.object_name(), "source");
    const VObject& same = assigned;
    assigned = same;
    EXPECT_EQ(assigned.object_name(), "source");
    EXPECT_EQ(own_child->parent(), &assigned);

    // The source keeps its tree, and the copy's destruction fires none of the source's slots.
    EXPECT_EQ(names(*source), (std::vector<std::string>{"child"}));
    EXPECT_EQ(source->parent(), &parent);
    events.clear();
    // Only the log line appears; the watch() slot connected to source did not travel with the
    // copy.
    copy.reset();
    EXPECT_EQ(events, (std::vector<std::string>{line("source")}));

    events.clear();
    parent.remove_child(source);
    EXPECT_EQ(events, (std::vector<std::string>{line("source"), fired("source"), line("child"),
                                                fired("child")}));
}

TEST_F(ObjectTree, ThrowingDestroyedSlotsAreContained) {
    auto root = std::make_unique<VObject>();
    root->set_object_name("root");
    // Slots on root, connected in this order: a throwing slot, an empty std::function and a normal
    // slot follow "first".
    root->on_destroyed([] { events.push_back("first"); });
    // The throw is contained: "second" and "third" still run after it.
    root->on_destroyed([] { throw std::runtime_error("slot failed"); });
    root->on_destroyed([] { events.push_back("second"); });
    // An empty function is connected; the expected sequence has no entry for it, and destruction
    // still does not throw.
    root->on_destroyed(std::function<void()>());
    root->on_destroyed([] { events.push_back("third"); });
    VObject* child = add(root.get(), "child");
    // Throws an int rather than a std::exception; it is connected after watch()'s slot, so
    // fired("child") is recorded first.
    child->on_destroyed([] { throw 42; });
    add(child, "grandchild");
    add(root.get(), "sibling");

    EXPECT_NO_THROW(root.reset());

    // root was never watched, so it has no fired entry; the rest of the tree is still destroyed in
    // pre-order.
    const std::vector<std::string> expected = {
        line("root"),    "first",          "second",           "third",
        line("child"),   fired("child"),   line("grandchild"), fired("grandchild"),
        line("sibling"), fired("sibling"),
    };
    EXPECT_EQ(events, expected);
}

TEST_F(ObjectTree, ThrowingSlotInRemovedChildIsContained) {
    VObject root;
    add(&root, "A");
    VObject* b = add(&root, "B");
    b->on_destroyed([] { throw std::runtime_error("slot failed"); });
    add(&root, "C");

    // The throwing slot does not escape remove_child, and B is still gone from the list.
    EXPECT_NO_THROW(root.remove_child(b));
    EXPECT_EQ(events, (std::vector<std::string>{line("B"), fired("B")}));
    EXPECT_EQ(names(root), (std::vector<std::string>{"A", "C"}));
}

TEST_F(ObjectTree, ThrowingLogSinkEscapesLogButNotDestruction) {
    sink_throws = true;
    // Vantle::log lets a throwing sink's exception reach its caller.
    EXPECT_THROW(Vantle::log("x"), std::runtime_error);

    // Drops the "log x" pushed before the throw above.
    events.clear();
    auto root = std::make_unique<VObject>();
    root->set_object_name("root");
    watch(root.get());
    VObject* a = add(root.get(), "A");
    add(a, "A1");
    add(root.get(), "B");

    // Every destructor's log call throws here, yet destruction goes on, and each line was recorded
    // before its throw.
    EXPECT_NO_THROW(root.reset());

    const std::vector<std::string> expected = {
        line("root"), fired("root"), line("A"), fired("A"),
        line("A1"),   fired("A1"),   line("B"), fired("B"),
    };
    EXPECT_EQ(events, expected);
}

// A host subclass that asks for more alignment than the usual blocks give.
struct alignas(64) WideStyle : VStyle {
    unsigned char lanes[64] = {};
};

TEST_F(ObjectTree, EveryFormOfNewMakesObjectsAHostCanUse) {
    // Over-aligned subclasses get the alignment they declare, one by one and in arrays.
    std::vector<std::unique_ptr<WideStyle>> wide;
    for (int i = 0; i < 16; ++i) {
        wide.push_back(std::make_unique<WideStyle>());
        // Each of the sixteen addresses is checked on its own against the declared alignment.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.back().get()) % alignof(WideStyle), 0u);
    }
    // Array new of the over-aligned type must align the first element too.
    auto* lanes = new WideStyle[3];
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(lanes) % alignof(WideStyle), 0u);
    delete[] lanes;

    // Without exceptions for a failed allocation.
    std::unique_ptr<VStyle> quiet(new (std::nothrow) VStyle("quiet"));
    // Nothrow new reports failure with null instead of an exception, so the test stops here rather
    // than dereference it.
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(quiet->object_name(), "quiet");

    // In storage the host provides, destroyed by the host.
    alignas(VStyle) unsigned char storage[sizeof(VStyle)];
    // Placement new into the local buffer; nothing is freed with delete afterwards.
    auto* placed = new (storage) VStyle("placed");
    // The child is owned by the placed style even though the style itself sits in host storage.
    Vantle::create_child<VAttribute>(placed, "a", "#ffffff");
    EXPECT_EQ(placed->find_attribute("a")->parent(), placed);
    // The explicit destructor call destroys the style and, with it, the attribute it owns.
    placed->~VStyle();

    // A child made with any of them is owned and destroyed by its parent.
    VStyle parent("parent");
    // An object from nothrow new is wrapped in a unique_ptr and handed to the parent, which then
    // destroys it with the WideStyle below.
    parent.add_child(std::unique_ptr<VObject>(new (std::nothrow) VAttribute("x", 1.0)));
    parent.add_child(std::make_unique<WideStyle>());
    EXPECT_EQ(parent.VObject::children().size(), 2u);
}

}  // namespace
