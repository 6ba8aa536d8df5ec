// Lookups by name in styles of many children, on plain names and on names that an
// unkeyed hash puts in one bucket: including waiting definitions that alternate a
// change of a style and a lookup in it, a host that adds a child and looks it up,
// lookups alone (also in a list the host keeps for changes in place, and among
// namesakes), and a theme switch whose links name styles under the root. No name
// may make any of them grow faster than the children times a logarithm: the time
// per item should stay flat across sizes, and the same for both kinds of names.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <Vantle/vantle>

#include "../tests/support_names.h"
#include "bench_shapes.h"

namespace {

using Vantle::VAttribute;
using Vantle::VController;
using Vantle::VObject;
using Vantle::VStyle;
using Vantle::VTheme;

// Arg 0 of each benchmark: 0 plain names, 1 names of one bucket.
std::vector<std::string> names_of(const benchmark::State& state, std::size_t count) {
    return state.range(0) == 0 ? vantle_test::plain_names(count)
                               : vantle_test::colliding_names(count);
}

void label(benchmark::State& state, std::size_t count) {
    state.SetLabel((state.range(0) == 0 ? "plain, " : "one bucket, ") + std::to_string(count));
    state.SetItemsProcessed(state.iterations() * static_cast<benchmark::IterationCount>(count));
}

// "P", and for each name "P/<name>": {} and "P/<name>/d": {"x": ...}: every
// placement of a waiting definition changes P, and the next one looks up in P.
void lookup_include_waiting(benchmark::State& state) {
    bench::silence_log();
    const auto count = static_cast<std::size_t>(state.range(1));
    const auto names = names_of(state, count);
    nlohmann::json set = {{"P", nlohmann::json::object()}};
    for (const auto& name : names) {
        set["P/" + name] = nlohmann::json::object();
        set["P/" + name + "/d"] = {{"x", "#3a6ea5"}};
    }
    const std::string prefix =
        bench::register_text("bench-waiting-" + std::to_string(state.range(0)) + "-" +
                                 std::to_string(count) + "/set.json",
                             Vantle::remove_whitespace(set.dump()));
    const std::string last = "P/" + names.back() + "/d";
    for (auto _ : state) {
        state.PauseTiming();
        auto controller = std::make_unique<VController>();
        state.ResumeTiming();
        controller->include_internal(prefix);
        state.PauseTiming();
        if (controller->find_style(last) == nullptr) {
            state.SkipWithError("a waiting style was not placed");
        }
        controller.reset();
        state.ResumeTiming();
    }
    label(state, count);
}
BENCHMARK(lookup_include_waiting)
    ->ArgsProduct({{0}, {1024, 4096, 10000, 30000, 100000}})
    ->ArgsProduct({{1}, {1024, 4096}})
    ->Unit(benchmark::kMillisecond);

// A host that adds a child style and looks it up at once, `count` times.
void lookup_add_then_find(benchmark::State& state) {
    bench::silence_log();
    const auto count = static_cast<std::size_t>(state.range(1));
    const auto names = names_of(state, count);
    for (auto _ : state) {
        auto style = std::make_unique<VStyle>();
        for (const auto& name : names) {
            Vantle::create_child<VStyle>(style.get(), name);
            if (style->find_item(name) == nullptr) {
                state.SkipWithError("a child added was not found");
            }
        }
        state.PauseTiming();
        style.reset();
        state.ResumeTiming();
    }
    label(state, count);
}
BENCHMARK(lookup_add_then_find)
    ->ArgsProduct({{0}, {1024, 4096, 16384}})
    ->ArgsProduct({{1}, {1024, 4096}})
    ->Unit(benchmark::kMillisecond);

// Each of `count` child styles looked up in turn; arg 2 set: in a style whose list
// the host has taken for changes in place, which each lookup checks first.
void lookup_find(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(1));
    const auto names = names_of(state, count);
    VStyle style;
    for (const auto& name : names) {
        Vantle::create_child<VStyle>(&style, name);
    }
    if (state.range(2) != 0) {
        style.VObject::children();
    }
    for (auto _ : state) {
        for (const auto& name : names) {
            benchmark::DoNotOptimize(style.find_item(name));
        }
    }
    label(state, count);
    if (state.range(2) != 0) {
        state.SetLabel("list taken, " + std::to_string(count));
    }
}
BENCHMARK(lookup_find)
    ->ArgsProduct({{0}, {1024, 4096, 16384}, {0}})
    ->ArgsProduct({{1}, {1024, 4096}, {0}})
    ->ArgsProduct({{0}, {1024, 16384}, {1}})
    ->Unit(benchmark::kMicrosecond);

// The child style x, then `count` attributes named x: the style is found without
// walking the attributes.
void lookup_namesakes(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    VStyle style;
    VStyle* x = Vantle::create_child<VStyle>(&style, "x");
    for (std::size_t i = 0; i < count; ++i) {
        Vantle::create_child<VAttribute>(&style, "x");
    }
    for (auto _ : state) {
        if (style.find_item("x") != x) {
            state.SkipWithError("the style was not found");
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(lookup_namesakes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// `count` styles under the controller's root, each with an attribute linked by
// absolute path to an attribute of another: every switch resolves each link
// through a lookup in the root. Time per link.
void lookup_switch(benchmark::State& state) {
    bench::silence_log();
    const auto count = static_cast<std::size_t>(state.range(1));
    const auto names = names_of(state, count);
    nlohmann::json set = nlohmann::json::object();
    for (std::size_t i = 0; i < count; ++i) {
        set[names[i]] = {{"a", "#3a6ea5"}, {"b", "L:" + names[(i * 7 + 1) % count] + "/a"}};
    }
    VController& controller = VController::instance();
    controller.include_internal(bench::register_text("bench-lookup-switch-" +
                                                         std::to_string(state.range(0)) + "-" +
                                                         std::to_string(count) + "/set.json",
                                                     Vantle::remove_whitespace(set.dump())));
    VTheme first("First", "P");
    VTheme second("Second", "P");
    controller.set_active_theme(&first);
    bool flip = false;
    for (auto _ : state) {
        controller.set_active_theme(flip ? &first : &second);
        flip = !flip;
    }
    controller.set_active_theme(nullptr);
    VStyle* root = controller.root_style();
    while (!static_cast<const VObject*>(root)->children().empty()) {
        root->remove_child(static_cast<const VObject*>(root)->children().back().get());
    }
    label(state, count);
}
BENCHMARK(lookup_switch)->ArgsProduct({{0, 1}, {1024, 4096}})->Unit(benchmark::kMillisecond);

}  // namespace
