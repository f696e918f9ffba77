#include "host/Base64.hpp"

#include "platform/foundation/ASCIICase.hpp"
#include "platform/foundation/LargeBuffers.hpp"

#include <modp_b64.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>

namespace tideway::host {

namespace {

// modp_b64_decode reports malformed input with (size_t)-1.
constexpr std::size_t kDecodeFailed = static_cast<std::size_t>(-1);

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v'; }

// Base64 works on independent groups (three bytes, four characters), so a large payload is split into
// runs of whole groups coded side by side on a few threads.
constexpr std::size_t kParallelThreshold = 8 << 20;
constexpr unsigned kMostWorkers = 4;

unsigned workersFor(std::size_t size) {
  if (size < kParallelThreshold) return 1;
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMostWorkers);
}

// Runs work(0) ... work(count - 1), all but the first on threads of their own.
template <typename Work>
void inParallel(unsigned count, const Work& work) {
  std::vector<std::thread> threads;
  threads.reserve(count - 1);
  for (unsigned i = 1; i < count; ++i) threads.emplace_back(work, i);
  work(0);
  for (auto& thread : threads) thread.join();
}

// Encodes whole groups into exactly their four-character places: the encoder ends its text with a NUL,
// which must not land in the next run's place, so the last group goes through a small buffer.
void encodeRun(const std::uint8_t* bytes, std::size_t count, char* out) {
  const std::size_t head = count - 3;
  modp_b64_encode(out, reinterpret_cast<const char*>(bytes), head);
  char last[5];
  modp_b64_encode(last, reinterpret_cast<const char*>(bytes + head), 3);
  std::memcpy(out + head / 3 * 4, last, 4);
}

// Decodes padded Base64 whose length is a multiple of four.
bool decodePadded(std::string_view text, std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  out.resize(start + modp_b64_decode_len(text.size()));
  char* into = reinterpret_cast<char*>(out.data() + start);
  const unsigned workers = workersFor(text.size());
  // Runs of whole quads; only the last may hold padding, so every other run decodes to exactly 3/4 of it.
  const std::size_t run = (text.size() / 4 + workers - 1) / workers * 4;
  std::vector<std::size_t> written(workers, 0);
  inParallel(workers, [&](unsigned i) {
    const std::size_t begin = std::min(text.size(), i * run);
    const std::size_t length = std::min(text.size() - begin, run);
    written[i] = modp_b64_decode(into + begin / 4 * 3, text.data() + begin, length);
  });
  std::size_t total = 0;
  for (unsigned i = 0; i < workers; ++i) {
    if (written[i] == kDecodeFailed) return false;
    const std::size_t begin = std::min(text.size(), i * run);
    const std::size_t length = std::min(text.size() - begin, run);
    if (begin + length < text.size() && written[i] != length / 4 * 3) return false;  // padding inside the text
    total += written[i];
  }
  out.resize(start + total);
  return true;
}

std::optional<std::vector<std::uint8_t>> decodeCompact(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  const std::size_t whole = text.size() - text.size() % 4;
  if (text.size() % 4 == 1) return std::nullopt;
  bytes.reserve(whole / 4 * 3 + 3);
  platform::foundation::adviseLargeBuffer(bytes.data(), bytes.capacity());
  if (!decodePadded(text.substr(0, whole), bytes)) return std::nullopt;
  if (whole < text.size()) {
    // The unpadded tail: pad it and decode it on its own. Padding inside the text is no tail.
    std::string tail(text.substr(whole));
    if (whole > 0 && text[whole - 1] == '=') return std::nullopt;
    tail.append(4 - tail.size(), '=');
    if (!decodePadded(tail, bytes)) return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::string base64Encode(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  text.reserve(modp_b64_encode_len(count));
  platform::foundation::adviseLargeBuffer(text.data(), text.capacity());
  text.resize(modp_b64_encode_len(count));
  const unsigned workers = workersFor(count);
  if (workers == 1) {
    text.resize(modp_b64_encode(text.data(), reinterpret_cast<const char*>(bytes), count));
    return text;
  }
  const std::size_t run = (count / 3 / workers + 1) * 3;
  inParallel(workers, [&](unsigned i) {
    const std::size_t begin = std::min(count, i * run);
    const std::size_t length = std::min(count - begin, run);
    if (i + 1 == workers) {
      modp_b64_encode(text.data() + begin / 3 * 4, reinterpret_cast<const char*>(bytes + begin), length);
    } else {
      encodeRun(bytes + begin, length, text.data() + begin / 3 * 4);
    }
  });
  text.resize(modp_b64_encode_strlen(count));
  return text;
}

std::string base64Encode(const std::vector<std::uint8_t>& bytes) { return base64Encode(bytes.data(), bytes.size()); }

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  if (auto bytes = decodeCompact(text)) return bytes;
  if (std::none_of(text.begin(), text.end(), isSpace)) return std::nullopt;
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (!isSpace(c)) compact += c;
  }
  return decodeCompact(compact);
}

std::optional<std::vector<std::uint8_t>> decodeBase64OrDataURL(std::string_view text) {
  constexpr std::string_view kDataScheme = "data:";
  const bool isDataURL = platform::foundation::equalsIgnoringASCIICase(text.substr(0, kDataScheme.size()), kDataScheme);
  if (!isDataURL) return base64Decode(text);
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string header =
      platform::foundation::asciiLowercased(text.substr(kDataScheme.size(), comma - kDataScheme.size()));
  const std::string_view payload = text.substr(comma + 1);
  constexpr std::string_view kBase64Marker = ";base64";
  if (header.size() >= kBase64Marker.size() && header.ends_with(kBase64Marker)) return base64Decode(payload);
  // A data URL without the marker carries its bytes percent-encoded.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(payload.size());
  for (std::size_t i = 0; i < payload.size(); ++i) {
    if (payload[i] != '%') {
      bytes.push_back(static_cast<std::uint8_t>(payload[i]));
      continue;
    }
    if (i + 2 >= payload.size() || !std::isxdigit(static_cast<unsigned char>(payload[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(payload[i + 2]))) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(payload.substr(i + 1, 2)), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

}  // namespace tideway::host
