#pragma once

#include "session/TCacheSelection.h"

class QWidget;

namespace sonvera::ui {

// The cache selector's questions as the window's boxes and the "Enter Cache Name" input.
class TCacheQuestionBoxes : public ICacheQuestions {
 public:
  explicit TCacheQuestionBoxes(QWidget& owner) : owner_(owner) {}
  void Error(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  std::optional<std::string> AskCacheName() override;

 private:
  QWidget& owner_;
};

}  // namespace sonvera::ui
