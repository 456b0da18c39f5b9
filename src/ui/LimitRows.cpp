/*
 * Builds the limit rows of a rule set's dialog and the check lists of masks. Each row shows the
 * values it is bound to and writes every change straight back. A size row writes through a stored
 * function, a date or words row through lambdas that hold the caller's references, so the bound
 * values must outlive the row. TCriteriaRows binds its rows to its own copy of one rule set's
 * criteria and, when it stores at once, hands the whole copy to the settings after each change.
 * FillCheckList and CheckedItems turn a mask list into check states and back.
 */
#include "ui/LimitRows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QVBoxLayout>

#include <ctime>
#include <limits>

#include "base/DosDateTime.h"
#include "base/TextCodec.h"
#include "ui/DosDates.h"

namespace sonvera::ui {

TSizeLimitRow::TSizeLimitRow(const QString& caption, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  box_ = new QCheckBox(caption);
  number_ = new QSpinBox;
  // The spin box holds an int, so the range stops at the int32 maximum; Show clamps any bigger
  // stored value to it.
  number_->setRange(0, std::numeric_limits<int32_t>::max());
  number_->setAccessibleName(caption);
  unit_ = new QComboBox;
  unit_->addItems({"Bytes", "KBytes", "MBytes"});
  unit_->setAccessibleName(caption + " unit");
  layout->addWidget(box_, 1);
  layout->addWidget(number_);
  layout->addWidget(unit_);
  connect(box_, &QCheckBox::toggled, this, [this] { Store(); });
  connect(number_, &QSpinBox::valueChanged, this, [this] { Store(); });
  connect(unit_, &QComboBox::currentIndexChanged, this, [this] { Store(); });
}

void TSizeLimitRow::Show(bool on, int64_t value, uint8_t type) {
  // The blockers keep these setters from calling Store, so showing values never writes them back.
  const QSignalBlocker b1(box_), b2(number_), b3(unit_);
  box_->setChecked(on);
  number_->setValue(int(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max())));
  // A stored value outside the range is shown clamped, e.g. -5 as 0, and a unit index of 3 or more
  // as Bytes; the bound values keep their stored form until the user changes something, when Store
  // writes what is shown.
  unit_->setCurrentIndex(type < 3 ? type : 0);
  number_->setEnabled(on);
  unit_->setEnabled(on);
}

void TSizeLimitRow::Store() {
  // Runs on every change of box, number or unit: the fields follow the box, then all three values
  // are written together; while no binding is set, store_ is empty and only the enabling happens.
  number_->setEnabled(box_->isChecked());
  unit_->setEnabled(box_->isChecked());
  if (store_) store_(box_->isChecked(), number_->value(), uint8_t(unit_->currentIndex()));
}

TDateLimitRow::TDateLimitRow(const QString& caption, bool& on, int32_t& date, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  box_ = new QCheckBox(caption);
  picker_ = new QDateTimeEdit;
  picker_->setCalendarPopup(true);
  picker_->setAccessibleName(caption);
  // Only what a stored date can hold: a DOS stamp spans 1980 to 2107.
  picker_->setDateTimeRange(QDateTime(QDate(1980, 1, 1), QTime(0, 0)),
                            QDateTime(QDate(2107, 12, 31), QTime(23, 59, 58)));
  // An invalid result means the stored value is no date; the range set above keeps the picker from
  // producing a date a DOS stamp cannot hold.
  QDateTime shown = FromDosDateTime(date);
  if (!shown.isValid()) {
    // A stored date that is no date protects nothing: shown as not set, and what is shown is
    // what is stored, so ticking the box means the date in the field.
    on = false;
    shown = QDateTime::currentDateTime();
    date = ToDosDateTime(shown);
  }
  picker_->setDateTime(shown);
  box_->setChecked(on);
  picker_->setEnabled(on);
  layout->addWidget(box_, 1);
  layout->addWidget(picker_);
  // on and date name the caller's variables, captured by reference, so they must outlive this row;
  // each click or picker change writes them directly.
  connect(box_, &QCheckBox::toggled, this, [this, &on](bool checked) {
    on = checked;
    picker_->setEnabled(checked);
  });
  connect(picker_, &QDateTimeEdit::dateTimeChanged, this,
          [&date](const QDateTime& when) { date = ToDosDateTime(when); });
}

