/* What every C# module of the engine shares: the one runtime of
 * csharp_runtime.cpp in place of SWIG's per-module copies, and the few
 * places where SWIG 4.1's own C# typemaps differ from what the host's
 * existing proxies were built against (names, widths, messages). Each pin
 * has a row in tests/generated/csharp_exports.tsv or in the host tests. */

%insert("runtime") %{
#include "generated/common/csharp_runtime.h"
%}

%include <std_string.i>

/* A null reference argument is reported with the type as declared and the
 * words "type is null" (SWIG says "Vec3 const & is null"). */
%typemap(in, canthrow=1) SWIGTYPE & %{ $1 = ($1_ltype)$input;
  if (!$1) {
    SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "$1_type type is null", 0);
    return $null;
  } %}
%typemap(in, canthrow=1) SWIGTYPE && %{ $1 = ($1_ltype)$input;
  if (!$1) {
    SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "$1_type type is null", 0);
    return $null;
  } %}

/* The host's integers: size_t crosses as 32 bits (the low 32 bits of a
 * result), long and unsigned long as 32 bits, as on the host's platform. */
%define VOXMIRA_NARROW_INTEGER(CTYPE, WIRE, CSTYPE)
%typemap(ctype) CTYPE, const CTYPE & "WIRE"
%typemap(imtype) CTYPE, const CTYPE & "CSTYPE"
%typemap(cstype) CTYPE, const CTYPE & "CSTYPE"
%typemap(csin) CTYPE, const CTYPE & "$csinput"
%typemap(csout, excode=SWIGEXCODE) CTYPE, const CTYPE & { CSTYPE ret = $imcall;$excode return ret; }
%typemap(in) CTYPE %{ $1 = ($1_ltype)$input; %}
%typemap(in) const CTYPE & ($*1_ltype temp) %{ temp = ($*1_ltype)$input; $1 = &temp; %}
%typemap(out) CTYPE %{ $result = (WIRE)$1; %}
%typemap(out) const CTYPE & %{ $result = (WIRE)*$1; %}
%typemap(directorin) CTYPE, const CTYPE & "$input = (WIRE)$1;"
%typemap(directorout) CTYPE %{ $result = ($1_ltype)$input; %}
%typemap(csdirectorin) CTYPE, const CTYPE & "$iminput"
%typemap(csdirectorout) CTYPE, const CTYPE & "$cscall"
%enddef
VOXMIRA_NARROW_INTEGER(size_t, unsigned int, uint)
VOXMIRA_NARROW_INTEGER(long, int, int)
VOXMIRA_NARROW_INTEGER(unsigned long, unsigned int, uint)

/* An argument list crosses as the address of the host's va_list; null is a
 * by-value argument that is not there. */
%typemap(ctype) va_list "void *"
%typemap(imtype) va_list "global::System.IntPtr"
%typemap(cstype) va_list "global::System.IntPtr"
%typemap(csin) va_list "$csinput"
%typemap(in, canthrow=1) va_list %{ if (!$input) {
    SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "Attempt to dereference null va_list", 0);
    return $null;
  }
  va_copy($1, *(va_list *)$input); %}
%typemap(freearg) va_list %{ va_end($1); %}

/* A text handed to a host delegate is the host's string, made by its
 * factory like every text result. */
%typemap(directorin) const std::string & %{ $input = SWIG_csharp_string_callback($1.c_str()); %}

/* No C++ exception crosses into the host: whatever an engine operation
 * throws becomes the host's application exception with its text, and the
 * entry point returns its neutral value. */
%exception {
  try {
    $action
  } catch (const std::exception& error) {
    SWIG_CSharpSetPendingException(SWIG_CSharpApplicationException, error.what());
    return $null;
  } catch (...) {
    SWIG_CSharpSetPendingException(SWIG_CSharpApplicationException, "unknown C++ exception");
    return $null;
  }
}

/* The object of an instance entry point: a null handle is reported instead
 * of being followed. Destruction of null and field setters on null do
 * nothing, as the host's proxies expect (SWIG's own forms). */
%typemap(in, canthrow=1) SWIGTYPE *self %{ $1 = ($1_ltype)$input;
  if (!$1 && !VoxmiraSelfMayBeNull("$symname")) {
    SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "Attempt to dereference null $*1_type", 0);
    return $null;
  } %}
