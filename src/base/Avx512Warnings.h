#pragma once

// Around code that uses AVX-512 intrinsics. GCC 12's headers fill masked-off lanes from an
// undefined value that it then reports as uninitialized, and it notes that 512-bit vectors
// change the calling convention of functions built without AVX-512 (ours are all built with
// it, or inlined).
#if defined(__clang__)
#define SONVERA_AVX512_WARNINGS_OFF \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")
#else
#define SONVERA_AVX512_WARNINGS_OFF                                                    \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuninitialized\"") \
      _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")                      \
          _Pragma("GCC diagnostic ignored \"-Wpsabi\"")
#endif
#define SONVERA_AVX512_WARNINGS_ON _Pragma("GCC diagnostic pop")
