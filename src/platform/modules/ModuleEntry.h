#pragma once

// What a module of the program hands out: one table of functions that make its backends,
// returned by its only exported function. The program and its modules are built together; a
// module from another build answers null rather than a table laid out differently.
namespace blumo::modules {

inline constexpr int abi = 1;

} // namespace blumo::modules

// Defines the module's exported function, which returns `table` to a program of the same layout.
#define BLUMO_MODULE_ENTRY(table)                                                                                      \
    extern "C" __attribute__((visibility("default"))) const void* blumo_module_entry(int abi)                          \
    {                                                                                                                  \
        return abi == blumo::modules::abi ? static_cast<const void*>(&(table)) : nullptr;                              \
    }
