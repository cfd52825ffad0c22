// Text as the text form of a component stream: whatever converts to a
// stream must convert back to text that gives the same stream again, and
// the stream is read into components the way a test fixture would be.
#include "ComponentFixtures.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
  static const bool Registered = (RegisterTestClasses(), true);
  (void)Registered;
  const std::string_view In(reinterpret_cast<const char*>(AData), ASize);
  std::vector<Byte> Bin;
  try {
    Bin = ObjectTextToBinary(In);
  } catch (const Exception&) {
    return 0;
  }
  if (ObjectTextToBinary(ObjectBinaryToText(Bin)) != Bin)
    std::abort();
  try {
    TObjectPtr<TComponent> Root(ReadComponentFromBytes(Bin));
  } catch (const Exception&) {
  }
  return 0;
}
