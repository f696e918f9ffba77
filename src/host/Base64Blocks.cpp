/*
 * Converts between bytes and Base64 text with the fastest kernel the processor offers, picked once
 * and then used by encode and decode. The vector kernels handle the bulk in fixed blocks and pass
 * what remains to the portable pair built on modp_b64, which also deals with padding. Blocks are
 * whole groups of three bytes and four characters, so the two parts join without a seam. No kernel
 * checks the room at the output, so the caller must provide it.
 */
#include "host/Base64Blocks.hpp"

#include <modp_b64.h>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TIDEWAY_BASE64_X86 1
#endif

namespace tideway::host::base64 {

namespace {

// modp_b64_decode reports malformed input with (size_t)-1.
constexpr std::size_t kDecodeFailed = static_cast<std::size_t>(-1);

// modp ends its text with a NUL, which must not land past the caller's buffer: the last group goes
// through a small buffer of its own.
std::size_t portableEncode(const std::uint8_t* bytes, std::size_t count, char* out) {
  // Without this return, an empty input would get a tail of three bytes and head would wrap below
  // zero.
  if (count == 0) return 0;
  // The tail is one to three bytes and never zero, so the final group always takes the detour.
  // Seven bytes split into a head of 6 and a tail of 1: the head gives 8 characters, its NUL lands
  // at out[8], and the tail's four characters then overwrite it, 12 in all.
  const std::size_t tail = count % 3 == 0 ? 3 : count % 3;
  const std::size_t head = count - tail;
  modp_b64_encode(out, reinterpret_cast<const char*>(bytes), head);
  char last[5];
  modp_b64_encode(last, reinterpret_cast<const char*>(bytes + head), tail);
  std::memcpy(out + head / 3 * 4, last, 4);
  return head / 3 * 4 + 4;
}

std::optional<std::size_t> portableDecode(const char* text, std::size_t size, std::uint8_t* out) {
  if (size == 0) return 0;
  const std::size_t written = modp_b64_decode(reinterpret_cast<char*>(out), text, size);
  if (written == kDecodeFailed) return std::nullopt;
  return written;
}

#ifdef TIDEWAY_BASE64_X86

// The vector kernels follow the well-known shuffle-and-multiply scheme: three bytes are spread over a
// 32-bit lane, cut into four sextets with two multiplications, and each sextet finds its character by
// adding an offset looked up from its range (and the reverse for decoding, which also validates).

#define TIDEWAY_REPEAT2(...) __VA_ARGS__, __VA_ARGS__

// Expects each 32-bit lane to hold bytes b1, b0, b2, b1, as the encoders' spread shuffle leaves
// them. The 16-bit words then read b0b1 and b1b2, so every sextet lies within one word and a
// multiplication can act as a separate shift for each word.
__attribute__((target("avx2"))) __m256i sextetsToText(__m256i v) {
  // The high-half multiplication shifts right, by 10 and 6 bits, and yields the first and third
  // sextets; the low-half one below shifts left, by 4 and 8, for the second and fourth.
  const __m256i cut1 = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00)),
                                          _mm256_set1_epi32(0x04000040));
  const __m256i cut2 = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0)),
                                          _mm256_set1_epi32(0x01000010));
  const __m256i sextets = _mm256_or_si256(cut1, cut2);
  // Saturation sends 0 to 51 to 0, the digits to 1 to 10, and 62 and 63 to 11 and 12; capitals are
  // then moved from 0 to 13. Sextet 52 gets index 1, offset -4 and so 48, the character '0'.
  __m256i range = _mm256_subs_epu8(sextets, _mm256_set1_epi8(51));
  const __m256i letters = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), sextets);
  range = _mm256_or_si256(range, _mm256_and_si256(letters, _mm256_set1_epi8(13)));
  const __m256i offsets = _mm256_setr_epi8(
      TIDEWAY_REPEAT2(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0));
  return _mm256_add_epi8(sextets, _mm256_shuffle_epi8(offsets, range));
}

