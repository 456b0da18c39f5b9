#pragma once

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace sonvera {
class TSettings;
}

namespace sonvera::ui {

// The "Auto Check" tab: the rule boxes (turning one on clears those it conflicts with), "Auto
// Check", "Uncheck All" and "Advanced..." (the exclusions, shown pressed while any is active),
// and the "Delete, Move or Copy Files" group with its "Perform" button. Every control stores its
// setting as it changes; the buttons that act on the results are signals to the window.
class TAutoCheckPage : public QWidget {
  Q_OBJECT

 public:
  explicit TAutoCheckPage(TSettings& settings, QWidget* parent = nullptr);

  void AdvancedButtonClick();
  void ChooseDestination();
  // "100% Identical Files" needs a date rule: the older-files rule goes on (the method's change,
  // not the user's).
  void TurnOnOlderFiles();
  // The boxes show the rules of the settings again (the user's, brought back).
  void ShowRules();
  void SetPerformEnabled(bool enabled);

 signals:
  void AutoCheckClicked();
  void UncheckAllClicked(QWidget* owner);
  void PerformClicked();

 private:
  QWidget* CreateRulesBox();
  QWidget* CreatePerformBox();
  void RuleBoxToggled(int rule, bool on);
  void UpdateAdvancedButton();

  TSettings& settings_;
  std::array<QCheckBox*, 5> ruleBoxes_{};
  bool automatic_ = false;  // the boxes change for the method, not by the user
  QPushButton* advancedButton_ = nullptr;
  QComboBox* performAction_ = nullptr;
  QLineEdit* moveToFolder_ = nullptr;
  QPushButton* performButton_ = nullptr;
};

}  // namespace sonvera::ui
