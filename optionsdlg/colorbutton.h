// A button showing a colour, with a drop-down of common colours and an
// "Other..." entry that opens the desktop's colour dialog for any colour.
#pragma once

#include <QColor>
#include <QToolButton>

class ColorButton : public QToolButton {
  Q_OBJECT
 public:
  explicit ColorButton(QWidget* parent = nullptr);

  QColor Color() const { return color_; }
  void SetColor(const QColor& color);

  // Runs the colour dialog starting from the current colour; a confirmed
  // choice becomes the button's colour.
  void ChooseOther();

 signals:
  void ColorChanged(const QColor& color);

 private:
  QColor color_;
};

// Colours as the settings file stores them: red in bits 0-7, green in 8-15,
// blue in 16-23.
int32_t ColorToValue(const QColor& color);
QColor ColorFromValue(int32_t value);
