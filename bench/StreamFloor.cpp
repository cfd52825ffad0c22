/*
 * Walks a stored component container in one pass, building nothing. FloorReadValues checks the
 * four-byte "ZRCS" mark, skips five bytes and hands the rest to a TWalk. Each component is read as
 * two strings, then name and value pairs up to a zero byte, then child components up to another
 * zero byte. The walk keeps a cursor, an end and a running checksum, and any overrun clears Ok so
 * the result becomes 0.
 */
#include "StreamFloor.h"

#include <cstring>

namespace {

struct TWalk
{
  const std::uint8_t* P;
  const std::uint8_t* End;
  std::uint64_t Sum = 0;
  bool Ok = true;

  // Once Ok is false it stays false, so every later read fails.
  bool Need(std::size_t N)
  {
    if (static_cast<std::size_t>(End - P) < N)
      Ok = false;
    return Ok;
  }
  std::uint64_t Le(std::size_t N)
  {
    std::uint64_t V = 0;
    if (!Need(N))
      return 0;
    // Reads N bytes little-endian: bytes 01 02 give 0x0201.
    for (std::size_t I = N; I-- > 0;)
      V = (V << 8) | P[I];
    P += N;
    return V;
  }
  void Str()
  {
    if (!Need(1))
      return;
    // A one-byte length, then the bytes; only the first byte is summed.
    const std::size_t N = *P++;
    if (!Need(N))
      return;
    Sum += N ? P[0] : 0;
    P += N;
  }
  void Value()
  {
    if (!Need(1))
      return;
    switch (*P++) {
    case 0: case 8: case 9: case 13:
      return;
    case 1:
      while (Ok && Need(1) && *P != 0)
        Value();
      ++P;
      return;
    case 2: Sum += Le(1); return;
    case 3: Sum += Le(2); return;
    case 4: case 15: Sum += Le(4); return;
    case 16: case 17: case 19: case 21: Sum += Le(8); return;
    case 5: Sum += Le(8) + Le(2); return;
    case 6: case 7: Str(); return;
    case 10: case 12: case 20: {
      const std::size_t N = static_cast<std::size_t>(Le(4));
      if (Need(N)) {
        Sum += N;
        P += N;
      }
      return;
    }
    case 18: {
      // The length counts two-byte units.
      const std::size_t N = static_cast<std::size_t>(Le(4)) * 2;
      if (Need(N))
        P += N;
      return;
    }
    default:
      Ok = false;
    }
  }
  void Component()
  {
    Str();
    Str();
    while (Ok && Need(1) && *P != 0) {
      Str();
      Value();
    }
    ++P;
    while (Ok && Need(1) && *P != 0)
      Component();
    ++P;
  }
};

} // namespace

std::uint64_t FloorReadValues(const std::uint8_t* AData, std::size_t ASize)
{
  if (ASize < 5 || std::memcmp(AData, "ZRCS", 4) != 0)
    return 0;
  TWalk W{AData + 5, AData + ASize};
  W.Component();
  // The +1 keeps a successful walk with a zero sum apart from failure.
  return W.Ok ? W.Sum + 1 : 0;
}
