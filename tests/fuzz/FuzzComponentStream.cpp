// Bytes as a stored component stream: read them into components (the test
// classes cover every property kind, sub-objects, collections, events and
// extra properties), store what was read and read that again; convert the
// bytes to text and back. A read may fail only with the library's own
// exceptions and must free what it made (the leak checker sees the rest);
// whatever reads must store and read again unchanged, and whatever converts
// to text must convert back to the same bytes.
#include "ComponentFixtures.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
  static const bool Registered = (RegisterTestClasses(), true);
  (void)Registered;
  const std::span<const Byte> In(AData, ASize);

  TObjectPtr<TComponent> Root;
  try {
    Root.reset(ReadComponentFromBytes(In));
  } catch (const Exception&) {
  }
  if (Root) {
    const std::vector<Byte> Stored = WriteComponentToBytes(Root.get());
    TObjectPtr<TComponent> Again(ReadComponentFromBytes(Stored));
    if (WriteComponentToBytes(Again.get()) != Stored)
      std::abort();
  }

  std::string Text;
  try {
    Text = ObjectBinaryToText(In);
  } catch (const Exception&) {
    return 0;
  }
  if (ObjectTextToBinary(Text) != std::vector<Byte>(In.begin(), In.end()))
    std::abort();
  return 0;
}
