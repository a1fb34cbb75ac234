#pragma once
// The one export macro of the engine. The library is built with hidden
// visibility; only the classes and C entry points that hosts call carry it.
#if defined(_WIN32)
#define VOXMIRA_API __declspec(dllexport)
#else
#define VOXMIRA_API __attribute__((visibility("default")))
#endif

// C entry points of the host bindings: no name mangling, always exported.
#define VOXMIRA_C_API extern "C" VOXMIRA_API
