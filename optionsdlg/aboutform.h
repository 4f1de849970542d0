// The about box: product, maker and the library's version.
#pragma once

#include <QDialog>

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent);
};

// The version the library was built as.
QString LibraryVersion();
