#pragma once

// QJ_WIDE_VECTOR_CLONES before a function compiles it twice on x86-64, for the baseline
// processor and with 256-bit vectors, and the loader picks the one the processor runs. Use it
// only where both give the same numbers (integer work, or float operations in one fixed order
// without fused multiply-adds).
#if defined(__x86_64__) && defined(__GNUC__)
#define QJ_WIDE_VECTOR_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define QJ_WIDE_VECTOR_CLONES
#endif
