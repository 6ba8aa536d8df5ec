// Signals: connection ids, call order, changes to the table while a pass runs, copies.
#include <Vantle/vconnector>
#include <Vantle/vcontroller>
#include <Vantle/vtheme>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using Vantle::VConnectionID;
using Vantle::VTheme;
using Connector = Vantle::VConnector<>;

namespace {

// Connects slots that record their name when called.
class Signal : public ::testing::Test {
protected:
    // Holds slot names in the order they ran. Each slot made by record appends here, so a test can
    // read both which slots ran and in what sequence.
    std::vector<std::string> calls;

    // Builds a slot that captures the fixture and its own copy of the name, then appends that name
    // on every call. The fixture must outlive any connector that still holds the slot.
    std::function<void()> record(const std::string& name) {
        return [this, name] { calls.push_back(name); };
    }
    // Runs one pass and hands back the names called in it.
    std::vector<std::string> pass(Connector& connector) {
        // Clearing first keeps names from an earlier pass out of the result, so the returned
        // vector describes exactly one execute.
        calls.clear();
        connector.execute();
        return calls;
    }
};

using Names = std::vector<std::string>;

// VConnectionID compares by its signed value, and a default-constructed id equals 0. Postfix
// increment hands back the old value and then advances by one.
TEST(ConnectionID, ComparesSignedAndAdvancesPostfix) {
    EXPECT_TRUE(VConnectionID() == VConnectionID(0));
    EXPECT_TRUE(VConnectionID(-1) < VConnectionID(0));
    EXPECT_FALSE(VConnectionID(0) < VConnectionID(-1));
    EXPECT_FALSE(VConnectionID(3) < VConnectionID(3));
    EXPECT_FALSE(VConnectionID(3) == VConnectionID(4));

    VConnectionID id(5);
    // After this line old keeps 5 and id becomes 6.
    const VConnectionID old = id++;
    EXPECT_TRUE(old == VConnectionID(5));
    EXPECT_TRUE(id == VConnectionID(6));

    VConnectionID assigned;
    assigned = id;
    EXPECT_TRUE(assigned == VConnectionID(6));
}

// Each connector numbers its connections from 0 on a counter of its own, and a freed id is not
// issued again. After P=0, Q=1 and R=2, disconnecting Q gives S the id 3, not 1.
TEST_F(Signal, IdsCountFromZeroPerConnectorAndAreNeverReused) {
    Connector connector;
    Connector other;
    EXPECT_TRUE(connector.connect(record("P")) == VConnectionID());
    const VConnectionID q = connector.connect(record("Q"));
    EXPECT_TRUE(q == VConnectionID(1));
    // other starts its own count at 0, even though connector has already issued 0 and 1.
    EXPECT_TRUE(other.connect(record("other")) == VConnectionID(0));
    EXPECT_TRUE(connector.connect(record("R")) == VConnectionID(2));

    connector.disconnect(q);
    EXPECT_TRUE(connector.connect(record("S")) == VConnectionID(3));
    // The pass runs the remaining slots in connection order and skips the gap Q left.
    EXPECT_EQ(pass(connector), (Names{"P", "R", "S"}));
}

// Disconnecting an id that is absent leaves both the table and the next id as they were. The loop
// covers an id already removed (q), one never issued (3) and a negative one (-1).
TEST_F(Signal, DisconnectOfAnAbsentIdChangesNothing) {
    Connector connector;
    connector.connect(record("P"));
    const VConnectionID q = connector.connect(record("Q"));
    connector.connect(record("R"));
    connector.disconnect(q);

    for (const VConnectionID absent : {q, VConnectionID(3), VConnectionID(-1)}) {
        connector.disconnect(absent);
        EXPECT_EQ(pass(connector), (Names{"P", "R"}));
    }
    // The counter still stands at 3, so none of the absent disconnects moved it.
    EXPECT_TRUE(connector.connect(record("S")) == VConnectionID(3));
}

// Calling execute with no slots, or after the only slot was removed, must neither throw nor call
// anything.
TEST_F(Signal, EmptyConnectorDoesNothing) {
    Connector connector;
    EXPECT_NO_THROW(connector.execute());
    const VConnectionID id = connector.connect(record("P"));
    connector.disconnect(id);
    EXPECT_EQ(pass(connector), Names{});
}

// A slot connected while a pass runs is appended and runs later in that same pass, after Q. The
// connected flag stops P from adding it again, so the second pass runs the same three slots.
TEST_F(Signal, SlotConnectedDuringThePassRunsAtItsEnd) {
    Connector connector;
    bool connected = false;
    connector.connect([&] {
        calls.push_back("P");
        if (!connected) {
            connected = true;
            connector.connect(record("new"));
        }
    });
    connector.connect(record("Q"));

    EXPECT_EQ(pass(connector), (Names{"P", "Q", "new"}));
    EXPECT_EQ(pass(connector), (Names{"P", "Q", "new"}));
}

// A slot removed during a pass is skipped if its turn has not come yet. P removes R before R runs.
// Q removes P, which has already run, so P is missing only from the second pass.
TEST_F(Signal, SlotDisconnectedDuringThePassDoesNotRun) {
    Connector connector;
    VConnectionID r;
    VConnectionID p;
    p = connector.connect([&] {
        calls.push_back("P");
        connector.disconnect(r);
    });
    connector.connect([&] {
        calls.push_back("Q");
        connector.disconnect(p);
    });
    r = connector.connect(record("R"));
    connector.connect(record("S"));

    EXPECT_EQ(pass(connector), (Names{"P", "Q", "S"}));
    EXPECT_EQ(pass(connector), (Names{"Q", "S"}));
}

// An empty std::function throws std::bad_function_call, and the other case throws its own
// runtime_error. Either way execute lets the exception out after P and before R.
TEST_F(Signal, ThrowingSlotEndsThePassAndKeepsTheTable) {
    const struct {
        const char* what;
        std::function<void()> slot;
        bool bad_function_call;
    } cases[] = {
        {"empty function", std::function<void()>(), true},
        {"slot that throws", [] { throw std::runtime_error("slot failed"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Connector connector;
        connector.connect(record("P"));
        connector.connect(c.slot);
        connector.connect(record("R"));

        // Two rounds show that a throwing pass leaves nothing behind to change the next pass.
        for (int round = 0; round < 2; ++round) {
            calls.clear();
            if (c.bad_function_call) {
                EXPECT_THROW(connector.execute(), std::bad_function_call);
            } else {
                EXPECT_THROW(connector.execute(), std::runtime_error);
            }
            EXPECT_EQ(calls, Names{"P"});
        }
        // The three connects issued ids 0 to 2. Getting 3 here shows the throws neither added nor
        // removed entries.
        EXPECT_TRUE(connector.connect(record("S")) == VConnectionID(3));
    }
}

// The slot disconnects itself and then reads its captured tag. The stored function therefore has
// to stay alive until the slot returns.
TEST_F(Signal, SlotThatDisconnectsItselfKeepsRunningSafely) {
    Connector connector;
    VConnectionID self;
    // The captured text must outlive the disconnect: the slot still reads it afterwards.
    const std::string tag(64, 'x');
    self = connector.connect([&, tag] {
        connector.disconnect(self);
        calls.push_back(tag.substr(0, 4));
    });
    connector.connect(record("Q"));

    calls.clear();
    connector.execute();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "xxxx");
    // Only Q is left for the next pass, so the self-disconnect took effect once the slot had
    // returned.
    EXPECT_EQ(pass(connector), Names{"Q"});
}

TEST_F(Signal, SlotThatDestroysTheConnectorEndsThePass) {
    // If a slot destroys the connector, execute must stop without running any later slot, so R
    // never runs.
    auto connector = std::make_unique<Connector>();
    connector->connect(record("P"));
    connector->connect([&] {
        calls.push_back("destroyer");
        connector.reset();
    });
    connector->connect(record("R"));

    // raw is taken before the pass because connector.reset() nulls the unique_ptr while execute is
    // still running.
    Connector* raw = connector.get();
    raw->execute();
    EXPECT_EQ(calls, (Names{"P", "destroyer"}));
    EXPECT_EQ(connector, nullptr);
}

// Destroying the connector inside a nested pass must stop both passes. The outer pass runs "outer
// 0", which starts the nested pass. That pass runs "outer 1" and then destroyer, and the outer
// pass must not go on to destroyer or R after it returns.
TEST_F(Signal, DestroyedInANestedPassEndsTheOuterPassToo) {
    auto connector = std::make_unique<Connector>();
    int depth = 0;
    connector->connect([&] {
        calls.push_back("outer " + std::to_string(depth));
        if (depth == 0) {
            ++depth;
            connector->execute();
        }
    });
    connector->connect([&] {
        calls.push_back("destroyer");
        connector.reset();
    });
    connector->connect(record("R"));

    Connector* raw = connector.get();
    raw->execute();
    EXPECT_EQ(calls, (Names{"outer 0", "outer 1", "destroyer"}));
}

// Without destruction, the nested pass runs to its end, and the outer pass then resumes where it
// stopped. P0 starts the nested pass, which runs P1 and Q, and the outer pass then runs Q again.
TEST_F(Signal, NestedPassesBothRunToTheEnd) {
    Connector connector;
    int depth = 0;
    connector.connect([&] {
        calls.push_back("P" + std::to_string(depth));
        if (depth == 0) {
            ++depth;
            connector.execute();
        }
    });
    connector.connect(record("Q"));

    EXPECT_EQ(pass(connector), (Names{"P0", "P1", "Q", "Q"}));
}

// Trace: the outer pass runs P and starts a nested pass. The nested pass runs P, then Q throws and
// ends it, and the outer P catches the error. The outer pass then runs Q and destroyer. Even after
// a nested pass ended by throwing, the outer pass must still notice the destruction and skip R.
TEST_F(Signal, DestroyedAfterANestedPassThrewEndsTheOuterPass) {
    auto connector = std::make_unique<Connector>();
    bool nested = false;
    bool thrown = false;
    connector->connect([&] {
        calls.push_back("P");
        if (!nested) {
            nested = true;
            try {
                connector->execute();
            } catch (const std::runtime_error&) {
                calls.push_back("caught");
            }
        }
    });
    connector->connect([&] {
        if (nested && !thrown) {
            thrown = true;
            throw std::runtime_error("nested");
        }
        calls.push_back("Q");
    });
    connector->connect([&] {
        calls.push_back("destroyer");
        connector.reset();
    });
    connector->connect(record("R"));

    Connector* raw = connector.get();
    raw->execute();
    EXPECT_EQ(calls, (Names{"P", "P", "caught", "Q", "destroyer"}));
}

// Copies take the source's slots and next id, then change independently of it. Assignment drops
// the old slot, and self-assignment keeps the table as it was.
TEST_F(Signal, CopiesHoldTheirOwnSlotsAndNextId) {
    Connector source;
    source.connect(record("A"));
    const VConnectionID b = source.connect(record("B"));
    source.connect(record("C"));
    source.disconnect(b);

    Connector assigned;
    assigned.connect(record("old"));
    assigned = source;
    const Connector& same = assigned;
    assigned = same;
    auto constructed = std::make_unique<Connector>(source);

    for (Connector* copy : {&assigned, constructed.get()}) {
        EXPECT_EQ(pass(*copy), (Names{"A", "C"}));
        // Each copy carries the source's next id of 3, because ids 0 to 2 were issued before
        // copying, including B's, which was then removed.
        EXPECT_TRUE(copy->connect(record("D")) == VConnectionID(3));
        copy->disconnect(VConnectionID(0));
        // Removing id 0 and adding D change only this copy. Source still runs A and C afterwards.
        EXPECT_EQ(pass(*copy), (Names{"C", "D"}));
    }
    EXPECT_EQ(pass(source), (Names{"A", "C"}));
    EXPECT_TRUE(source.connect(record("E")) == VConnectionID(3));
    // Destroying the constructed copy leaves source running its own three slots. assigned still
    // holds only C and D.
    constructed.reset();
    EXPECT_EQ(pass(source), (Names{"A", "C", "E"}));
    EXPECT_EQ(pass(assigned), (Names{"C", "D"}));
}

// A slot that counts its own calls: the stored function runs, not a fresh copy.
template <class... Args>
std::function<void(Args...)> counting_slot(std::vector<int>& seen) {
    // The closure owns n, starting at 0. When one stored object is called k times, seen gets 1
    // through k.
    return [&seen, n = 0](Args...) mutable { seen.push_back(++n); };
}

// Each case wires a counting slot to one signal, fires it, and expects seen to read 1 through
// firings. source, applied and controller are declared outside the cases because their lambdas
// capture them by reference.
TEST(StatefulSlot, KeepsItsStateOnEverySignalOfTheLibrary) {
    Vantle::VStyle applied;
    Vantle::VAttribute source("x", 1.0);
    Vantle::VController controller;
    struct Case {
        std::string signal;
        int firings;
        std::function<void(std::vector<int>&)> fire;
    };
    const std::vector<Case> cases = {
        {"connector", 3,
         [](std::vector<int>& seen) {
             Connector connector;
             connector.connect(counting_slot(seen));
             for (int i = 0; i < 3; ++i) {
                 connector.execute();
             }
         }},
        {"theme connector", 3,
         [](std::vector<int>& seen) {
             Vantle::VConnector<VTheme*> connector;
             connector.connect(counting_slot<VTheme*>(seen));
             for (int i = 0; i < 3; ++i) {
                 connector.execute(nullptr);
             }
         }},
        {"attribute change", 3,
         [](std::vector<int>& seen) {
             Vantle::VAttribute attribute("a");
             attribute.on_change(counting_slot(seen));
             for (double v : {1.0, 2.0, 3.0}) {
                 attribute.set_value(v);
             }
         }},
        // create_link fires it twice (own, then as the target's dependent), break_link once.
        {"attribute link change", 9,
         [&](std::vector<int>& seen) {
             Vantle::VAttribute attribute("a");
             attribute.on_link_change(counting_slot(seen));
             for (int i = 0; i < 3; ++i) {
                 attribute.create_link(&source);
                 attribute.break_link(false);
             }
         }},
        {"style applied", 3,
         [&](std::vector<int>& seen) {
             Vantle::VStyle style;
             style.on_style_applied(counting_slot(seen));
             for (int i = 0; i < 3; ++i) {
                 style.apply_style(&applied);
             }
         }},
        {"theme added", 3,
         [&](std::vector<int>& seen) {
             // The slot goes on the shared controller, and each of the three add_theme calls
             // counts once.
             controller.on_theme_added(counting_slot<VTheme*>(seen));
             for (const char* name : {"A", "B", "C"}) {
                 controller.add_theme(std::make_unique<VTheme>(name, "P"));
             }
         }},
    };
    for (const auto& test : cases) {
        std::vector<int> seen;
        test.fire(seen);
        std::vector<int> expected;
        // For three firings, expected becomes {1, 2, 3}.
        for (int n = 1; n <= test.firings; ++n) {
            expected.push_back(n);
        }
        EXPECT_EQ(seen, expected) << test.signal;
    }
}

// A VTheme* connector hands the same argument to every slot in connection order, including
// nullptr. Its ids start at 0 as in the no-argument connector.
TEST(ThemeSignal, HandsTheSamePointerToEverySlotInOrder) {
    VTheme theme;
    std::vector<std::pair<std::string, VTheme*>> calls;
    Vantle::VConnector<VTheme*> connector;
    EXPECT_TRUE(connector.connect([&](VTheme* t) { calls.emplace_back("first", t); }) ==
                VConnectionID(0));
    EXPECT_TRUE(connector.connect([&](VTheme* t) { calls.emplace_back("second", t); }) ==
                VConnectionID(1));

    connector.execute(&theme);
    connector.execute(nullptr);

    const std::vector<std::pair<std::string, VTheme*>> expected = {
        {"first", &theme}, {"second", &theme}, {"first", nullptr}, {"second", nullptr}};
    EXPECT_EQ(calls, expected);

    Vantle::VConnector<VTheme*> copy;
    // The copy gets both slots and next id 2. It and the original then issue id 2 separately, each
    // from its own counter.
    copy = connector;
    calls.clear();
    copy.execute(&theme);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_TRUE(copy.connect([](VTheme*) {}) == VConnectionID(2));
    EXPECT_TRUE(connector.connect([](VTheme*) {}) == VConnectionID(2));

    // A later empty function makes execute throw bad_function_call, as it does in the no-argument
    // connector.
    connector.connect(std::function<void(VTheme*)>());
    EXPECT_THROW(connector.execute(&theme), std::bad_function_call);
}

}  // namespace
