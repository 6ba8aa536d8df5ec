// Cost of reading an effective value: the common case of an attribute without
// states, one with state overrides, and one that follows a resolved link.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <Vantle/vantle>

#include "bench_allocations.h"

namespace {

using Vantle::VAttribute;
using Vantle::VStyle;

// The heap blocks one more read allocates (a short text such as a colour lives
// inside its string, so reading one allocates nothing).
template <class Read>
void count_allocations(benchmark::State& state, Read read) {
    // The Counting zeroes the counts for its own lifetime and restores the earlier ones at scope
    // end, so only this single read is counted.
    const bench::Counting counting;
    benchmark::DoNotOptimize(read());
    // Uses allocated rather than blocks: the returned value is destroyed at the end of the
    // DoNotOptimize line, which frees its blocks, but allocated still counts them.
    state.counters["allocations"] = static_cast<double>(counting.now().allocated);
}

// This global's constructor runs at static initialisation and installs a log function that drops
// every line, so output never enters the timings.
struct Silence {
    Silence() {
        Vantle::set_log_function([](const std::string&) {});
    }
} silence;

void as_without_states(benchmark::State& state) {
    VStyle style("Button");
    auto* attribute = Vantle::create_child<VAttribute>(&style, "background", "#3a6ea5");
    const std::vector<std::string> states{"hover"};
    for (auto _ : state) {
        // The state list is passed even though this attribute defines no state overrides, so the
        // read still receives states to consider.
        benchmark::DoNotOptimize(attribute->as<std::string>(states, nullptr));
    }
    count_allocations(state, [&] { return attribute->as<std::string>(states, nullptr); });
}
BENCHMARK(as_without_states);

void as_with_states(benchmark::State& state) {
    VStyle style("Button");
    const auto definition = nlohmann::json::parse(
        R"({"->": "#3a6ea5", ":hover": "#5a8ec5", ":pressed:hover": "#202020", "?focus": "#fff"})");
    auto* attribute = Vantle::create_child<VAttribute>(&style, "background", definition);
    // Both "pressed" and "hover" are active, so the read has to consider several state-keyed
    // entries of the definition rather than only the default.
    const std::vector<std::string> states{"pressed", "hover"};
    for (auto _ : state) {
        benchmark::DoNotOptimize(attribute->as<std::string>(states, nullptr));
    }
    count_allocations(state, [&] { return attribute->as<std::string>(states, nullptr); });
}
BENCHMARK(as_with_states);

void as_through_link(benchmark::State& state) {
    VStyle style("Button");
    auto* target = Vantle::create_child<VAttribute>(&style, "accent", "#3a6ea5");
    auto* attribute = Vantle::create_child<VAttribute>(&style, "background");
    // The background gets no value of its own, so each read goes through the link to accent.
    attribute->create_link(target);
    const std::vector<std::string> states{"hover"};
    for (auto _ : state) {
        benchmark::DoNotOptimize(attribute->as<std::string>(states, nullptr));
    }
    count_allocations(state, [&] { return attribute->as<std::string>(states, nullptr); });
}
BENCHMARK(as_through_link);

void as_number_without_states(benchmark::State& state) {
    VStyle style("Button");
    auto* attribute = Vantle::create_child<VAttribute>(&style, "radius", 4.0);
    for (auto _ : state) {
        // An empty state list, and a double result: there is no string here to allocate.
        benchmark::DoNotOptimize(attribute->as<double>({}, nullptr));
    }
    count_allocations(state, [&] { return attribute->as<double>({}, nullptr); });
}
BENCHMARK(as_number_without_states);

}  // namespace
