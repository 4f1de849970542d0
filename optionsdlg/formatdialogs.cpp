/*
 * Builds the save-options dialogs and moves their values between the controls and settings.ini.
 * Each constructor sets the designed state, fills Body(), calls FinishLayout() and then, except
 * for BMP/DIB, applies the stored values. Stored values only move a control away from its designed
 * state, so an absent key or an unknown text leaves a radio choice as it was. OK in the base class
 * calls Store, which reads the controls back. The BMP/DIB dialog loads on its first show instead,
 * because its section depends on the global BmpDialogMode.
 */
#include "optionsdlg/formatdialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/inifile.h"
#include "app/settingspath.h"
#include "optionsdlg/colorbutton.h"

// Read when the BMP/DIB dialog is first shown and again when OK stores, so it must keep its value
// while the dialog is open. At 0 the dialog neither loads nor writes anything.
uint8_t BmpDialogMode = 0;

namespace {

// Reads happen once, while the dialog is built.
IniFile OpenSettings() { return IniFile(SettingsFilePath()); }

// False for an absent key, and the match is exact: against "1", a stored "01" or "true" counts as
// no match and the caller's default stands.
bool IsText(const IniFile& ini, const char* section, const char* key, const char* text) {
  return ini.ValueExists(section, key) && ini.ReadString(section, key, "") == text;
}

const char* Flag(bool on) { return on ? "1" : "0"; }

// The range is set before the position because a slider clamps to its current range, which is 0 to
// 99 at first: a position of 100 would otherwise be cut to 99. The page step equals the tick
// interval, so one page move covers one tick.
QSlider* TrackBar(const QString& objectName, int min, int max, int position, int tickInterval) {
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setObjectName(objectName);
  slider->setRange(min, max);
  slider->setValue(position);
  slider->setTickPosition(QSlider::TicksBelow);
  slider->setTickInterval(tickInterval);
  slider->setPageStep(tickInterval);
  return slider;
}

// A spin box that follows its trackbar and moves it: each side copies the
// other's value; setting an equal value emits nothing, so this never loops.
QSpinBox* CoupledSpinBox(QSlider* slider, const QString& objectName) {
  auto* spin = new QSpinBox;
  spin->setObjectName(objectName);
  // Both controls need the same range. With a narrower spin box, its clamped value would be sent
  // back and move the slider. The slider must therefore have its final range before this is
  // called.
  spin->setRange(slider->minimum(), slider->maximum());
  spin->setValue(slider->value());
  QObject::connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
  QObject::connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
  return spin;
}

// "Min" trackbar "Max", and the spin box after them when there is one.
QHBoxLayout* TrackBarRow(QSlider* slider, QSpinBox* spin, bool minMaxLabels) {
  // The row has no parent yet. Its widgets get one when the caller adds the row to a layout that
  // is installed on a widget.
  auto* row = new QHBoxLayout;
  if (minMaxLabels) row->addWidget(new QLabel(QObject::tr("Min")));
  row->addWidget(slider, 1);
  if (minMaxLabels) row->addWidget(new QLabel(QObject::tr("Max")));
  if (spin) row->addWidget(spin);
  return row;
}

QHBoxLayout* SideBySide(QWidget* a, QWidget* b) {
  auto* row = new QHBoxLayout;
  row->addWidget(a);
  row->addWidget(b);
  return row;
}

// Adding the buttons to the box's layout makes the box their parent. Radio buttons exclude only
// siblings with the same parent, so two groups in one dialog stay independent.
QGroupBox* HorizontalRadioGroup(const QString& title, std::initializer_list<QRadioButton*> buttons) {
  auto* box = new QGroupBox(title);
  auto* layout = new QHBoxLayout(box);
  for (QRadioButton* b : buttons) layout->addWidget(b);
  layout->addStretch();
  return box;
}

}  // namespace

// ---- GIF -------------------------------------------------------------------

