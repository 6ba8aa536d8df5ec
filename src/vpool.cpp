// The pool that the objects of the style tree and their records are made from.
#include "vpool.h"

#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VANTLE_POOL_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTLE_POOL_POISONS 1
#endif
#endif

#if defined(VANTLE_POOL_POISONS)
#include <sanitizer/asan_interface.h>
#endif

namespace Vantle {

namespace {

constexpr std::size_t granule = 16;
constexpr std::size_t classes = RecordPool::largest / granule;
constexpr std::size_t chunk_bytes = std::size_t(64) << 10;

// One thread's pool: the chunk being carved, the blocks given back by size, and
// the chunks made so far (each begins with a pointer to the one before), which
// are never freed. Trivially destructible, as objects may still be destroyed
// after a thread's own destructors ran (the controller at exit).
struct ThreadPool {
    char* next;
    char* end;
    void* free_blocks[classes + 1];
    void* chunks;
};

thread_local ThreadPool pool{};

struct FreeBlock {
    FreeBlock* next;
};

// A freed block is poisoned for the address sanitizer, so that a use after free
// of a pooled object is found as with the system allocator.
void poison(void* block, std::size_t bytes) {
#if defined(VANTLE_POOL_POISONS)
    ASAN_POISON_MEMORY_REGION(block, bytes);
#else
    (void)block;
    (void)bytes;
#endif
}

void unpoison(void* block, std::size_t bytes) {
#if defined(VANTLE_POOL_POISONS)
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#else
    (void)block;
    (void)bytes;
#endif
}

void new_chunk() {
    char* chunk = static_cast<char*>(::operator new(chunk_bytes));
    *reinterpret_cast<void**>(chunk) = pool.chunks;
    pool.chunks = chunk;
    pool.next = chunk + granule;
    pool.end = chunk + chunk_bytes;
    poison(pool.next, static_cast<std::size_t>(pool.end - pool.next));
}

}  // namespace

void* RecordPool::allocate(std::size_t size) {
    if (size > largest) {
        return ::operator new(size);
    }
    const std::size_t units = (size + granule - 1) / granule;
    const std::size_t bytes = units * granule;
    if (void* block = pool.free_blocks[units]) {
        unpoison(block, bytes);
        pool.free_blocks[units] = static_cast<FreeBlock*>(block)->next;
        return block;
    }
    if (pool.next == nullptr || static_cast<std::size_t>(pool.end - pool.next) < bytes) {
        new_chunk();
    }
    void* block = pool.next;
    pool.next += bytes;
    unpoison(block, bytes);
    return block;
}

void RecordPool::release(void* block, std::size_t size) noexcept {
    if (block == nullptr) {
        return;
    }
    if (size > largest) {
        ::operator delete(block);
        return;
    }
    const std::size_t units = (size + granule - 1) / granule;
    static_cast<FreeBlock*>(block)->next = static_cast<FreeBlock*>(pool.free_blocks[units]);
    pool.free_blocks[units] = block;
    poison(block, units * granule);
}

}  // namespace Vantle
