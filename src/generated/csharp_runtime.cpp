// The boundary's one callback table and the three registration entry points
// through which the managed host fills it. Every module's generated code
// raises through here, so a raise or a string result before the host has
// registered (or after it registered a null) is dropped instead of calling
// address zero: the host process lives on.
#include "generated/common/csharp_runtime.h"

#include <atomic>
#include <cstddef>

#include "misc/vfexport.h"

namespace {

using ExceptionRaiser = void (*)(const char* message);
using ArgumentRaiser = void (*)(const char* message, const char* parameterName);
using StringFactory = char* (*)(const char* text);

constexpr std::size_t kExceptionKinds = 11;
constexpr std::size_t kArgumentKinds = 3;

// The host registers once before its first other call, but nothing stops a
// host thread from calling an entry point while another registers: each
// slot is one atomic word, so a reader sees the old or the new raiser.
std::atomic<ExceptionRaiser> g_exceptions[kExceptionKinds];
std::atomic<ArgumentRaiser> g_argumentExceptions[kArgumentKinds];
std::atomic<StringFactory> g_stringFactory{nullptr};

}  // namespace

void SWIG_CSharpSetPendingException(SWIG_CSharpExceptionCodes code, const char* message) {
  const auto kind = static_cast<std::size_t>(code);
  if (kind >= kExceptionKinds) return;
  const ExceptionRaiser raise = g_exceptions[kind].load(std::memory_order_acquire);
  if (raise != nullptr) raise(message);
}

void SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpExceptionArgumentCodes code, const char* message,
                                            const char* parameterName) {
  const auto kind = static_cast<std::size_t>(code);
  if (kind >= kArgumentKinds) return;
  const ArgumentRaiser raise = g_argumentExceptions[kind].load(std::memory_order_acquire);
  if (raise != nullptr) raise(message, parameterName);
}

char* SWIG_csharp_string_callback(const char* text) {
  const StringFactory factory = g_stringFactory.load(std::memory_order_acquire);
  return factory != nullptr ? factory(text) : nullptr;
}

VOXMIRA_C_API void SWIGRegisterExceptionCallbacks_libVoxmira(
    ExceptionRaiser application, ExceptionRaiser arithmetic, ExceptionRaiser divideByZero,
    ExceptionRaiser indexOutOfRange, ExceptionRaiser invalidCast, ExceptionRaiser invalidOperation,
    ExceptionRaiser io, ExceptionRaiser nullReference, ExceptionRaiser outOfMemory, ExceptionRaiser overflow,
    ExceptionRaiser system) {
  const ExceptionRaiser given[kExceptionKinds] = {application,      arithmetic, divideByZero,  indexOutOfRange,
                                                  invalidCast,      invalidOperation, io,     nullReference,
                                                  outOfMemory,      overflow,   system};
  for (std::size_t i = 0; i < kExceptionKinds; ++i) g_exceptions[i].store(given[i], std::memory_order_release);
}

VOXMIRA_C_API void SWIGRegisterExceptionArgumentCallbacks_libVoxmira(ArgumentRaiser argument,
                                                                     ArgumentRaiser argumentNull,
                                                                     ArgumentRaiser argumentOutOfRange) {
  g_argumentExceptions[SWIG_CSharpArgumentException].store(argument, std::memory_order_release);
  g_argumentExceptions[SWIG_CSharpArgumentNullException].store(argumentNull, std::memory_order_release);
  g_argumentExceptions[SWIG_CSharpArgumentOutOfRangeException].store(argumentOutOfRange, std::memory_order_release);
}

VOXMIRA_C_API void SWIGRegisterStringCallback_libVoxmira(StringFactory factory) {
  g_stringFactory.store(factory, std::memory_order_release);
}
