// The save-options dialogs of the eight output formats. Each shows what
// settings.ini holds for its format (the designed state where a key is
// absent) and OK writes the controls back; Cancel writes nothing.
#pragma once

#include <cstdint>

#include "optionsdlg/dialogbase.h"

class ColorButton;
class QCheckBox;
class QRadioButton;
class QSlider;
class QSpinBox;

class GifOptionsDialog : public FormatOptionsDialog {
  Q_OBJECT
 public:
  explicit GifOptionsDialog(QWidget* parent);

 protected:
  void Store(IniFile& ini) override;

 private:
  QRadioButton* version87_;
  QRadioButton* version89_;
  QRadioButton* noninterlaced_;
  QRadioButton* interlaced_;
  QCheckBox* transparent_;
  ColorButton* color_;
};

class JpegOptionsDialog : public FormatOptionsDialog {
  Q_OBJECT
 public:
  explicit JpegOptionsDialog(QWidget* parent);

 protected:
  void Store(IniFile& ini) override;

 private:
  QRadioButton* standard_;
  QRadioButton* progressive_;
  QSlider* compress_;
  QSlider* smooth_;
};

class Jpeg2000OptionsDialog : public FormatOptionsDialog {
  Q_OBJECT
 public:
  explicit Jpeg2000OptionsDialog(QWidget* parent);

 protected:
  void Store(IniFile& ini) override;

 private:
  QRadioButton* lossless_;
  QRadioButton* lossy_;
  QSlider* compress_;
  QSpinBox* compressSpin_;
};

class PcxOptionsDialog : public FormatOptionsDialog {
  Q_OBJECT
 public:
  explicit PcxOptionsDialog(QWidget* parent);

 protected:
  void Store(IniFile& ini) override;

 private:
  QRadioButton* version0_;
  QRadioButton* version2_;
  QRadioButton* version5_;
};

class PngOptionsDialog : public FormatOptionsDialog {
  Q_OBJECT
 public:
  explicit PngOptionsDialog(QWidget* parent);

 protected:
  void Store(IniFile& ini) override;

 private:
  QRadioButton* noninterlaced_;
  QRadioButton* interlaced_;
  QSlider* compression_;
};

class TiffOptionsDialog : public FormatOptionsDialog {
  Q_OBJECT
 public:
  explicit TiffOptionsDialog(QWidget* parent);

 protected:
  void Store(IniFile& ini) override;

 private:
  QRadioButton* compression_[7];  // in the order of the stored values 0..6
  QRadioButton* rgb_;
  QRadioButton* cmyk_;
};

class TgaOptionsDialog : public FormatOptionsDialog {
  Q_OBJECT
 public:
  explicit TgaOptionsDialog(QWidget* parent);

 protected:
  void Store(IniFile& ini) override;

 private:
  QRadioButton* rle_;
  QRadioButton* none_;
};

// Which section the BMP/DIB dialog edits: 1 BMP, 2 DIB, anything else
// neither. Set before the dialog is shown; the dialog reads it on showing.
extern uint8_t BmpDialogMode;

class BmpOptionsDialog : public FormatOptionsDialog {
  Q_OBJECT
 public:
  explicit BmpOptionsDialog(QWidget* parent);

 protected:
  void showEvent(QShowEvent* event) override;
  void Store(IniFile& ini) override;

 private:
  // The section of the current mode, or nullptr.
  static const char* Section();

  QRadioButton* windows_;
  QRadioButton* os2_;
  QRadioButton* rgb_;
  QRadioButton* rle_;
  bool shown_ = false;
};
