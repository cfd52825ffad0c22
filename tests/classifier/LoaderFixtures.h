// Shared by the loader tests: a uniform view of the five bridge entries and
// where the loaded bridge lives.
#pragma once

#include "NaiveBayesFixtures.h"
#include "classifier/YHOpenCV.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace LoaderFixtures {

struct TEntryView
{
  std::string Name;
  std::function<bool()> IsBound;
  std::function<void*()> Target;
  std::function<void()> Call; // arguments the bridge refuses harmlessly
};

template <class E>
TEntryView View(E& AEntry, std::function<void()> ACall)
{
  return {AEntry.Name(), [&AEntry] { return AEntry.IsBound(); },
          [&AEntry] { return reinterpret_cast<void*>(AEntry.Get()); }, std::move(ACall)};
}

inline std::vector<TEntryView> Entries()
{
  using namespace YHOpenCV;
  return {View(cvCreateMat, [] { JXMat* M = cvCreateMat(-1, -1, CV_64FC1); (void)M; }),
          View(cvReleaseMat, [] { JXMat* M = nullptr; cvReleaseMat(&M); }),
          View(cvSVD, [] { cvSVD(nullptr, nullptr, nullptr, nullptr, CV_SVD_U_T); }),
          View(cvSetMatItem, [] { cvSetMatItem(nullptr, 0, 0, 1.0); }),
          View(cvGetMatItem, [] { cvGetMatItem(nullptr, 0, 0); })};
}

inline std::string DirectoryOf(const std::string& APath)
{
  const std::size_t Slash = APath.rfind('/');
  return Slash == std::string::npos ? std::string(".") : APath.substr(0, Slash);
}

inline std::string ProgramDirectory()
{
  char Buf[4096];
  const ssize_t N = readlink("/proc/self/exe", Buf, sizeof Buf - 1);
  return N > 0 ? DirectoryOf(std::string(Buf, static_cast<std::size_t>(N))) : std::string();
}

/// Where the process has the bridge from, or "" when it is not loaded.
inline std::string LoadedBridgePath()
{
  void* Handle = dlopen(YHOpenCV::SLibraryName, RTLD_NOW | RTLD_NOLOAD);
  if (!Handle)
    return {};
  link_map* Map = nullptr;
  std::string Path;
  if (dlinfo(Handle, RTLD_DI_LINKMAP, &Map) == 0 && Map)
    Path = Map->l_name;
  dlclose(Handle); // balances the NOLOAD reference
  return Path;
}

/// The file a function address lies in.
inline std::string FileOf(void* AAddress)
{
  Dl_info Info{};
  return dladdr(AAddress, &Info) && Info.dli_fname ? std::string(Info.dli_fname) : std::string();
}

} // namespace LoaderFixtures
