// Switching the active theme on trees built once, as a host builds them, taking
// turns in one process: the time per attribute should not grow with the tree, and a
// style of thousands of attributes should cost per link what styles of ten do.
// Ratios are taken between runs interleaved in one repetition, so a slower phase
// of the machine slows both sides; the repetitions give the median and the spread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <Vantle/vantle>

#include "bench_ratios.h"
#include "bench_shapes.h"

namespace {

using Vantle::VController;
using Vantle::VObject;
using Vantle::VTheme;

// A set included once under the controller's root, then kept aside: it is put back
// under the root only while its own switch runs, so several trees take turns.
class ParkedTree {
public:
    ParkedTree(const std::string& name, const nlohmann::json& set, int links,
               std::unique_ptr<VTheme> first, std::unique_ptr<VTheme> second)
        : links(links), current(std::move(first)), other(std::move(second)) {
        VController& controller = VController::instance();
        controller.set_active_theme(nullptr);
        controller.include_internal(bench::register_text("bench-switch-" + name + "/set.json",
                                                         Vantle::remove_whitespace(set.dump())));
        controller.set_active_theme(current.get());
        park();
    }

    // One switch from the tree's current theme to its other one, in seconds per link.
    double flip() {
        VController& controller = VController::instance();
        controller.set_active_theme(current.get());  // the root is empty: nothing resolves
        attach();
        const auto start = std::chrono::steady_clock::now();
        controller.set_active_theme(other.get());
        const auto end = std::chrono::steady_clock::now();
        park();
        std::swap(current, other);
        return std::chrono::duration<double>(end - start).count() / links;
    }

private:
    void attach() {
        auto& children = VController::instance().root_style()->VObject::children();
        for (auto& style : parked) {
            children.push_back(std::move(style));
        }
        parked.clear();
    }

    // The styles keep the root as their parent while they are parked.
    void park() {
        auto& children = VController::instance().root_style()->VObject::children();
        parked = std::move(children);
        children.clear();
    }

    int links;
    std::unique_ptr<VTheme> current;
    std::unique_ptr<VTheme> other;
    std::vector<std::unique_ptr<VObject>> parked;
};

std::unique_ptr<VTheme> default_theme(const std::string& name) {
    return std::make_unique<VTheme>(name, "P");
}

std::unique_ptr<VTheme> wide_theme(const std::string& name, int attributes) {
    return std::make_unique<VTheme>(name, bench::wide_theme(attributes, "#" + name),
                                    std::filesystem::path());
}

// The median of the flips of each tree, interleaved round by round. Each timed
// flip follows an untimed one of the same tree, as a host switches back and forth:
// a tree that fits the caches is then measured in them, not cold from the tree
// switched before it.
std::vector<double> interleaved_medians(std::vector<ParkedTree*> trees, int rounds) {
    std::vector<std::vector<double>> times(trees.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < trees.size(); ++i) {
            trees[i]->flip();
            times[i].push_back(trees[i]->flip());
        }
    }
    std::vector<double> medians;
    for (const auto& series : times) {
        medians.push_back(bench::median(series));
    }
    return medians;
}

constexpr int rounds = 5;

// Argument 0: the shape (0 styles of ten, 1 realistic with four links a style).
void switch_scaling(benchmark::State& state) {
    bench::silence_log();
    const bool realistic = state.range(0) != 0;
    static std::map<bool, std::vector<std::unique_ptr<ParkedTree>>> built;
    auto& trees = built[realistic];
    const int sizes[] = {1000, 10000, 100000};
    if (trees.empty()) {
        for (int attributes : sizes) {
            const std::string name =
                (realistic ? "realistic-" : "ten-") + std::to_string(attributes);
            const nlohmann::json set =
                realistic ? bench::realistic_set(attributes) : bench::styles_of_ten(attributes);
            const int links = realistic ? attributes / 10 * 4 : attributes;
            trees.push_back(std::make_unique<ParkedTree>(name, set, links, default_theme("One"),
                                                         default_theme("Two")));
        }
    }
    state.SetLabel(realistic ? "realistic, per link" : "styles of ten, per link");
    for (auto _ : state) {
        const auto medians =
            interleaved_medians({trees[0].get(), trees[1].get(), trees[2].get()}, rounds);
        state.SetIterationTime(medians[0] + medians[1] + medians[2]);
        state.counters["ns_1k"] = medians[0] * 1e9;
        state.counters["ns_10k"] = medians[1] * 1e9;
        state.counters["ns_100k"] = medians[2] * 1e9;
        state.counters["100k_per_1k"] = medians[2] / medians[0];
    }
}
BENCHMARK(switch_scaling)->Arg(0)->Arg(1)->Apply(bench::repeated_ratios);

// One style of N attributes linked into a theme of N attributes, against 10,000
// attributes in styles of ten linked into a theme of five; per link.
void switch_wide(benchmark::State& state) {
    bench::silence_log();
    const int width = static_cast<int>(state.range(0));
    static std::map<int, std::unique_ptr<ParkedTree>> wide;
    static std::unique_ptr<ParkedTree> narrow;
    if (!narrow) {
        narrow = std::make_unique<ParkedTree>("narrow", bench::styles_of_ten(10000), 10000,
                                              default_theme("One"), default_theme("Two"));
    }
    auto& tree = wide[width];
    if (!tree) {
        tree = std::make_unique<ParkedTree>(
            "wide-" + std::to_string(width), nlohmann::json{{"Tokens", bench::wide_style(width)}},
            width, wide_theme("WideOne", width), wide_theme("WideTwo", width));
    }
    state.SetLabel("one style of " + std::to_string(width) + " against styles of ten, per link");
    for (auto _ : state) {
        const auto medians = interleaved_medians({narrow.get(), tree.get()}, rounds);
        state.SetIterationTime(medians[0] + medians[1]);
        state.counters["ns_ten"] = medians[0] * 1e9;
        state.counters["ns_wide"] = medians[1] * 1e9;
        state.counters["wide_per_ten"] = medians[1] / medians[0];
    }
}
BENCHMARK(switch_wide)->Arg(1000)->Arg(3000)->Arg(10000)->Apply(bench::repeated_ratios);

// The realistic tree of 100,000 attributes built where a destroyed one of the same
// shape stood, as a host that loads, destroys and loads again has it, against one
// built first; per link.
void switch_reloaded(benchmark::State& state) {
    bench::silence_log();
    const int attributes = 100000;
    const int links = attributes / 10 * 4;
    const nlohmann::json set = bench::realistic_set(attributes);
    static std::unique_ptr<ParkedTree> fresh;
    static std::unique_ptr<ParkedTree> reloaded;
    if (!fresh) {
        fresh = std::make_unique<ParkedTree>("fresh", set, links, default_theme("One"),
                                             default_theme("Two"));
        ParkedTree("destroyed", set, links, default_theme("One"), default_theme("Two"));
        reloaded = std::make_unique<ParkedTree>("reloaded", set, links, default_theme("One"),
                                                default_theme("Two"));
    }
    state.SetLabel("realistic 100,000, per link");
    for (auto _ : state) {
        const auto medians = interleaved_medians({fresh.get(), reloaded.get()}, rounds);
        state.SetIterationTime(medians[0] + medians[1]);
        state.counters["ns_fresh"] = medians[0] * 1e9;
        state.counters["ns_reloaded"] = medians[1] * 1e9;
        state.counters["reloaded_per_fresh"] = medians[1] / medians[0];
    }
}
BENCHMARK(switch_reloaded)->Apply(bench::repeated_ratios);

}  // namespace
