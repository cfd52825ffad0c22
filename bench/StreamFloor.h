// The floor the component reader is measured against: one pass over the same
// container that reads every raw value (tags, lengths, payloads) and builds
// nothing, in its own file at -O2.
#pragma once

#include <cstddef>
#include <cstdint>

/// A checksum of every value of the container AData (so that nothing is
/// optimised away); 0 for a container it cannot walk.
std::uint64_t FloorReadValues(const std::uint8_t* AData, std::size_t ASize);
