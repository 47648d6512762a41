#ifndef KYBLF_GLOBAL_H
#define KYBLF_GLOBAL_H

// Export macro of the BLF library. The library is plain C++ (no Qt), so the
// visibility attributes are spelled out here.
#if defined(_WIN32)
#  if defined(KYBLF_LIBRARY)
#    define KYBLF_EXPORT __declspec(dllexport)
#  else
#    define KYBLF_EXPORT __declspec(dllimport)
#  endif
#else
#  define KYBLF_EXPORT __attribute__((visibility("default")))
#endif

#endif // KYBLF_GLOBAL_H
