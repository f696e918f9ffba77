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
  const auto millis = sys_time<milliseconds>(milliseconds(static_cast<long long>(std::floor(seconds * 1000.0))));
  if (fractionalSeconds) return date::format("%FT%TZ", millis);
  return date::format("%FT%TZ", floor<std::chrono::seconds>(millis));
}

std::optional<Date> parseISO8601(const std::string& text) {
  using namespace std::chrono;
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