GifOptionsDialog::GifOptionsDialog(QWidget* parent)
    : FormatOptionsDialog(parent, tr("GIF Save Options"), QSize(307, 232), "GIF_Save_Options.htm"),
      version87_(Radio(tr("Version 87a"), "RadioButton1")),
      version89_(Radio(tr("Version 89a"), "RadioButton2")),
      noninterlaced_(Radio(tr("Noninterlaced"), "RadioButton3")),
      interlaced_(Radio(tr("Interlaced"), "RadioButton4")),
      transparent_(new QCheckBox(tr("Enable transparent color:"))),
      color_(new ColorButton) {
  // Both defaults can be checked here because the radios have no parent yet and so don't exclude
  // one another. The grouping below makes each pair exclusive.
  version89_->setChecked(true);
  noninterlaced_->setChecked(true);
  transparent_->setObjectName("CheckBox1");
  color_->setObjectName("ColorButton1");
  color_->setAccessibleName(tr("Transparent color"));
  // toggled reports changes only, so the disabled state that goes with an unticked box has to be
  // set by hand.
  color_->setEnabled(false);
  // CheckBox1Change: the colour matters only for a transparent GIF.
  connect(transparent_, &QCheckBox::toggled, color_, &ColorButton::setEnabled);

  Body()->addLayout(SideBySide(RadioGroup(tr("Version"), {version87_, version89_}),
                               RadioGroup(tr("Interlacing"), {noninterlaced_, interlaced_})));
  auto* transparency = new QHBoxLayout;
  transparency->addWidget(transparent_);
  transparency->addWidget(color_);
  transparency->addStretch();
  Body()->addLayout(transparency);
  FinishLayout();

  // The stored values must come after the radios are grouped. Checking 87a then unchecks 89a;
  // before the grouping both would stay checked.
  const IniFile ini = OpenSettings();
  if (IsText(ini, "GIF", "Version", "87")) version87_->setChecked(true);
  if (IsText(ini, "GIF", "Interlaced", "1")) interlaced_->setChecked(true);
  // The stored colour is shown only for a transparent GIF; otherwise the
  // button keeps its designed colour, which OK then writes.
  if (IsText(ini, "GIF", "Transparent", "1")) {
    // This emits toggled, which also enables the colour button.
    transparent_->setChecked(true);
    if (ini.ValueExists("GIF", "Color")) color_->SetColor(ColorFromValue(ini.ReadInteger("GIF", "Color", 0)));
  }
}

void GifOptionsDialog::Store(IniFile& ini) {
  ini.WriteString("GIF", "Version", version87_->isChecked() ? "87" : "89");
  ini.WriteString("GIF", "Interlaced", Flag(interlaced_->isChecked()));
  ini.WriteString("GIF", "Transparent", Flag(transparent_->isChecked()));
  // Written whether or not the box is ticked. An untouched button is black and gives 0; pure red
  // gives 255.
  ini.WriteInteger("GIF", "Color", ColorToValue(color_->Color()));
}

// ---- JPEG ------------------------------------------------------------------

JpegOptionsDialog::JpegOptionsDialog(QWidget* parent)
    : FormatOptionsDialog(parent, tr("JPEG Save Options"), QSize(401, 296), "JPEG_Save_Options.htm"),
      standard_(Radio(tr("Standard"), "RadioButton1")),
      progressive_(Radio(tr("Progressive"), "RadioButton2")),
      compress_(TrackBar("TrackBar1", 0, 100, 10, 5)),
      smooth_(TrackBar("TrackBar2", 0, 100, 10, 5)) {
  standard_->setChecked(true);
  // The spin boxes need no members: they mirror their sliders, and Store reads the sliders alone.
  auto* compressSpin = CoupledSpinBox(compress_, "SpinEdit1");
  auto* smoothSpin = CoupledSpinBox(smooth_, "SpinEdit2");

  Body()->addWidget(HorizontalRadioGroup(tr("Encoding"), {standard_, progressive_}));
  auto* compression = new QGroupBox(tr("Compression"));
  auto* layout = new QVBoxLayout(compression);
  layout->addWidget(new QLabel(tr("Compression factor:")));
  layout->addLayout(TrackBarRow(compress_, compressSpin, true));
  layout->addWidget(new QLabel(tr("Smooth level:")));
  layout->addLayout(TrackBarRow(smooth_, smoothSpin, true));
  Body()->addWidget(compression);
  FinishLayout();

  const IniFile ini = OpenSettings();
  if (IsText(ini, "JPEG", "Progressive", "1")) progressive_->setChecked(true);
  // The slider clamps what it is given and the spin box follows. A stored 150 shows as 100, and OK
  // then writes 100.
  if (ini.ValueExists("JPEG", "Compress")) compress_->setValue(ini.ReadInteger("JPEG", "Compress", 10));
  if (ini.ValueExists("JPEG", "Smooth")) smooth_->setValue(ini.ReadInteger("JPEG", "Smooth", 10));
}

