#pragma once

#include <QMainWindow>

namespace sonvera::ui {

// The main window. For now it carries the application title; the folder list, the results grid
// and the scan controls join it as they are built.
class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);
};

}  // namespace sonvera::ui