TWordsRow::TWordsRow(const QString& caption, bool& on, const std::string& text, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  box_ = new QCheckBox(caption);
  box_->setChecked(on);
  edit_ = new QLineEdit(QString::fromStdString(text));
  edit_->setAccessibleName(caption);
  edit_->setEnabled(on);
  layout->addWidget(box_);
  layout->addWidget(edit_);
  // Only the box writes back; the field's text is read through Edit by whoever stores it.
  connect(box_, &QCheckBox::toggled, this, [this, &on](bool checked) {
    on = checked;
    edit_->setEnabled(checked);
  });
}

TCriteriaRows::TCriteriaRows(TSettings& settings, TCriteriaSet set, const QString& wordsCaption,
                             const std::string& words, bool storeAtOnce, QWidget* parent)
    : QWidget(parent), settings_(settings), set_(set), criteria_(settings.Criteria(set)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // c aliases the member copy, so the rows write into criteria_ and not into the settings.
  TFileCriteria& c = criteria_;
  layout->addWidget(new TSizeLimitRow(
      "File size smaller than:",
      TSizeLimitBinding<int64_t, uint8_t>{&c.SmallerOn, &c.Smaller, &c.SmallerType}));
  layout->addWidget(new TSizeLimitRow(
      "File size bigger than:",
      TSizeLimitBinding<int64_t, uint8_t>{&c.BiggerOn, &c.Bigger, &c.BiggerType}));
  layout->addWidget(new TDateLimitRow("Files older than:", c.OlderOn, c.Older));
  layout->addWidget(new TDateLimitRow("Files newer than:", c.NewerOn, c.Newer));
  words_ = new TWordsRow(wordsCaption, c.WordsOn, words);
  layout->addWidget(words_);
  // Without storeAtOnce nothing is connected to Store, and the rows change only criteria_ until
  // the owner calls Store.
  if (!storeAtOnce) return;
  // The rows write into the copy first (their own connections come first), then it is stored.
  for (auto* box : findChildren<QCheckBox*>())
    connect(box, &QCheckBox::toggled, this, &TCriteriaRows::Store);
  for (auto* number : findChildren<QSpinBox*>())
    connect(number, &QSpinBox::valueChanged, this, &TCriteriaRows::Store);
  for (auto* unit : findChildren<QComboBox*>())
    connect(unit, &QComboBox::currentIndexChanged, this, &TCriteriaRows::Store);
  for (auto* picker : findChildren<QDateTimeEdit*>())
    connect(picker, &QDateTimeEdit::dateTimeChanged, this, &TCriteriaRows::Store);
  Store();  // a stored date that is no date was shown as not set: so it is stored
}

// Writes the whole copy for this set, so every limit is stored together whichever row changed.
void TCriteriaRows::Store() {
  settings_.SetCriteria(set_, criteria_);
}

void TCriteriaRows::Reset() {
  // Each box that was ticked makes its row write false into criteria_, and with storeAtOnce each
  // toggle also stores; the cleared words text is left for the dialog to store.
  for (auto* box : findChildren<QCheckBox*>()) box->setChecked(false);
  words_->Edit().clear();
}

void FillCheckList(QListWidget& list, const std::vector<std::string>& items,
                   const std::vector<std::string>& checked) {
  // One item per entry of items, duplicates included; e.g. items "*.mp3" and "*.wav" with checked
  // "*.MP3" tick only the first.
  for (const std::string& text : items) {
    auto* item = new QListWidgetItem(QString::fromStdString(text), &list);
    const bool on = std::any_of(checked.begin(), checked.end(),
                                [&](const std::string& c) { return EqualsIgnoreCase(c, text); });
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
}

std::string CheckedItems(const QListWidget& list) {
  // Empty when nothing is ticked; e.g. ticked "*.mp3" and "*.wav" give "*.mp3|*.wav".
  QStringList checked;
  for (int i = 0; i < list.count(); ++i)
    if (list.item(i)->checkState() == Qt::Checked) checked << list.item(i)->text();
  return checked.join('|').toStdString();
}

}  // namespace sonvera::ui