void JpegOptionsDialog::Store(IniFile& ini) {
  ini.WriteString("JPEG", "Progressive", Flag(progressive_->isChecked()));
  ini.WriteInteger("JPEG", "Compress", compress_->value());
  ini.WriteInteger("JPEG", "Smooth", smooth_->value());
}

// ---- JPEG 2000 -------------------------------------------------------------

Jpeg2000OptionsDialog::Jpeg2000OptionsDialog(QWidget* parent)
    : FormatOptionsDialog(parent, tr("JPEG 2000 Options"), QSize(404, 209), "JPEG_2000_Save_Options.htm"),
      lossless_(Radio(tr("Lossless"), "RadioButton1")),
      lossy_(Radio(tr("Lossy"), "RadioButton2")),
      compress_(TrackBar("TrackBar1", 1, 99, 75, 5)),
      compressSpin_(CoupledSpinBox(compress_, "SpinEdit1")) {
  // Checked before the connections exist, which is fine because the slider and spin box start out
  // enabled, as a lossy file needs.
  lossy_->setChecked(true);
  // RadioButton1Click / RadioButton2Click: a lossless file has no
  // compression factor, though the factor is still kept.
  connect(lossy_, &QRadioButton::toggled, compress_, &QSlider::setEnabled);
  connect(lossy_, &QRadioButton::toggled, compressSpin_, &QSpinBox::setEnabled);

  auto* compression = new QGroupBox(tr("Compression"));
  auto* layout = new QVBoxLayout(compression);
  auto* radios = new QHBoxLayout;
  radios->addWidget(lossless_);
  radios->addWidget(lossy_);
  radios->addStretch();
  layout->addLayout(radios);
  layout->addWidget(new QLabel(tr("Compression factor:")));
  layout->addLayout(TrackBarRow(compress_, compressSpin_, false));
  Body()->addWidget(compression);
  FinishLayout();

  const IniFile ini = OpenSettings();
  // Checking Lossless unchecks Lossy, since both are now children of the same box. Lossy's
  // toggled(false) then disables the slider and the spin box.
  if (IsText(ini, "JPEG2000", "Lossy", "0")) lossless_->setChecked(true);
  // Setting a value works on a disabled slider too, so the factor of a lossless setup is loaded
  // here and written back by Store. The range is 1 to 99, so a stored 0 becomes 1.
  if (ini.ValueExists("JPEG2000", "Compress")) compress_->setValue(ini.ReadInteger("JPEG2000", "Compress", 75));
}

void Jpeg2000OptionsDialog::Store(IniFile& ini) {
  ini.WriteString("JPEG2000", "Lossy", Flag(lossy_->isChecked()));
  ini.WriteInteger("JPEG2000", "Compress", compress_->value());
}

// ---- PCX -------------------------------------------------------------------

PcxOptionsDialog::PcxOptionsDialog(QWidget* parent)
    : FormatOptionsDialog(parent, tr("PCX Save Options"), QSize(307, 144), "PCX_Save_Options.htm"),
      version0_(Radio(tr("Version 0"), "RadioButton1")),
      version2_(Radio(tr("Version 2"), "RadioButton2")),
      version5_(Radio(tr("Version 5"), "RadioButton3")) {
  version5_->setChecked(true);
  Body()->addWidget(HorizontalRadioGroup(tr("Version"), {version0_, version2_, version5_}));
  FinishLayout();

  const IniFile ini = OpenSettings();
  if (IsText(ini, "PCX", "Version", "0")) version0_->setChecked(true);
  if (IsText(ini, "PCX", "Version", "2")) version2_->setChecked(true);
}

