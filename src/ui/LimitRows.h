#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "persist/TSettings.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace sonvera::ui {

// "File size smaller than:" style row: a check box that enables a number (0 to 2147483647) and a
// unit ("Bytes", "KBytes", "MBytes"); every change is written to the three values at once.
template <class Number, class Unit>
struct TSizeLimitBinding {
  bool* On;
  Number* Value;
  Unit* Type;
};

class TSizeLimitRow : public QWidget {
  Q_OBJECT

 public:
  template <class Number, class Unit>
  TSizeLimitRow(const QString& caption, TSizeLimitBinding<Number, Unit> binding,
                QWidget* parent = nullptr)
      : TSizeLimitRow(caption, parent) {
    Show(*binding.On, int64_t(*binding.Value), uint8_t(*binding.Type));
    store_ = [binding](bool on, int64_t value, uint8_t type) {
      *binding.On = on;
      *binding.Value = Number(value);
      *binding.Type = Unit(type);
    };
  }

  QCheckBox& Box() { return *box_; }
  QSpinBox& Number() { return *number_; }
  QComboBox& UnitBox() { return *unit_; }

 private:
  TSizeLimitRow(const QString& caption, QWidget* parent);
  void Show(bool on, int64_t value, uint8_t type);
  void Store();

  QCheckBox* box_;
  QSpinBox* number_;
  QComboBox* unit_;
  std::function<void(bool, int64_t, uint8_t)> store_;
};

// "Files older than:" style row: a check box that enables a date and time picker; both are
// written at once (the date as a DOS date-time).
class TDateLimitRow : public QWidget {
  Q_OBJECT

 public:
  TDateLimitRow(const QString& caption, bool& on, int32_t& date, QWidget* parent = nullptr);
  QCheckBox& Box() { return *box_; }
  QDateTimeEdit& Picker() { return *picker_; }

 private:
  QCheckBox* box_;
  QDateTimeEdit* picker_;
};

// "File names containing" style rows: a check box (written at once) that enables a text field
// (which its dialog stores when it is accepted).
class TWordsRow : public QWidget {
  Q_OBJECT

 public:
  TWordsRow(const QString& caption, bool& on, const std::string& text, QWidget* parent = nullptr);
  QCheckBox& Box() { return *box_; }
  QLineEdit& Edit() { return *edit_; }

 private:
  QCheckBox* box_;
  QLineEdit* edit_;
};

// The rows over one rule set's limits (the exclusions, the scan filter, Quick Check): smaller and
// bigger sizes, older and newer dates, and the file-name words (their box; the words themselves
// the dialog stores when it is accepted). Every change is written to the settings at once,
// unless the dialog stores them on OK.
class TCriteriaRows : public QWidget {
  Q_OBJECT

 public:
  // storeAtOnce false: nothing is written until Store (a dialog that stores on OK).
  TCriteriaRows(TSettings& settings, TCriteriaSet set, const QString& wordsCaption,
                const std::string& words, bool storeAtOnce = true, QWidget* parent = nullptr);
  TWordsRow& Words() { return *words_; }
  void Store();
  // Every limit off and the words emptied.
  void Reset();

 private:
  TSettings& settings_;
  TCriteriaSet set_;
  TFileCriteria criteria_;
  TWordsRow* words_ = nullptr;
};

// A check list of masks: one checked item per text, checked when the list holds it (ignoring
// case); and back, the checked items joined with "|" in list order.
void FillCheckList(QListWidget& list, const std::vector<std::string>& items,
                   const std::vector<std::string>& checked);
std::string CheckedItems(const QListWidget& list);

}  // namespace sonvera::ui
