// SPDX-License-Identifier: Apache-2.0
// Hot loops compiled twice on x86-64, for AVX2 (8 floats or 4 doubles per
// register) and for the baseline, with the version picked once at load time.
// The arithmetic is the same, without fused multiply-adds, so both versions
// give the same bits. Other targets (aarch64 NEON, SSE2) and C libraries
// without load-time function selection (musl, macOS, Windows) vectorise the
// one portable version.
//
// ORVANE_VECTOR_CLONES marks a kernel to compile twice; ORVANE_KERNEL_PART
// marks a helper to inline into every kernel that calls it, so that a kernel
// pays for the selection once rather than once per inner loop. A kernel
// takes plain pointers, allocates nothing and calls no standard-library
// function: clang does not emit the library's inline functions that only a
// multiversioned function calls, and the module then fails to load.
//
// Sanitizer builds keep the portable version only: the load-time selector
// would run instrumented before the sanitizer's runtime is set up. Defining
// ORVANE_NO_VECTOR_CLONES does the same, for the check that both versions
// give the same bits (tests/cpp/vector_outputs.cpp).
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define ORVANE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_SANITIZED 1
#endif
#if defined(__x86_64__) && defined(__GNUC__) && defined(__GLIBC__) && \
    !defined(ORVANE_SANITIZED) && !defined(ORVANE_NO_VECTOR_CLONES)
#define ORVANE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORVANE_VECTOR_CLONES
#endif
#if defined(__GNUC__)
#define ORVANE_KERNEL_PART inline __attribute__((always_inline))
#else
#define ORVANE_KERNEL_PART inline
#endif
