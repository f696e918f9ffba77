#pragma once

#include <optional>
#include <string>

namespace tideway::platform::foundation {

// A moment in time, as seconds since 1970-01-01T00:00:00Z. "Now" comes from the dispatch clock.
class Date {
 public:
  Date() = default;
  explicit Date(double secondsSince1970) : seconds_(secondsSince1970) {}
  static Date now();

  double timeIntervalSince1970() const { return seconds_; }
  double timeIntervalSinceNow() const;
  Date addingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }

  friend bool operator==(const Date&, const Date&) = default;
  friend auto operator<=>(const Date&, const Date&) = default;

 private:
  double seconds_ = 0;
};

// ISO 8601 internet date-time in UTC: "2025-03-01T08:30:00Z", or with milliseconds
// "2025-03-01T08:30:00.000Z".
std::string formatISO8601(Date date, bool fractionalSeconds = false);
// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)"; nothing for any other text.
std::optional<Date> parseISO8601(const std::string& text);

}  // namespace tideway::platform::foundation
