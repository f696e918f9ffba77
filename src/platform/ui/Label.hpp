/*
 * Declares a text view that keeps its content and its look as plain values, each with a default.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/ui/View.hpp"

namespace tideway::platform::ui {

// A line of read-only text.
class Label : public View {
 public:
  // The reference is to the member itself, so it shows later setText calls and ends with the
  // label. Copy it to keep the old text.
  const std::optional<std::string>& text() const { return text_; }
  void setText(std::optional<std::string> text);
  const Font& font() const { return font_; }
  void setFont(Font font) { font_ = font; }
  const Color& textColor() const { return textColor_; }
  void setTextColor(Color color) { textColor_ = std::move(color); }
  TextAlignment textAlignment() const { return textAlignment_; }
  void setTextAlignment(TextAlignment alignment) { textAlignment_ = alignment; }

 private:
  std::optional<std::string> text_;
  Font font_ = Font::systemFont(17);
  Color textColor_ = Color::label();
  TextAlignment textAlignment_ = TextAlignment::natural;
};

}  // namespace tideway::platform::ui
