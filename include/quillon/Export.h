#pragma once

// What libquillon exports: its public classes and functions, and nothing else (it is built with hidden
// symbols).
#define QUILLON_API __attribute__((visibility("default")))
