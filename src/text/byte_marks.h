// Marks of the bytes in a block that equal a given byte: the searches test
// sixteen bytes at a time with them. Every x86-64 processor has the byte
// vectors (SSE2) that do it in a few instructions; elsewhere a loop does.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/// The bytes that one call of MarkBytes looks at.
constexpr size_t kMarkBlock = 16;

/// A byte to look for; with anyCase the value is a small letter and its
/// capital counts as well.
struct ByteTest {
  char value;
  bool anyCase;
};

/// The test for the letter or other byte upper of an upper-cased pattern,
/// matching it in either case.
constexpr ByteTest EitherCase(char upper) {
  if (upper >= 'A' && upper <= 'Z') return {static_cast<char>(upper + ('a' - 'A')), true};
  return {upper, false};
}

/// One bit for each of the kMarkBlock bytes from bytes on, the lowest for the
/// first: set where the byte passes test.
inline uint32_t MarkBytes(const char* bytes, ByteTest test) {
  // Setting the bit 0x20 turns a capital into its small letter, and turns no
  // other byte into a small letter.
  constexpr char kSmallLetterBit = 0x20;
#if defined(__SSE2__)
  // Without a branch, so that a loop of calls stays a straight run of vector instructions.
  const __m128i block = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)),
                                     _mm_set1_epi8(test.anyCase ? kSmallLetterBit : 0));
  return static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(test.value))));
#else
  uint32_t marks = 0;
  for (size_t i = 0; i < kMarkBlock; ++i) {
    const char byte = test.anyCase ? static_cast<char>(bytes[i] | kSmallLetterBit) : bytes[i];
    if (byte == test.value) marks |= uint32_t{1} << i;
  }
  return marks;
#endif
}
