// Counts every operator new of the test binary, so that tests can show a warmed-up frame loop never
// touches the heap. The sanitizer build brings its own allocator; there the counter is absent and
// QX_COUNTS_ALLOCATIONS is 0.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QX_COUNTS_ALLOCATIONS 0
#else
#define QX_COUNTS_ALLOCATIONS 1
#endif

// Allocations made so far by the whole process.
long AllocationCount();
