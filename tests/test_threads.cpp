// Objects used from one thread at a time, but not always from the same thread: a
// host may load on a worker and destroy on its own thread, or run every load on a
// thread of its own. Memory freed on any thread is available again, a thread that
// ends leaves nothing behind, a destroyed tree gives its memory back, and a
// destruction on another thread is seen by the operation that waits for it.
#include <Vantle/vcontroller>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <nlohmann/json.hpp>

#include <Vantle/vattribute>
#include <Vantle/vstyle>
#include <Vantle/vtheme>

#include "support_resources.h"

#if defined(__SANITIZE_ADDRESS__)
#define VANTLE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTLE_TEST_ASAN 1
#endif
#endif

// On ELF systems the library's allocations go through this executable's operator
// new and delete, which count the bytes in use; a DLL keeps its own.
#if defined(__GLIBC__)
#define VANTLE_TEST_COUNTS_HEAP 1

namespace {

std::atomic<long long> heap_bytes{0};

void* counted_new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    heap_bytes += static_cast<long long>(malloc_usable_size(block));
    return block;
}

void* counted_new(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    void* block = std::aligned_alloc(align, (size + align - 1) / align * align);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    heap_bytes += static_cast<long long>(malloc_usable_size(block));
    return block;
}

void counted_delete(void* block) noexcept {
    if (block != nullptr) {
        heap_bytes -= static_cast<long long>(malloc_usable_size(block));
        std::free(block);
    }
}

}  // namespace

