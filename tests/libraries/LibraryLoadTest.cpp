// The shared libraries load with dlopen into a program that was not linked
// with them, as a plugin host would load them: each library's thread-local
// state that must live in the static TLS block (the initial-exec model of the
// hot paths) has to fit the room glibc keeps for libraries loaded late.
// The program links none of the libraries; ZR_LIBRARY_DIR names the folder
// they were built in.
#include "platform/Guid.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace {

class LibraryLoadTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(LibraryLoadTest, LoadsWithDlopen)
{
  const std::string Path = std::string(ZR_LIBRARY_DIR) + "/" + GetParam();
  void* Handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* Error = Handle ? nullptr : dlerror();
  ASSERT_NE(Handle, nullptr) << Error;
  EXPECT_EQ(dlclose(Handle), 0) << dlerror();
}

// The classifier first: it brings all the libraries below it in at once, the
// case where their static thread-local state adds up.
INSTANTIATE_TEST_SUITE_P(Libraries, LibraryLoadTest,
                         ::testing::Values("libzr_classifier.so.1", "libzr_component.so.1",
                                           "libzr_buffer_pins.so.1", "libzr_pins.so.1",
                                           "libzr_buffers.so.1", "libzr_primitives.so.1",
                                           "libzr_platform.so.1"));

// A function of a library loaded this way runs, thread-local state included:
// a new GUID draws from a per-thread generator.
TEST(LibraryLoadCallTest, CallsIntoALoadedLibrary)
{
  const std::string Path = std::string(ZR_LIBRARY_DIR) + "/libzr_classifier.so.1";
  void* Handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(Handle, nullptr) << dlerror();
  void* Platform = dlopen((std::string(ZR_LIBRARY_DIR) + "/libzr_platform.so.1").c_str(),
                          RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  ASSERT_NE(Platform, nullptr) << "the classifier library did not bring the platform library in";
  using TCreate = TGUID (*)();
  auto Create = reinterpret_cast<TCreate>(dlsym(Platform, "_Z10CreateGUIDv"));
  ASSERT_NE(Create, nullptr) << dlerror();
  const TGUID A = Create(), B = Create();
  EXPECT_NE(std::memcmp(&A, &B, sizeof(TGUID)), 0);
  dlclose(Platform);
  dlclose(Handle);
}

} // namespace
