#pragma once

// Check lines and debug lines of the service.
//
// A check line is written whenever a guarded condition is false, under the tag "iferr", with the literal
// text of the condition, the module's path and the line. Each .cpp that uses them defines
//     static constexpr const char* kCheckModule = "helper/netmanager";
// before the first use.
//
//   IF_NOT(cond);           the function returns when cond is false
//   IF_NOT(cond, value);    ... returning value
//   IF_OK(cond) { step; }   the step is skipped when cond is false
//
// Debug lines (tag "helper_debug") are written only while g_bDebug is set.

#include "ServiceSwitches.h"
#include "general.h"

#define ZQ_CHECK_LINE(kind, text) general::outputstring("iferr", kind "(%s) in %s, %d", text, kCheckModule, __LINE__)

#define IF_NOT(cond, ...)                                                                                              \
    if (!(cond)) {                                                                                                     \
        ZQ_CHECK_LINE("IF_NOT", #cond);                                                                                \
        return __VA_ARGS__;                                                                                            \
    }

#define IF_OK(cond)                                                                                                    \
    if (!(cond)) {                                                                                                     \
        ZQ_CHECK_LINE("IF_OK", #cond);                                                                                 \
    } else

#define HELPER_DEBUG(...)                                                                                              \
    do {                                                                                                               \
        if (g_bDebug.load(std::memory_order_relaxed)) {                                                                \
            general::outputstring("helper_debug", __VA_ARGS__);                                                        \
        }                                                                                                              \
    } while (0)
