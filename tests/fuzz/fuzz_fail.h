// What a fuzz target does when an input breaks one of the rules it checks:
// it names the target and the rule on stderr and aborts, which makes
// libFuzzer keep the input.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void fail(const char* target, const char* what) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}
