// The pool that the objects of the style tree and their records are made from.
// Each thread carves blocks out of large chunks in the order they are asked for,
// so an object's records lie next to each other and next to those of the objects
// made before and after it (a style set is walked in the order it was read), with
// no header per block; freed blocks are kept by size for the next ones. Chunks
// are never given back.
#pragma once

#include <cstddef>
#include <string>

#include "vinternal.h"

namespace Vantle {

class VANTLE_HIDDEN RecordPool {
public:
    // Larger blocks come from the system's allocator.
    static constexpr std::size_t largest = 256;

    static void* allocate(std::size_t size);
    static void release(void* block, std::size_t size) noexcept;
};

// Gives a record type the pool's operator new and delete.
struct Pooled {
    static void* operator new(std::size_t size) { return RecordPool::allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept {
        RecordPool::release(block, size);
    }
};

// Gives a container of the library's records (a path's text) the pool too.
template <class T>
struct PoolAllocator {
    using value_type = T;

    PoolAllocator() = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) {}  // NOLINT(google-explicit-constructor)

    T* allocate(std::size_t count) {
        return static_cast<T*>(RecordPool::allocate(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept {
        RecordPool::release(block, count * sizeof(T));
    }

    template <class U>
    bool operator==(const PoolAllocator<U>&) const {
        return true;
    }
    template <class U>
    bool operator!=(const PoolAllocator<U>&) const {
        return false;
    }
};

using PooledString = std::basic_string<char, std::char_traits<char>, PoolAllocator<char>>;

}  // namespace Vantle
