// What the style tree costs in memory, counted rather than timed: live heap bytes
// and blocks per attribute once a set is loaded and resolved, and the peak while a
// set is included, each beside the JSON library's own tree of the same text. The
// counts come from this executable's operator new and delete, which count only
// while a benchmark asks them to, so they do not move with the machine's load.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

#include <Vantle/vantle>

#include "bench_allocations.h"
#include "bench_shapes.h"

namespace bench {

Allocations& allocations() {
    static Allocations counts;
    return counts;
}

}  // namespace bench

namespace {

// What a block takes from the allocator: its usable size and the chunk header.
long long chunk_bytes(void* block) {
    return static_cast<long long>(malloc_usable_size(block) + sizeof(std::size_t));
}

void* counted_new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    bench::Allocations& counts = bench::allocations();
    if (counts.counting) {
        ++counts.blocks;
        ++counts.allocated;
        counts.bytes += chunk_bytes(block);
        counts.peak_bytes = std::max(counts.peak_bytes, counts.bytes);
    }
    return block;
}

void counted_delete(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    bench::Allocations& counts = bench::allocations();
    if (counts.counting) {
        --counts.blocks;
        counts.bytes -= chunk_bytes(block);
    }
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
    return counted_new(size);
}
void* operator new[](std::size_t size) {
    return counted_new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_new(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* block) noexcept {
    counted_delete(block);
}
void operator delete[](void* block) noexcept {
    counted_delete(block);
}
void operator delete(void* block, std::size_t) noexcept {
    counted_delete(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    counted_delete(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    counted_delete(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    counted_delete(block);
}

namespace {

using bench::Counting;
using Vantle::VController;
using Vantle::VTheme;

// The live bytes and blocks of the JSON library's tree of the text.
Counting::Result parsed_size(const std::string& text) {
    Counting counting;
    auto parsed = std::make_unique<nlohmann::json>(nlohmann::json::parse(text));
    const Counting::Result result = counting.now();
    benchmark::DoNotOptimize(parsed.get());
    return result;
}

// The resident size of the process in bytes, from the kernel's count of pages, after
// the allocator gave back what it can.
long long resident_bytes() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    long long resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

void report(benchmark::State& state, const char* what, const Counting::Result& result,
            double items) {
    state.counters[std::string(what) + "_bytes"] = static_cast<double>(result.bytes) / items;
    state.counters[std::string(what) + "_blocks"] = static_cast<double>(result.blocks) / items;
    state.counters[std::string(what) + "_peak"] = static_cast<double>(result.peak_bytes) / items;
}

// A set loaded into the controller's root and resolved against a theme, as a host
// starts: what stays on the heap, per attribute.
void memory_resolved_set(benchmark::State& state, const nlohmann::json& set, int attributes) {
    bench::silence_log();
    const std::string text = Vantle::remove_whitespace(set.dump());
    const std::string prefix =
        bench::register_text("bench-memory-" + std::to_string(state.range(0)) + "-" +
                                 std::to_string(state.range(1)) + "/set.json",
                             text);
    VController& controller = VController::instance();
    VTheme theme("Dark", "P");
    const Counting::Result json = parsed_size(text);
    for (auto _ : state) {
        const long long resident_before = resident_bytes();
        Counting counting;
        controller.include_internal(prefix);
        controller.set_active_theme(&theme);
        const Counting::Result tree = counting.now();
        state.PauseTiming();
        const long long resident_loaded = resident_bytes();
        report(state, "tree", tree, attributes);
        report(state, "json", json, attributes);
        state.counters["tree_per_json"] =
            static_cast<double>(tree.bytes) / static_cast<double>(json.bytes);
        state.counters["peak_per_json"] =
            static_cast<double>(tree.peak_bytes) / static_cast<double>(json.bytes);
        state.counters["resident_bytes"] =
            static_cast<double>(resident_loaded - resident_before) / attributes;
        controller.set_active_theme(nullptr);
        controller.root_style()->VObject::children().clear();
        // What the destroyed tree leaves resident, in MiB.
        state.counters["left_MiB"] =
            static_cast<double>(resident_bytes() - resident_before) / (1 << 20);
        state.ResumeTiming();
    }
}

// Argument 0: the shape (0 styles of ten, 1 realistic); argument 1: attributes.
void memory_per_attribute(benchmark::State& state) {
    const int attributes = static_cast<int>(state.range(1));
    const nlohmann::json set =
        state.range(0) == 0 ? bench::styles_of_ten(attributes) : bench::realistic_set(attributes);
    state.SetLabel(state.range(0) == 0 ? "styles of ten" : "realistic");
    memory_resolved_set(state, set, attributes);
}
BENCHMARK(memory_per_attribute)
    ->ArgsProduct({{0, 1}, {1000, 100000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The realistic set of 100,000 styles: the peak while it is included (its parse
// included) against the parsed JSON alone, per style.
void memory_realistic_load(benchmark::State& state) {
    const int styles = static_cast<int>(state.range(0));
    state.SetLabel("realistic, per style");
    bench::silence_log();
    const std::string text = Vantle::remove_whitespace(bench::realistic_set(styles * 10).dump());
    const std::string prefix =
        bench::register_text("bench-load-" + std::to_string(styles) + "/set.json", text);
    const Counting::Result json = parsed_size(text);
    for (auto _ : state) {
        const long long resident_before = resident_bytes();
        auto controller = std::make_unique<VController>();
        Counting counting;
        controller->include_internal(prefix);
        const Counting::Result load = counting.now();
        state.PauseTiming();
        report(state, "load", load, styles);
        report(state, "json", json, styles);
        state.counters["load_peak_per_json"] =
            static_cast<double>(load.peak_bytes) / static_cast<double>(json.bytes);
        const auto resident_load = static_cast<double>(resident_bytes() - resident_before);
        state.counters["resident_per_live"] = resident_load / static_cast<double>(load.bytes);
        state.counters["resident_per_json"] = resident_load / static_cast<double>(json.bytes);
        controller.reset();
        state.counters["left_MiB"] =
            static_cast<double>(resident_bytes() - resident_before) / (1 << 20);
        state.ResumeTiming();
    }
}
BENCHMARK(memory_realistic_load)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
