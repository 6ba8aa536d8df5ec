// Cost of the controller's other tree-wide operations: destroying an active theme
// that many attributes follow (per dependent, so a cost that grows with the tree
// shows as a rising time per item), looking styles up by path, and saving a theme.
// Switching the theme is in bench_switch.cpp.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include <Vantle/vantle>

namespace {

using Vantle::create_child;
using Vantle::VAttribute;
using Vantle::VController;
using Vantle::VObject;
using Vantle::VStyle;
using Vantle::VTheme;

// Every destroyed object logs a line; the benchmarks measure the library, not stdout.
[[maybe_unused]] const bool silenced = [] {
    Vantle::set_log_function([](const std::string&) {});
    return true;
}();

// Styles hung under the controller's root for one benchmark, taken off again after,
// as a host does it: through add_child and remove_child, never by changing the
// root's list in place (which makes every lookup there check the list first).
class RootStyles {
public:
    RootStyles() : root(VController::instance().root_style()) {}
    ~RootStyles() {
        VController::instance().set_active_theme(nullptr);
        const VObject* listed = root;
        while (!listed->children().empty()) {
            root->remove_child(listed->children().back().get());
        }
    }
    RootStyles(const RootStyles&) = delete;
    RootStyles& operator=(const RootStyles&) = delete;

    VStyle* add(const std::string& name, const nlohmann::json& definition) {
        auto style = std::make_unique<VStyle>(name, definition, std::filesystem::path());
        VStyle* added = style.get();
        root->add_child(std::move(style));
        return added;
    }

    VStyle* root;
};

// Only the destruction is timed: the dependents are linked again before each round.
void destroy_active_theme(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    nlohmann::json definition = nlohmann::json::object();
    for (int i = 0; i < count; ++i) {
        definition["d" + std::to_string(i)] = "L:Theme/Primary";
    }
    VController& controller = VController::instance();

    for (auto _ : state) {
        RootStyles tree;
        VStyle* followers = tree.add("Followers", definition);
        auto theme = std::make_unique<VTheme>("Dark", "P");
        theme->find_attribute("Primary")->set_value("#123456");
        controller.set_active_theme(theme.get());
        VAttribute* first = followers->find_attribute("d0");

        const auto start = std::chrono::steady_clock::now();
        theme.reset();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());

        if (first->link() != nullptr || std::get<std::string>(first->value()) != "#123456") {
            state.SkipWithError("a dependent did not keep the last value");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_dependent"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(destroy_active_theme)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// 10,000 styles, either all under the root (arg 0) or 100 groups of 100 (arg 1);
// every style is looked up in turn.
void find_style(benchmark::State& state) {
    const bool nested = state.range(0) != 0;
    RootStyles tree;
    std::vector<std::string> paths;
    if (nested) {
        nlohmann::json group = nlohmann::json::object();
        for (int i = 0; i < 100; ++i) {
            group["S" + std::to_string(i)] = {{"a", "#000000"}};
        }
        for (int g = 0; g < 100; ++g) {
            tree.add("G" + std::to_string(g), group);
            for (int i = 0; i < 100; ++i) {
                paths.push_back("G" + std::to_string(g) + "/S" + std::to_string(i));
            }
        }
    } else {
        const nlohmann::json style = {{"a", "#000000"}};
        for (int i = 0; i < 10000; ++i) {
            tree.add("S" + std::to_string(i), style);
            paths.push_back("S" + std::to_string(i));
        }
    }
    VController& controller = VController::instance();

    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(controller.find_style(paths[next]));
        next = next + 1 == paths.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(nested ? "100 x 100" : "10000 flat");
}
BENCHMARK(find_style)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A theme of `count` attributes in child styles of ten, written to a scratch directory.
void theme_save(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vantle-bench-" + Vantle::generate_uuid());
    VTheme theme("Bench", "P");
    theme.set_dir(dir);
    for (int style = 0; style * 10 < count; ++style) {
        auto* child = create_child<VStyle>(&theme, "Style" + std::to_string(style));
        for (int i = 0; i < 10; ++i) {
            create_child<VAttribute>(child, "colour" + std::to_string(i), "#3a6ea5");
        }
    }

    for (auto _ : state) {
        theme.save();
    }
    state.SetItemsProcessed(state.iterations() * count);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(theme_save)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