__attribute__((target("avx2"))) std::size_t encodeAvx2(const std::uint8_t* bytes, std::size_t count, char* out) {
  // The byte shuffle cannot cross 128-bit lanes, so the table is repeated for both, and the upper
  // lane is loaded from 12 bytes further on.
  const __m256i spread = _mm256_setr_epi8(TIDEWAY_REPEAT2(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
  std::size_t in = 0, written = 0;
  for (; in + 28 <= count; in += 24, written += 32) {  // each step reads 28 bytes and codes 24
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + in));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + in + 12));
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written), sextetsToText(_mm256_shuffle_epi8(v, spread)));
  }
  // At most 27 bytes are left. For 60 bytes, two steps code 48 into 64 characters and the
  // remaining 12 give 16 more.
  return written + portableEncode(bytes + in, count - in, out + written);
}

// Works in place when out is at or before text: a step loads its 32 characters before storing 24
// bytes, so the writes never overtake the reads. On failure, blocks already decoded stay in out.
__attribute__((target("avx2"))) std::optional<std::size_t> decodeAvx2(const char* text, std::size_t size,
                                                                       std::uint8_t* out) {
  // A character is valid when the entries for its low and high nibbles share no bit. '=' (0x3d)
  // gives 0x1b and 0x02, which share 0x02, so padding inside a block is refused. Bytes from 0x80
  // up always share 0x10.
  const __m256i lowBits = _mm256_setr_epi8(
      TIDEWAY_REPEAT2(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1a, 0x1b, 0x1b, 0x1b, 0x1a));
  const __m256i highBits = _mm256_setr_epi8(
      TIDEWAY_REPEAT2(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10));
  const __m256i shifts = _mm256_setr_epi8(TIDEWAY_REPEAT2(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m256i gather = _mm256_setr_epi8(TIDEWAY_REPEAT2(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  const __m256i pack = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  std::size_t in = 0, written = 0;
  // The last group, which may hold padding, is left to the portable decoder.
  for (; in + 32 < size; in += 32, written += 24) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + in));
    // The shift works on 32-bit lanes and drags in bits from the neighbouring byte; the mask
    // removes them.
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(v, 4), _mm256_set1_epi8(0x0f));
    const __m256i low = _mm256_and_si256(v, _mm256_set1_epi8(0x0f));
    if (!_mm256_testz_si256(_mm256_shuffle_epi8(lowBits, low), _mm256_shuffle_epi8(highBits, high))) {
      return std::nullopt;
    }
    // '+' and '/' have the same high nibble but need different shifts. The comparison yields -1
    // for '/', moving its index from 2 to 1: 47 + 16 = 63, while '+' gives 43 + 19 = 62.
    const __m256i slash = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('/'));
    v = _mm256_add_epi8(v, _mm256_shuffle_epi8(shifts, _mm256_add_epi8(slash, high)));
    // Joins sextets into 12-bit pairs, then pairs into 24-bit groups. "TWFu" is 19, 22, 5, 46: the
    // pairs are 1238 and 366, and 1238 * 4096 + 366 = 0x4d616e, the bytes of "Man". The group is
    // little-endian in its lane, so gather reverses its bytes.
    const __m256i pairs = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    // Each 128-bit lane now has 12 bytes followed by four zeros; the permutation closes the gap
    // between the lanes.
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, gather), pack);
    // Stores of 16 and 8 bytes write exactly the 24 decoded ones and nothing beyond them.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + written + 16), _mm256_extracti128_si256(packed, 1));
  }
  const auto rest = portableDecode(text + in, size - in, out + written);
  if (!rest) return std::nullopt;
  return written + *rest;
}

// The 128-bit form of encodeAvx2, with the same tables and arithmetic. For 40 bytes, three steps
// code 36 into 48 characters and the last 4 bytes become 8 more.
__attribute__((target("ssse3"))) std::size_t encodeSsse3(const std::uint8_t* bytes, std::size_t count, char* out) {
  const __m128i spread = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m128i offsets = _mm_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0);
  std::size_t in = 0, written = 0;
  for (; in + 16 <= count; in += 12, written += 16) {  // each step reads 16 bytes and codes 12
    const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + in)), spread);
    const __m128i cut1 = _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
    const __m128i cut2 = _mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
    const __m128i sextets = _mm_or_si128(cut1, cut2);
    __m128i range = _mm_subs_epu8(sextets, _mm_set1_epi8(51));
    const __m128i letters = _mm_cmpgt_epi8(_mm_set1_epi8(26), sextets);
    range = _mm_or_si128(range, _mm_and_si128(letters, _mm_set1_epi8(13)));
    const __m128i text = _mm_add_epi8(sextets, _mm_shuffle_epi8(offsets, range));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written), text);
  }
  return written + portableEncode(bytes + in, count - in, out + written);
}