void PcxOptionsDialog::Store(IniFile& ini) {
  // Version 5 is the fallback: a stored "3" matches neither text on loading, leaves version 5
  // selected and is replaced by "5" on OK.
  ini.WriteString("PCX", "Version", version0_->isChecked() ? "0" : version2_->isChecked() ? "2" : "5");
}

// ---- PNG -------------------------------------------------------------------

PngOptionsDialog::PngOptionsDialog(QWidget* parent)
    : FormatOptionsDialog(parent, tr("PNG Save Options"), QSize(307, 199), "PNG_Save_Options.htm"),
      noninterlaced_(Radio(tr("Noninterlaced"), "RadioButton1")),
      interlaced_(Radio(tr("Interlaced"), "RadioButton2")),
      compression_(TrackBar("TrackBar1", 0, 9, 5, 1)) {
  noninterlaced_->setChecked(true);
  Body()->addWidget(HorizontalRadioGroup(tr("Interlacing"), {noninterlaced_, interlaced_}));
  auto* compression = new QGroupBox(tr("Compression"));
  auto* layout = new QVBoxLayout(compression);
  // Without a spin box, the chosen level shows only as the slider's position between the two
  // labels.
  layout->addLayout(TrackBarRow(compression_, nullptr, true));
  Body()->addWidget(compression);
  FinishLayout();

  const IniFile ini = OpenSettings();
  if (IsText(ini, "PNG", "Interlaced", "1")) interlaced_->setChecked(true);
  // Clamped to 0 to 9, so a stored 12 loads as 9.
  if (ini.ValueExists("PNG", "Compression")) compression_->setValue(ini.ReadInteger("PNG", "Compression", 5));
}

void PngOptionsDialog::Store(IniFile& ini) {
  ini.WriteString("PNG", "Interlaced", Flag(interlaced_->isChecked()));
  ini.WriteInteger("PNG", "Compression", compression_->value());
}

// ---- TIFF ------------------------------------------------------------------

TiffOptionsDialog::TiffOptionsDialog(QWidget* parent)
    : FormatOptionsDialog(parent, tr("TIFF Save Options"), QSize(307, 310), "TIFF_Save_Options.htm"),
      compression_{Radio(tr("LZW compression"), "RadioButton1"), Radio(tr("Huffman encoding"), "RadioButton2"),
                   Radio(tr("FAX - CCITT3"), "RadioButton3"),    Radio(tr("FAX - CCITT4"), "RadioButton4"),
                   Radio(tr("Packbits"), "RadioButton5"),        Radio(tr("Uncompressed"), "RadioButton6"),
                   Radio(tr("Deflate (ZIP)"), "RadioButton9")},
      rgb_(Radio(tr("RGB"), "RadioButton7")),
      cmyk_(Radio(tr("CMYK"), "RadioButton8")) {
  // The array index is the stored value, while the object names follow another numbering: index 6
  // is Deflate, named RadioButton9, and a stored "4" selects Packbits. Reordering the initialiser
  // would change what existing settings mean.
  compression_[0]->setChecked(true);
  rgb_->setChecked(true);
  Body()->addWidget(RadioGroup(tr("Compression"), {compression_[0], compression_[1], compression_[2], compression_[3],
                                                   compression_[4], compression_[5], compression_[6]}));
  Body()->addWidget(HorizontalRadioGroup(tr("Color channels"), {rgb_, cmyk_}));
  FinishLayout();

  const IniFile ini = OpenSettings();
  // Only the texts "1" to "6" pick another radio; anything else stays LZW.
  for (int value = 1; value <= 6; ++value)
    if (IsText(ini, "TIFF", "Compress", std::to_string(value).c_str())) compression_[value]->setChecked(true);
  if (IsText(ini, "TIFF", "Color", "1")) cmyk_->setChecked(true);
}

