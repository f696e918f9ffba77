/*
 * Folds ASCII letters byte by byte with plain range checks, so the locale plays no part; the
 * comparison folds both sides as it goes and builds no copies.
 */
#include "platform/foundation/ASCIICase.hpp"

#include <algorithm>

namespace tideway::platform::foundation {

namespace {

char lowercase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char uppercase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string asciiLowercased(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), lowercase);
  return folded;
}

std::string asciiUppercased(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), uppercase);
  return folded;
}

bool equalsIgnoringASCIICase(std::string_view first, std::string_view second) {
  // The four-iterator form also compares lengths: "ab" against "ABC" is false, and neither view is
  // read past its end.
  return std::equal(first.begin(), first.end(), second.begin(), second.end(),
                    [](char a, char b) { return lowercase(a) == lowercase(b); });
}

}  // namespace tideway::platform::foundation
