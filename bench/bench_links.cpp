// Cost of links that form long chains, resolved from nothing and switched between
// themes, with the links made in any order; and of a style set refused for the
// depth it would give the tree, and of the includes after it. Each must grow with
// its input (links, bytes of text), not with its square.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include <Vantle/vantle>

#include "bench_shapes.h"

namespace {

using Vantle::VController;
using Vantle::VObject;
using Vantle::VTheme;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string style_name(int number) {
    char text[16];
    std::snprintf(text, sizeof text, "L%06d", number);
    return text;
}

// The numbers of the styles in chain order: the names in order (0), in reverse
// (1), or shuffled (2), so that the walk in name order meets the links in that order.
std::vector<int> chain_order(int links, int order) {
    std::vector<int> numbers(links);
    std::iota(numbers.begin(), numbers.end(), 0);
    if (order == 1) {
        std::reverse(numbers.begin(), numbers.end());
    } else if (order == 2) {
        std::shuffle(numbers.begin(), numbers.end(), std::mt19937(21));
    }
    return numbers;
}

// One style of one attribute "a" per link, in chains of `chain` links: the first
// of a chain links to the theme's Primary, every other one to the one before it.
nlohmann::json chain_set(const std::vector<int>& numbers, int chain) {
    nlohmann::json set = nlohmann::json::object();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::string link = i % chain == 0 ? std::string("L:Theme/Primary")
                                                : "L:" + style_name(numbers[i - 1]) + "/a";
        set[style_name(numbers[i])] = {{"a", link}};
    }
    return set;
}

std::unique_ptr<VTheme> theme_with(const std::string& name, const char* primary) {
    auto theme = std::make_unique<VTheme>(name, "P");
    theme->find_attribute("Primary")->set_value(primary);
    return theme;
}

// A chain set included under the controller's root, unresolved, until destroyed.
class ChainTree {
public:
    ChainTree(int order, int links, int chain) : numbers(chain_order(links, order)) {
        using Key = std::tuple<int, int, int>;
        static std::map<Key, std::string> prefixes;
        std::string& prefix = prefixes[Key(order, links, chain)];
        if (prefix.empty()) {
            prefix = bench::register_text("bench-chain-" + std::to_string(order) + "-" +
                                              std::to_string(links) + "-" + std::to_string(chain) +
                                              "/set.json",
                                          chain_set(numbers, chain).dump());
        }
        VController& controller = VController::instance();
        controller.set_active_theme(nullptr);
        controller.include_internal(prefix);
    }

    // Destroyed in chain order: a link's target goes first, so each dependent that
    // keeps the value it showed reads a chain of one.
    ~ChainTree() {
        VController& controller = VController::instance();
        auto& children = controller.root_style()->VObject::children();
        std::vector<std::unique_ptr<VObject>> styles = std::move(children);
        children.clear();
        for (int number : numbers) {
            styles[number].reset();
        }
        controller.set_active_theme(nullptr);
    }

    ChainTree(const ChainTree&) = delete;
    ChainTree& operator=(const ChainTree&) = delete;

    // Whether the last link of the chains shows the value.
    bool shows(const std::string& value) const {
        Vantle::VStyle* style = VController::instance().find_style(style_name(numbers.back()));
        return style->find_attribute("a")->as<std::string>({}, nullptr) == value;
    }

private:
    std::vector<int> numbers;
};

// Arguments: the order (0 names, 1 reverse, 2 shuffled), the links, and whether
// they form one chain (1) or chains of ten (0).
int chain_length(const benchmark::State& state) {
    return state.range(2) != 0 ? static_cast<int>(state.range(1)) : 10;
}