void TiffOptionsDialog::Store(IniFile& ini) {
  // The radios share one group box, so just one is checked and the loop writes the key once. With
  // Uncompressed selected it writes "5".
  for (int value = 0; value <= 6; ++value)
    if (compression_[value]->isChecked()) ini.WriteString("TIFF", "Compress", std::to_string(value));
  ini.WriteString("TIFF", "Color", Flag(cmyk_->isChecked()));
}

// ---- Targa -----------------------------------------------------------------

TgaOptionsDialog::TgaOptionsDialog(QWidget* parent)
    : FormatOptionsDialog(parent, tr("TGA Save Options"), QSize(307, 119), "TGA_Save_Options.htm"),
      rle_(Radio(tr("RLE"), "RadioButton1")),
      none_(Radio(tr("None"), "RadioButton2")) {
  rle_->setChecked(true);
  Body()->addWidget(HorizontalRadioGroup(tr("Compression"), {rle_, none_}));
  FinishLayout();

  const IniFile ini = OpenSettings();
  // RLE is the default, so only "0" changes the selection. Store writes "0" for None and "1" for
  // RLE.
  if (IsText(ini, "TGA", "Compress", "0")) none_->setChecked(true);
}

void TgaOptionsDialog::Store(IniFile& ini) { ini.WriteString("TGA", "Compress", Flag(rle_->isChecked())); }

// ---- BMP and DIB -----------------------------------------------------------

BmpOptionsDialog::BmpOptionsDialog(QWidget* parent)
    : FormatOptionsDialog(parent, tr("BMP/DIB Save Options"), QSize(307, 200), "BMP_DIB_Save_Options.htm"),
      windows_(Radio(tr("Windows"), "RadioButton1")),
      os2_(Radio(tr("OS/2"), "RadioButton2")),
      rgb_(Radio(tr("RGB"), "RadioButton3")),
      rle_(Radio(tr("RLE (256 Colors)"), "RadioButton4")) {
  windows_->setChecked(true);
  rgb_->setChecked(true);
  Body()->addLayout(SideBySide(RadioGroup(tr("Format"), {windows_, os2_}), RadioGroup(tr("Encoding"), {rgb_, rle_})));
  // Construction ends without reading settings, since the caller may set the mode only afterwards;
  // showEvent does the loading.
  FinishLayout();
}

// Callers must check for nullptr before using the result as a section name. The names are string
// literals, so the pointer stays valid.
const char* BmpOptionsDialog::Section() {
  switch (BmpDialogMode) {
    case 1: return "BMP";
    case 2: return "DIB";
    default: return nullptr;
  }
}

void BmpOptionsDialog::showEvent(QShowEvent* event) {
  FormatOptionsDialog::showEvent(event);
  // FormShow: the mode is known only now, after creation.
  if (shown_ || event->spontaneous()) return;
  // Loading happens at most once per dialog, so a later show can't overwrite choices that aren't
  // stored yet. Spontaneous events come from the window system, for instance when a minimised
  // window is restored, and are skipped as well.
  shown_ = true;
  const char* section = Section();
  if (!section) return;
  const IniFile ini = OpenSettings();
  // Unlike the exact matches elsewhere, this one ignores case: "o" and "O" both select OS/2. Other
  // texts leave Windows selected.
  if (ini.ValueExists(section, "Format") &&
      QString::fromStdString(ini.ReadString(section, "Format", "")).toUpper() == "O")
    os2_->setChecked(true);
  if (IsText(ini, section, "Encode", "1")) rle_->setChecked(true);
}

void BmpOptionsDialog::Store(IniFile& ini) {
  const char* section = Section();
  // With no section nothing is written, yet returning normally still lets OK close the dialog.
  if (!section) return;
  ini.WriteString(section, "Format", os2_->isChecked() ? "O" : "W");
  ini.WriteString(section, "Encode", Flag(rle_->isChecked()));
}
