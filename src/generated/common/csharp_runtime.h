#pragma once
// What the generated entry points call of the boundary's own runtime: the
// raisers of pending host exceptions and the host's string factory. SWIG's
// copies of these are switched off (every module would hold its own table,
// and its raisers call through pointers that may still be null); the one
// table lives in csharp_runtime.cpp, and every call is safe before the host
// has registered anything.

#include <string_view>

enum SWIG_CSharpExceptionCodes {
  SWIG_CSharpApplicationException,
  SWIG_CSharpArithmeticException,
  SWIG_CSharpDivideByZeroException,
  SWIG_CSharpIndexOutOfRangeException,
  SWIG_CSharpInvalidCastException,
  SWIG_CSharpInvalidOperationException,
  SWIG_CSharpIOException,
  SWIG_CSharpNullReferenceException,
  SWIG_CSharpOutOfMemoryException,
  SWIG_CSharpOverflowException,
  SWIG_CSharpSystemException
};

enum SWIG_CSharpExceptionArgumentCodes {
  SWIG_CSharpArgumentException,
  SWIG_CSharpArgumentNullException,
  SWIG_CSharpArgumentOutOfRangeException
};

// Records a pending host exception of one of the eleven general kinds; does
// nothing while the host has registered none for that kind.
void SWIG_CSharpSetPendingException(SWIG_CSharpExceptionCodes code, const char* message);

// Records a pending argument exception (message and parameter name, either
// may be null); does nothing while none is registered.
void SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpExceptionArgumentCodes code, const char* message,
                                            const char* parameterName);

// The host's string for a NUL-terminated text; null before the host has
// registered its factory.
char* SWIG_csharp_string_callback(const char* text);

// Whether an entry point, by its wrapped name, accepts a null object:
// destruction and field setters do nothing on null. Decided when compiled.
constexpr bool VoxmiraSelfMayBeNull(std::string_view name) {
  return name.starts_with("delete_") || name.ends_with("_set");
}
