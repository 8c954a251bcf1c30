#pragma once
// Little-endian field access for fixed on-disk records. Every reader and writer of a
// record layout goes through these, never through a struct cast onto file bytes.
// All offsets are checked against the buffer: a read past the end yields zeros /
// empty text, a write past the end is dropped, so a short record can never overrun.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ftn {

using Bytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;

std::uint8_t get_u8(Bytes b, std::size_t off);
std::uint16_t get_u16(Bytes b, std::size_t off);
std::uint32_t get_u32(Bytes b, std::size_t off);
void put_u8(MutableBytes b, std::size_t off, std::uint8_t v);
void put_u16(MutableBytes b, std::size_t off, std::uint16_t v);
void put_u32(MutableBytes b, std::size_t off, std::uint32_t v);

// A NUL-terminated text in a fixed field of `width` bytes: the text ends at the first NUL
// or at the end of the field, whichever comes first.
std::string get_fixed(Bytes b, std::size_t off, std::size_t width);
// Writes at most width - 1 characters and a NUL, and zero-fills the rest of the field.
void put_fixed(MutableBytes b, std::size_t off, std::size_t width, std::string_view s);
// As put_fixed, but a text of exactly `width` characters fills the field without a NUL
// (layouts whose fields are padded rather than terminated).
void put_padded(MutableBytes b, std::size_t off, std::size_t width, std::string_view s,
                std::uint8_t pad = 0);

// A length-prefixed text: one length byte, then up to `capacity` characters in a field of
// 1 + capacity bytes. A length byte larger than the capacity is cut to the capacity.
std::string get_pascal(Bytes b, std::size_t off, std::size_t capacity);
void put_pascal(MutableBytes b, std::size_t off, std::size_t capacity, std::string_view s);

}  // namespace ftn