void label_chains(benchmark::State& state) {
    static const char* const orders[] = {"name order", "reverse order", "shuffled"};
    state.SetLabel(std::string(state.range(2) != 0 ? "one chain, " : "chains of ten, ") +
                   orders[state.range(0)]);
    state.counters["per_link"] = benchmark::Counter(
        static_cast<double>(state.range(1)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The first switch after including: every link is resolved and checked for a ring
// while the chains come together in the order the names give.
void chain_first_switch(benchmark::State& state) {
    bench::silence_log();
    const int links = static_cast<int>(state.range(1));
    const auto theme = theme_with("One", "#111111");
    for (auto _ : state) {
        ChainTree tree(static_cast<int>(state.range(0)), links, chain_length(state));
        const auto start = std::chrono::steady_clock::now();
        VController::instance().set_active_theme(theme.get());
        state.SetIterationTime(seconds_since(start));
        if (!tree.shows("#111111")) {
            state.SkipWithError("the chain does not show the theme");
            break;
        }
    }
    label_chains(state);
}

// A switch between two themes of the tree built and resolved once: only the head
// of each chain changes its target.
void chain_switch(benchmark::State& state) {
    bench::silence_log();
    const int links = static_cast<int>(state.range(1));
    const auto one = theme_with("One", "#111111");
    const auto two = theme_with("Two", "#222222");
    ChainTree tree(static_cast<int>(state.range(0)), links, chain_length(state));
    VController& controller = VController::instance();
    controller.set_active_theme(one.get());
    bool second = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        controller.set_active_theme(second ? two.get() : one.get());
        state.SetIterationTime(seconds_since(start));
        if (!tree.shows(second ? "#222222" : "#111111")) {
            state.SkipWithError("the chain does not follow the theme");
            break;
        }
        second = !second;
    }
    label_chains(state);
}

void chain_cases(benchmark::internal::Benchmark* benchmark) {
    for (int order = 0; order < 3; ++order) {
        for (int links : {1000, 10000, 100000}) {
            for (int one_chain = 0; one_chain < 2; ++one_chain) {
                benchmark->Args({order, links, one_chain});
            }
        }
    }
    benchmark->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(chain_first_switch)->Apply(chain_cases);
BENCHMARK(chain_switch)->Apply(chain_cases);

// Keys that each name the deepest style of the key before, every definition 250
// styles deep: "D": {"c": {"c": ...}}, "D/c/.../c": {...}, and so on, for `levels`
// levels in all. Each key is the whole path, so the text grows with the square of
// the levels; the second key already would make the tree too deep.
std::string deep_chain_file(int levels) {
    constexpr int per_key = 250;
    std::string definition;
    for (int i = 0; i < per_key; ++i) {
        definition += "{\"c\":";
    }
    definition += "{}" + std::string(per_key, '}');
    std::string key = "D";
    std::string text = "{";
    for (int level = 0; level < levels; level += per_key) {
        text += (level == 0 ? "\"" : ",\"") + key + "\":" + definition;
        for (int i = 0; i < per_key; ++i) {
            key += "/c";
        }
    }
    return text + "}";
}

struct DeepFile {
    std::string prefix;
    std::size_t bytes;
};

const DeepFile& deep_file(int levels) {
    static std::map<int, DeepFile> files;
    DeepFile& file = files[levels];
    if (file.prefix.empty()) {
        std::string text = deep_chain_file(levels);
        file.bytes = text.size();
        file.prefix = bench::register_text("bench-deep-" + std::to_string(levels) + "/set.json",
                                           std::move(text));
    }
    return file;
}

// Includes the deep file; true when it was refused for the depth.
bool refused(VController& controller, const std::string& prefix) {
    try {
        controller.include_internal(prefix);
    } catch (const std::length_error& error) {
        return std::string(error.what()).find("deeper than") != std::string::npos;
    }
    return false;
}

void label_deep(benchmark::State& state, const DeepFile& file) {
    state.SetLabel(std::to_string(file.bytes / 1000) + " KB");
    state.counters["levels"] = static_cast<double>(state.range(0));
}

// Including the deep file into a fresh controller, up to its refusal.
void deep_refusal(benchmark::State& state) {
    bench::silence_log();
    const DeepFile& file = deep_file(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto controller = std::make_unique<VController>();
        const auto start = std::chrono::steady_clock::now();
        const bool was_refused = refused(*controller, file.prefix);
        state.SetIterationTime(seconds_since(start));
        if (!was_refused) {
            state.SkipWithError("the file was not refused for its depth");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
    label_deep(state, file);
}

// An include of one small style after the refusal: the definitions of the deep file
// that wait for their parent are looked at again.
void deep_later_include(benchmark::State& state) {
    bench::silence_log();
    const DeepFile& file = deep_file(static_cast<int>(state.range(0)));
    static const std::string small =
        bench::register_text("bench-deep-small/set.json", R"({"Small":{"x":1}})");
    for (auto _ : state) {
        auto controller = std::make_unique<VController>();
        refused(*controller, file.prefix);
        const auto start = std::chrono::steady_clock::now();
        controller->include_internal(small);
        state.SetIterationTime(seconds_since(start));
        if (controller->find_style("Small") == nullptr) {
            state.SkipWithError("the small style was not included");
            break;
        }
    }
    label_deep(state, file);
}

BENCHMARK(deep_refusal)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(deep_later_include)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
