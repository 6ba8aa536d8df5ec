// Counts of this executable's heap allocations, kept by its own operator new and
// delete (bench_memory.cpp) while a Counting lives.
#pragma once

namespace bench {

struct Allocations {
    bool counting = false;
    long long blocks = 0;     // live blocks made since counting began
    long long allocated = 0;  // blocks made since counting began, freed or not
    long long bytes = 0;      // live bytes since counting began, chunk headers included
    long long peak_bytes = 0;
};

Allocations& allocations();

// Counts from its construction on; frees of blocks made before count against it,
// which the benchmarks avoid by freeing nothing older while they count.
class Counting {
public:
    struct Result {
        long long blocks;
        long long allocated;
        long long bytes;
        long long peak_bytes;
    };

    Counting() : saved(allocations()) {
        allocations() = Allocations();
        allocations().counting = true;
    }
    ~Counting() { allocations() = saved; }
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;

    Result now() const {
        const Allocations& counts = allocations();
        return {counts.blocks, counts.allocated, counts.bytes, counts.peak_bytes};
    }

private:
    Allocations saved;
};

}  // namespace bench
