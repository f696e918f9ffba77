/*
 * Reads the current time from the shared dispatch clock and converts dates to and from ISO 8601
 * text. Formatting goes through whole milliseconds; parsing first checks the text's shape, then
 * tries one pattern for "Z" and one for a numeric offset.
 */
#include "platform/foundation/Date.hpp"

#include <date/date.h>

#include <cmath>
#include <sstream>

#include "platform/dispatch/Clock.hpp"

namespace tideway::platform::foundation {

Date Date::now() { return Date(dispatch::Clock::shared().nowSeconds()); }

double Date::timeIntervalSinceNow() const { return seconds_ - now().seconds_; }

std::string formatISO8601(Date date, bool fractionalSeconds) {
  using namespace std::chrono;
  const double seconds = date.timeIntervalSince1970();
  if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) return {};
  // Flooring keeps a moment in the millisecond it belongs to: 1.9996 seconds prints as 1.999 and
  // does not round up into the next second.
  const auto millis = sys_time<milliseconds>(milliseconds(static_cast<long long>(std::floor(seconds * 1000.0))));
  if (fractionalSeconds) return date::format("%FT%TZ", millis);
  // `%T` prints as many decimals as the time's precision has, so dropping the fraction needs a
  // time in whole seconds.
  return date::format("%FT%TZ", floor<std::chrono::seconds>(millis));
}

namespace {

bool digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The parser reads a field of any length, and a field of absurd length overflows inside it: only text
// of the shape YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM) goes to it.
bool hasISO8601Shape(std::string_view text) {
  // The shortest text is 19 characters plus "Z"; the longest is 19, a point, nine digits and a
  // six-character offset, 35 in all. The minimum also makes the fixed indexes below valid.
  if (!digitsAt(text, 0, 4) || text.size() < 20 || text.size() > 35) return false;
  for (std::size_t at : {4, 7}) {
    if (text[at] != '-') return false;
  }
  if (text[10] != 'T' || text[13] != ':' || text[16] != ':') return false;
  if (!digitsAt(text, 5, 2) || !digitsAt(text, 8, 2) || !digitsAt(text, 11, 2) || !digitsAt(text, 14, 2) ||
      !digitsAt(text, 17, 2)) {
    return false;
  }
  std::size_t at = 19;
  if (text[at] == '.') {
    const std::size_t from = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == from || at - from > 9) return false;
  }
  const std::string_view zone = text.substr(at);
  return zone == "Z" || (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digitsAt(zone, 1, 2) &&
                         zone[3] == ':' && digitsAt(zone, 4, 2));
}

}  // namespace

std::optional<Date> parseISO8601(const std::string& text) {
  using namespace std::chrono;
  if (!hasISO8601Shape(text)) return std::nullopt;
  // Each pattern gets a fresh stream, because a failed attempt leaves the old one consumed and in
  // a failed state.
  for (const char* pattern : {"%FT%TZ", "%FT%T%Ez"}) {
    std::istringstream in(text);
    sys_time<microseconds> parsed;
    in >> date::parse(pattern, parsed);
    if (!in.fail() && in.peek() == std::char_traits<char>::eof()) {
      return Date(static_cast<double>(parsed.time_since_epoch().count()) / 1e6);
    }
  }
  return std::nullopt;
}

}  // namespace tideway::platform::foundation