void* operator new(std::size_t size) {
    return counted_new(size);
}
void* operator new[](std::size_t size) {
    return counted_new(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return counted_new(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return counted_new(size, alignment);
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
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return counted_new(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return counted_new(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    counted_delete(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    counted_delete(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    counted_delete(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    counted_delete(block);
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
void operator delete(void* block, std::align_val_t) noexcept {
    counted_delete(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    counted_delete(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    counted_delete(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    counted_delete(block);
}
#endif

namespace {

using Vantle::create_child;
using Vantle::VAttribute;
using Vantle::VController;
using Vantle::VStyle;
using Vantle::VTheme;

// A style of ten attributes, made and destroyed where it is called.
void make_and_destroy_a_style() {
    VStyle style("S");
    for (int i = 0; i < 10; ++i) {
        create_child<VAttribute>(&style, "a" + std::to_string(i), "#ffffff");
    }
}

// Runs functions on a thread of its own, one at a time, each to its end before
// run() returns: the host's worker, used strictly in turn with the caller.
class Worker {
public:
    Worker() : thread([this] { serve(); }) {}
    ~Worker() {
        run(nullptr);
        thread.join();
    }

    void run(std::function<void()> job) {
        std::unique_lock<std::mutex> lock(mutex);
        pending = std::move(job);
        has_job = true;
        changed.notify_all();
        changed.wait(lock, [this] { return !has_job; });
    }

private:
    void serve() {
        while (true) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return has_job; });
            const bool stop = !pending;
            if (pending) {
                pending();
            }
            pending = nullptr;
            has_job = false;
            changed.notify_all();
            if (stop) {
                return;
            }
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> pending;
    bool has_job = false;
    std::thread thread;
};

// `styles` styles with a few attributes each, as the JSON object of a style set.
nlohmann::json style_set(int styles) {
    nlohmann::json definition = nlohmann::json::object();
    for (int i = 0; i < styles; ++i) {
        definition["Widget" + std::to_string(i)] = {
            {"background", {{"->", "#202020"}, {":hover", "#303030"}}},
            {"foreground", "L:Theme/Primary"},
            {"radius", i % 8},
            {"font", "Sans Serif Condensed"},
        };
    }
    return definition;
}

// A theme of such styles, as the JSON text load_theme takes.
std::string theme_text(int styles) {
    return nlohmann::json{{"Dark", style_set(styles)}}.dump();
}

// Every destroyed object logs a line: a sink that keeps nothing, so that the lines
// of large trees are not counted as the library's memory.
class Threads : public ::testing::Test {
protected:
    Threads() {
        Vantle::set_log_function([](const std::string&) {});
    }
    ~Threads() override { Vantle::set_log_function(nullptr); }
};

// What the heap holds more than when the test began, in bytes: memory that no
// later allocation of the host can use. Where the library's allocations are not
// this executable's to count, the workloads still run, across threads, and the
// tests skip their counts.
#if defined(VANTLE_TEST_COUNTS_HEAP)
constexpr bool heap_counted = true;
long long heap_in_use() {
    return heap_bytes;
}
#else
constexpr bool heap_counted = false;
long long heap_in_use() {
    return 0;
}
#endif

class HeapGrowth {
public:
    long long now() const { return heap_in_use() - start; }

private:
    long long start = heap_in_use();
};

constexpr long long heap_margin = 64 << 10;

// Expects the heap to hold less than `margin` more than when `growth` began.
void expect_kept_within(const HeapGrowth& growth, long long margin = heap_margin) {
    if (heap_counted) {
        EXPECT_LT(growth.now(), margin);
    }
}

constexpr const char* heap_not_counted =
    "the library's heap is not this executable's to count here";

TEST_F(Threads, ThreadsThatEndLeaveNoMemoryBehind) {
    make_and_destroy_a_style();  // whatever the first use of the library sets up
    const HeapGrowth growth;
    for (int i = 0; i < 200; ++i) {
        std::thread(make_and_destroy_a_style).join();
    }
    expect_kept_within(growth);
    if (!heap_counted) {
        GTEST_SKIP() << heap_not_counted;
    }
}

TEST_F(Threads, MemoryFreedOnAnotherThreadIsUsedAgain) {
    VController controller;
    const std::string text = theme_text(20);
    Worker worker;
    std::unique_ptr<VTheme> theme;
    const auto load = [&] { theme = controller.load_theme(text); };
    worker.run(load);
    theme.reset();
    const HeapGrowth growth;
    // Loaded on the worker, destroyed here, strictly in turn.
    for (int i = 0; i < 2000; ++i) {
        worker.run(load);
        ASSERT_NE(theme, nullptr);
        theme.reset();
    }
    expect_kept_within(growth);
    // And the other way round.
    for (int i = 0; i < 2000; ++i) {
        theme = controller.load_theme(text);
        worker.run([&] { theme.reset(); });
    }
    expect_kept_within(growth);
    if (!heap_counted) {
        GTEST_SKIP() << heap_not_counted;
    }
}

TEST_F(Threads, ADestroyedTreeGivesItsMemoryBack) {
    vantle_test::register_resources({{"threads/large.json", style_set(20000).dump()}});
    const HeapGrowth growth;
    {
        VController controller;
        controller.include_internal("threads/");
        ASSERT_EQ(controller.root_style()->child_count(), 20000u);
        EXPECT_TRUE(!heap_counted || growth.now() > (10 << 20));
    }
    expect_kept_within(growth);
    if (!heap_counted) {
        GTEST_SKIP() << heap_not_counted;
    }
}

#if defined(__GLIBC__) && !defined(VANTLE_TEST_ASAN)
#define VANTLE_TEST_RESIDENT 1

// The resident size, in bytes, from the kernel's count of resident pages.
long long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    long long resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}
#endif

TEST_F(Threads, ADestroyedTreeLeavesTheResidentSizeWhereItWas) {
#if !defined(VANTLE_TEST_RESIDENT)
    GTEST_SKIP() << "needs glibc's malloc_trim and the system allocator (not the sanitizer's)";
#else
    vantle_test::register_resources({{"resident/large.json", style_set(50000).dump()}});
    malloc_trim(0);
    const long long before = resident_bytes();
    {
        VController controller;
        controller.include_internal("resident/");
        ASSERT_EQ(controller.root_style()->child_count(), 50000u);
        EXPECT_GT(resident_bytes() - before, 50 << 20);
    }
    malloc_trim(0);
    EXPECT_LT(resident_bytes() - before, 8 << 20);
#endif
}

// A slot that waits for another thread to destroy an object the walk listed: the
// walk must not touch it afterwards.
TEST_F(Threads, ADestructionOnAnotherThreadIsSeenByTheWalkWaitingForIt) {
    VStyle own("own");
    VStyle over("over");
    auto* a = create_child<VAttribute>(&own, "a", "#000000");
    auto* b = create_child<VAttribute>(&own, "b", "#000000");
    create_child<VAttribute>(&over, "a", "#111111");
    auto* over_b = create_child<VAttribute>(&over, "b", "#222222");
    a->on_change([&, done = false]() mutable {
        if (!done) {
            done = true;
            std::thread([&] { own.remove_child(b); }).join();
        }
    });
    own.apply_style(&over);
    ASSERT_EQ(own.find_attribute("b"), nullptr);
    // A relay left behind by the destroyed attribute would run here.
    over_b->set_value("#333333");
    EXPECT_EQ(a->style_attribute(), over.find_attribute("a"));
    EXPECT_EQ(own.style(), &over);
}

}  // namespace
