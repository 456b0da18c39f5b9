/*
 * Answers the cache selector's questions with the window's message boxes and a text input, all
 * parented to the owner, which must outlive this object.
 */
#include "ui/TCacheQuestionBoxes.h"

#include <QInputDialog>

#include "ui/MessageBoxes.h"

namespace sonvera::ui {

void TCacheQuestionBoxes::Error(const std::string& text) {
  ui::ErrorBox(QString::fromStdString(text), &owner_);
}

bool TCacheQuestionBoxes::Confirm(const std::string& text) {
  return ui::Confirm(QString::fromStdString(text), &owner_);
}

std::optional<std::string> TCacheQuestionBoxes::AskCacheName() {
  QInputDialog input(&owner_);
  input.setObjectName("CacheNameInput");
  input.setWindowTitle("Enter Cache Name");
  input.setLabelText("Cache Name");
  input.setInputMode(QInputDialog::TextInput);
  // Cancel gives nullopt, while OK with an empty field gives an empty string.
  if (ExecDialog(input) != QDialog::Accepted) return std::nullopt;
  return input.textValue().toStdString();
}

}  // namespace sonvera::ui
