#include "primitives/QDScopeDispatcher.h"

#include "platform/ModuleStart.h"
#include "primitives/KJIPPILoader.h"
#include "primitives/KJIPPSLoader.h"
#include "primitives/LibCDispatcher.h"

#include <cstring>

namespace {
constinit TModuleStart GStart;

// Entries filled without a built-in: only a library can supply them, and
// without one they stay null.
template <auto* AEntry>
constexpr bool HasBuiltIn = true;
#define QD_NO_BUILTIN(N) template <> constexpr bool HasBuiltIn<&::N> = false;
// No built-in at all, by design: nothing in the libraries calls it.
QD_NO_BUILTIN(ippsSVD_64f_D2L)
#undef QD_NO_BUILTIN

// The image entries, and the matrix routine that lives beside them.
void* LookupOne(const char* AName) noexcept
{
  if (std::strncmp(AName, "ippi", 4) == 0 || std::strcmp(AName, "ippsSVD_64f_D2L") == 0)
    return LookupImageProc(AName);
  return LookupSignalProc(AName);
}

// Entries that share a plan or a state: a plan made by one implementation
// means nothing to the other's transform or filter, so a family is taken from
// the library only when the library has every member (releases that dropped
// the InitAlloc functions keep the transforms), and from the built-ins
// otherwise. The complex and the real FFT share nothing with each other.
constexpr const char* const Families[][4] = {
    {"ippsFFTInitAlloc_C_64fc", "ippsFFTFree_C_64fc", "ippsFFTFwd_CToC_64fc", "ippsFFTInv_CToC_64fc"},
    {"ippsFFTInitAlloc_R_64f", "ippsFFTFree_R_64f", "ippsFFTFwd_RToCCS_64f", "ippsFFTInv_CCSToR_64f"},
    {"ippsFIRInitAlloc_64f", "ippsFIRFree_64f", "ippsFIR_64f", nullptr},
};

// The library's function for AName, or null when the library lacks it or a
// member of its family.
void* Lookup(const char* AName) noexcept
{
  for (const auto& Family : Families) {
    bool Member = false, Whole = true;
    for (const char* Name : Family) {
      if (!Name)
        break;
      Member = Member || std::strcmp(Name, AName) == 0;
      Whole = Whole && LookupOne(Name);
    }
    if (Member && !Whole)
      return nullptr;
  }
  return LookupOne(AName);
}
} // namespace

#define QD_DEFINE(N) constinit T##N N = QD_TRAMPOLINE(N, QDScopeDispatcherStart);
QD_SCOPE_ENTRIES(QD_DEFINE)
#undef QD_DEFINE

void QDScopeDispatcherStart()
{
  KJIPPSLoaderStart();
  KJIPPILoaderStart();
  GStart.Start([] {
    // The discarded branch names no built-in, so a missing one is no link error.
#define QD_FILL(N)                                                                       \
  if constexpr (HasBuiltIn<&::N>)                                                        \
    FillEntry(::N, Lookup(#N), LibC::Best(&LibC::N));                                    \
  else                                                                                   \
    FillEntry(::N, Lookup(#N), nullptr);
    QD_SCOPE_ENTRIES(QD_FILL)
#undef QD_FILL
  });
}

void QDScopeDispatcherStop()
{
  GStart.Stop([] {
#define QD_RESET(N) ::N = QD_TRAMPOLINE(::N, QDScopeDispatcherStart);
    QD_SCOPE_ENTRIES(QD_RESET)
#undef QD_RESET
  });
  KJIPPILoaderStop();
  KJIPPSLoaderStop();
}