__attribute__((target("ssse3"))) std::optional<std::size_t> decodeSsse3(const char* text, std::size_t size,
                                                                        std::uint8_t* out) {
  const __m128i lowBits =
      _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1a, 0x1b, 0x1b, 0x1b, 0x1a);
  const __m128i highBits =
      _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m128i shifts = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i gather = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  std::size_t in = 0, written = 0;
  // The strict comparison keeps at least one character back, so a text of exactly 16 goes wholly
  // to portableDecode.
  for (; in + 16 < size; in += 16, written += 12) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + in));
    const __m128i high = _mm_and_si128(_mm_srli_epi32(v, 4), _mm_set1_epi8(0x0f));
    const __m128i low = _mm_and_si128(v, _mm_set1_epi8(0x0f));
    const __m128i invalid = _mm_and_si128(_mm_shuffle_epi8(lowBits, low), _mm_shuffle_epi8(highBits, high));
    // SSSE3 lacks the single test instruction used in decodeAvx2, so each byte is compared with
    // zero and all 16 mask bits must be set.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(invalid, _mm_setzero_si128())) != 0xffff) return std::nullopt;
    const __m128i slash = _mm_cmpeq_epi8(v, _mm_set1_epi8('/'));
    v = _mm_add_epi8(v, _mm_shuffle_epi8(shifts, _mm_add_epi8(slash, high)));
    const __m128i pairs = _mm_maddubs_epi16(v, _mm_set1_epi32(0x01400140));
    const __m128i packed = _mm_shuffle_epi8(_mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000)), gather);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + written), packed);
    // The last four of the 12 bytes are stored separately, since a full 16-byte store would write
    // past them.
    const std::uint32_t last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
    std::memcpy(out + written + 8, &last, 4);
  }
  const auto rest = portableDecode(text + in, size - in, out + written);
  if (!rest) return std::nullopt;
  return written + *rest;
}

#undef TIDEWAY_REPEAT2

#endif  // TIDEWAY_BASE64_X86

// The order matters: fastest() takes the first entry. The portable kernel is always added, so the
// list is never empty.
std::vector<Kernel> detectKernels() {
  std::vector<Kernel> kernels;
#ifdef TIDEWAY_BASE64_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) kernels.push_back(Kernel::avx2);
  if (__builtin_cpu_supports("ssse3")) kernels.push_back(Kernel::ssse3);
#endif
  kernels.push_back(Kernel::portable);
  return kernels;
}

Kernel fastest() {
  static const Kernel kernel = availableKernels().front();
  return kernel;
}

}  // namespace

const std::vector<Kernel>& availableKernels() {
  static const std::vector<Kernel> kernels = detectKernels();
  return kernels;
}

// A vector kernel may be passed only if availableKernels() lists it, because its instructions
// fault on a processor without them. In builds for other architectures, every value falls to the
// portable code.
std::size_t encodeWith(Kernel kernel, const std::uint8_t* bytes, std::size_t count, char* out) {
  switch (kernel) {
#ifdef TIDEWAY_BASE64_X86
    case Kernel::avx2:
      return encodeAvx2(bytes, count, out);
    case Kernel::ssse3:
      return encodeSsse3(bytes, count, out);
#endif
    default:
      return portableEncode(bytes, count, out);
  }
}

std::optional<std::size_t> decodeWith(Kernel kernel, const char* text, std::size_t size, std::uint8_t* out) {
  switch (kernel) {
#ifdef TIDEWAY_BASE64_X86
    case Kernel::avx2:
      return decodeAvx2(text, size, out);
    case Kernel::ssse3:
      return decodeSsse3(text, size, out);
#endif
    default:
      return portableDecode(text, size, out);
  }
}

std::size_t encode(const std::uint8_t* bytes, std::size_t count, char* out) {
  return encodeWith(fastest(), bytes, count, out);
}

std::optional<std::size_t> decode(const char* text, std::size_t size, std::uint8_t* out) {
  return decodeWith(fastest(), text, size, out);
}

}  // namespace tideway::host::base64
