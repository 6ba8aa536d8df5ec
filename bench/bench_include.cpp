// Cost of including a compiled-in style set, against the cost of parsing its text
// alone: the styles, bases and waiting definitions built on top of the parse
// should stay a small multiple of it, and grow linearly with the set. And the
// cost of aliases, which must grow linearly with the number of replacements.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <Vantle/vantle>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "bench_ratios.h"
#include "bench_shapes.h"

namespace {

struct IncludeSilence {
    IncludeSilence() {
        Vantle::set_log_function([](const std::string&) {});
    }
} include_silence;

struct Entry {
    const char* path;
    const unsigned char* data;
    size_t size;
};

// A set of `count` styles laid out as a person writes it: every style has five
// attributes; one in ten names a plain style as its base, one in ten is placed
// under the plain style before it.
std::string style_set(int count) {
    std::string text = "{\n";
    for (int i = 0; i < count; ++i) {
        std::string name = "Style" + std::to_string(i);
        std::string base;
        if (i % 10 == 9) {
            name = "Style" + std::to_string(i - 1) + "/Sub" + std::to_string(i);
        } else if (i % 10 == 5) {
            base = "Style" + std::to_string((i * 7) % count / 10 * 10);
        }
        text += i == 0 ? "" : ",\n";
        text += "    \"" + name + "\": {\n";
        if (!base.empty()) {
            text += "        \"->\": \"S:set.json/" + base + "\",\n";
        }
        text += "        \"background\": \"#3a6ea5\",\n";
        text += "        \"radius\": " + std::to_string(i % 8) + ",\n";
        text += "        \"visible\": true,\n";
        text += "        \"label\": \"Style number " + std::to_string(i) + "\",\n";
        text += "        \"gradient\": [\"0:#ffffff\", \"1:#000000\"]\n";
        text += "    }";
    }
    return text + "\n}\n";
}

// The prefix under which the set of `count` styles is registered, once.
const std::string& registered_set(int count) {
    static std::map<int, std::string> texts;
    static std::map<int, std::string> paths;
    auto found = paths.find(count);
    if (found == paths.end()) {
        const std::string& text = texts[count] = style_set(count);
        const std::string& path = paths[count] =
            "bench-include-" + std::to_string(count) + "/set.json";
        const Entry entry{path.c_str(), reinterpret_cast<const unsigned char*>(text.data()),
                          text.size()};
        Vantle::VResourceManager::instance().init(&entry, 1);
        found = paths.find(count);
    }
    return found->second;
}

void parse_alone(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string text = Vantle::remove_whitespace(style_set(count));
    for (auto _ : state) {
        benchmark::DoNotOptimize(nlohmann::json::parse(text));
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(parse_alone)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void include_internal(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string path = registered_set(count);
    const std::string prefix = path.substr(0, path.find('/') + 1);
    for (auto _ : state) {
        // A fresh controller each time; taking the tree down is not what is measured.
        auto controller = std::make_unique<Vantle::VController>();
        controller->include_internal(prefix);
        state.PauseTiming();
        if (controller->find_style("Style8/Sub9") == nullptr) {
            state.SkipWithError("the waiting style was not placed");
        }
        controller.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(include_internal)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Parses the text, then includes the same set into a fresh controller; the seconds
// of each.
std::pair<double, double> parse_then_include(const std::string& text, const std::string& prefix) {
    auto start = std::chrono::steady_clock::now();
    {
        const nlohmann::json parsed = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(&parsed);
    }
    const double parse = seconds_since(start);
    auto controller = std::make_unique<Vantle::VController>();
    start = std::chrono::steady_clock::now();
    controller->include_internal(prefix);
    const double include = seconds_since(start);
    controller.reset();
    return {parse, include};
}

// The realistic set of N styles: json::parse and include_internal of the same text,
// interleaved five times a repetition; the medians and their ratio.
void include_vs_parse(benchmark::State& state) {
    const int styles = static_cast<int>(state.range(0));
    bench::silence_log();
    const std::string text = Vantle::remove_whitespace(bench::realistic_set(styles * 10).dump());
    const std::string prefix =
        bench::register_text("bench-realistic-" + std::to_string(styles) + "/set.json", text);
    state.SetLabel("realistic, " + std::to_string(styles) + " styles");
    for (auto _ : state) {
        std::vector<double> parses;
        std::vector<double> includes;
        for (int round = 0; round < 5; ++round) {
            const auto times = parse_then_include(text, prefix);
            parses.push_back(times.first);
            includes.push_back(times.second);
        }
        const double parse = bench::median(parses);
        const double include = bench::median(includes);
        state.SetIterationTime(parse + include);
        state.counters["parse_ms"] = parse * 1e3;
        state.counters["include_ms"] = include * 1e3;
        state.counters["include_per_parse"] = include / parse;
    }
}
BENCHMARK(include_vs_parse)->Arg(1000)->Arg(10000)->Apply(bench::repeated_ratios);

// The first include of a process, as a host loads at start-up, then the same parse
// and include again: run alone (--benchmark_filter=include_first_load), so that
// nothing before it has touched the heap.
void include_first_load(benchmark::State& state) {
    const int styles = static_cast<int>(state.range(0));
    bench::silence_log();
    const std::string text = Vantle::remove_whitespace(bench::realistic_set(styles * 10).dump());
    const std::string prefix = bench::register_text("bench-first/set.json", text);
    state.SetLabel("realistic, " + std::to_string(styles) + " styles");
    for (auto _ : state) {
        auto controller = std::make_unique<Vantle::VController>();
        const auto start = std::chrono::steady_clock::now();
        controller->include_internal(prefix);
        const double first = seconds_since(start);
        controller.reset();
        const auto again = parse_then_include(text, prefix);
        state.SetIterationTime(first);
        state.counters["first_include_ms"] = first * 1e3;
        state.counters["parse_ms"] = again.first * 1e3;
        state.counters["include_ms"] = again.second * 1e3;
        state.counters["first_per_again"] = first / again.second;
    }
}
BENCHMARK(include_first_load)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Style-set directories of one alias matched `count` times in a text of about 2 x
// `count` bytes, written once per count and removed when the process ends.
class AliasedSets {
public:
    ~AliasedSets() {
        std::error_code ignored;
        for (const auto& entry : dirs) {
            std::filesystem::remove_all(entry.second, ignored);
        }
    }

    const std::filesystem::path& dir(int count) {
        auto found = dirs.find(count);
        if (found != dirs.end()) {
            return found->second;
        }
        const auto dir = std::filesystem::temp_directory_path() /
                         ("vantle-bench-aliases-" + std::to_string(count) + "-" +
                          std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "_aliases.json") << R"({"@c": "#3a6ea5"})";
        std::string value;
        for (int i = 0; i < count; ++i) {
            value += "@c";
        }
        std::ofstream(dir / "set.json") << R"({"Aliased": {"v": ")" << value << R"("}})";
        return dirs[count] = dir;
    }

private:
    std::map<int, std::filesystem::path> dirs;
} aliased_sets;

void include_aliased(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string dir = aliased_sets.dir(count).string();
    for (auto _ : state) {
        auto controller = std::make_unique<Vantle::VController>();
        controller->include(dir);
        state.PauseTiming();
        if (controller->find_style("Aliased") == nullptr) {
            state.SkipWithError("the aliased style was not loaded");
        }
        controller.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(include_aliased)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
