// Symbol export for the pellarinraw shared library. The library is built with hidden default
// visibility; exactly the public handle classes and records carry PLRAW_API.
#ifndef PELLARINRAW_EXPORT_H
#define PELLARINRAW_EXPORT_H

#if defined(_WIN32)
#if defined(PLRAW_BUILDING_LIBRARY)
#define PLRAW_API __declspec(dllexport)
#elif defined(PLRAW_STATIC)
// Linked with the library's objects (its static twin), not with the DLL.
#define PLRAW_API
#else
#define PLRAW_API __declspec(dllimport)
#endif
#else
#define PLRAW_API __attribute__((visibility("default")))
#endif

#endif
