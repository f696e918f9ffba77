/*
 * Defines the small value types that views share for frames, colours, fonts, alignment and layout
 * priority. They own no views and compare member by member, so setters can copy them freely and
 * test for change with ==.
 */
#pragma once

#include <string>

namespace tideway::platform::ui {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  // The comparison of doubles is exact, so a width computed as 0.1 + 0.2 differs from one written
  // as 0.3.
  bool operator==(const Rect&) const = default;
};

// A colour by its system name ("systemRed", "clear"); how it looks is the presenter's matter.
struct Color {
  std::string name;
  bool operator==(const Color&) const = default;

  static Color clear() { return {"clear"}; }
  static Color systemRed() { return {"systemRed"}; }
  static Color systemBlue() { return {"systemBlue"}; }
  static Color label() { return {"label"}; }
  static Color systemBackground() { return {"systemBackground"}; }
};

struct Font {
  enum class Weight { regular, bold };
  // A default Font equals systemFont(17), since size and weight both match.
  double pointSize = 17;
  Weight weight = Weight::regular;
  bool operator==(const Font&) const = default;

  static Font systemFont(double size) { return {size, Weight::regular}; }
  static Font boldSystemFont(double size) { return {size, Weight::bold}; }
};

enum class TextAlignment { natural, left, center, right };

enum class LayoutAxis { horizontal, vertical };

// Layout priorities run from 1 to 1000; 1000 is required.
using LayoutPriority = float;
// The named levels leave room between them: a priority of 500 ranks above low (250) and below high
// (750).
inline constexpr LayoutPriority kLayoutPriorityRequired = 1000;
inline constexpr LayoutPriority kLayoutPriorityDefaultHigh = 750;
inline constexpr LayoutPriority kLayoutPriorityDefaultLow = 250;

}  // namespace tideway::platform::ui
