#pragma once

#include "platform/ui/View.hpp"

namespace tideway::platform::ui {

// Blur materials; the numbers are the platform's raw values.
enum class BlurEffectStyle : int { systemMaterial = 8, systemChromeMaterial = 10 };

struct BlurEffect {
  BlurEffectStyle style = BlurEffectStyle::systemMaterial;
};

// Blurs what lies behind it.
class VisualEffectView : public View {
 public:
  explicit VisualEffectView(BlurEffect effect) : effect_(effect) {}
  const BlurEffect& effect() const { return effect_; }

 private:
  BlurEffect effect_;
};

}  // namespace tideway::platform::ui
