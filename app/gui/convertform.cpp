/*
 * Lets the user choose how the worklist is converted and starts the run. The constructor builds
 * the controls, connects them and loads the stored choices; the colour list is filled when the
 * window is shown and again when the user picks a format. OK checks the prefix and the folder,
 * asks about compressions that limit the colours, and only then stores the choices, reads the
 * settings back, fills the shared run state and opens the progress window. The index of the format
 * box ties this together: it is the row in kOutputFormats and also selects the options dialog and
 * the questions, so a change in the order of that table has to be followed here.
 */
#include "app/gui/convertform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/displaytext.h"
#include "app/gui/appcontext.h"
#include "app/gui/messageboxes.h"
#include "app/gui/progressform.h"
#include "app/gui/runsummary.h"
#include "app/inifile.h"
#include "platform/helpviewer.h"
#include "platform/optionslibrary.h"

namespace {

constexpr const char* kOutputSection = "OutPutFolder";
constexpr const char* kConvertSection = "Convert";

// A link to a folder counts as a folder, and a relative path is looked up from the current
// directory of the process.
bool IsFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

QString Str(const std::string& s) { return QString::fromStdString(s); }

// The label leads Alt with its letter to box and names it; a combo box
// would otherwise be read out by its current entry alone.
QLabel* Buddy(QLabel* label, QWidget* box) {
  label->setBuddy(box);
  // The & only marks the Alt letter and would be read out as part of the name: "Color &mode:"
  // becomes "Color mode:". remove() changes the string it works on, hence the copy.
  box->setAccessibleName(QString(label->text()).remove('&'));
  return label;
}

}  // namespace

TConvertForm::TConvertForm(AppContext& app, IRunHost& host, QWidget* parent)
    : QDialog(parent), app_(app), host_(host) {
  setWindowTitle("Convert");
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // Closing the window deletes it, so it has to be created with new, and whoever keeps a pointer
  // to it needs one that notices the deletion. hide() does not delete it, which Button5Click
  // relies on during the run.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(441, 335);

  auto* options = new QGroupBox(" Options ", this);
  ConvertFormat1 = new QComboBox(options);
  // Added in table order, so that an index in the box is also the row in kOutputFormats. The text
  // is passed with its length because a string view need not end in a zero.
  for (const TOutputFormat& f : kOutputFormats) ConvertFormat1->addItem(QString::fromUtf8(f.listText.data(), f.listText.size()));
  ConvertFormat1->setMaxVisibleItems(15);
  Button1 = new QPushButton("Options...", options);
  Button1->setEnabled(false);
  ConvertColor1 = new QComboBox(options);
  CheckBox7 = new QCheckBox("Auto-orient", options);
  CheckBox7->setToolTip("Turn every picture upright by its orientation tag, also for JPEG and TIFF, which could "
                        "keep the tag");
  auto* og = new QGridLayout(options);
  og->setVerticalSpacing(4);
  // Each box is named by its label, for screen readers and Alt keys.
  og->addWidget(Buddy(new QLabel("Convert file &format to:", options), ConvertFormat1), 0, 0);
  og->addWidget(ConvertFormat1, 1, 0);
  og->addWidget(Button1, 1, 1);
  og->addWidget(Buddy(new QLabel("Color &mode:", options), ConvertColor1), 2, 0);
  og->addWidget(ConvertColor1, 3, 0);
  og->addWidget(CheckBox7, 3, 1);
  og->setColumnStretch(0, 1);

  auto* dest = new QGroupBox(" Destination ", this);
  OutPutFolder1 = new QComboBox(dest);
  OutPutFolder1->setEditable(true);
  // Otherwise Enter in the edit field would add whatever was typed to the list, and SaveSettings
  // writes each list entry as a history folder.
  OutPutFolder1->setInsertPolicy(QComboBox::NoInsert);
  Button3 = new QPushButton("Browse...", dest);
  Prefix1 = new QLineEdit(dest);
  Prefix1->installEventFilter(this);
  PrefixProblem = new QLabel(dest);
  PrefixProblem->setObjectName("PrefixProblem");
  PrefixProblem->setStyleSheet("color: #b00000");
  CheckBox5 = new QCheckBox("Overwrite files with the same name", dest);
  CheckBox6 = new QCheckBox("Delete original files", dest);
  // Labels beside their boxes and the two choices side by side, so that
  // the window keeps its 441 x 335.
  auto* dg = new QGridLayout(dest);
  dg->setVerticalSpacing(4);
  dg->addWidget(new QLabel("Create new files in:", dest), 0, 0, 1, 3);
  dg->addWidget(Buddy(new QLabel("&Save new files to:", dest), OutPutFolder1), 1, 0);
  dg->addWidget(OutPutFolder1, 1, 1);
  dg->addWidget(Button3, 1, 2);
  dg->addWidget(Buddy(new QLabel("Add name &prefix:", dest), Prefix1), 2, 0);
  dg->addWidget(Prefix1, 2, 1);
  dg->addWidget(PrefixProblem, 2, 2);
  auto* choices = new QHBoxLayout;
  choices->addWidget(CheckBox5);
  choices->addWidget(CheckBox6);
  choices->addStretch(1);
  dg->addLayout(choices, 3, 0, 1, 3);
  dg->setColumnStretch(1, 1);

  Button6 = new QPushButton("Help", this);
  Button5 = new QPushButton("OK", this);
  Button4 = new QPushButton("Cancel", this);
  Button5->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button6);
  buttons->addStretch(1);
  buttons->addWidget(Button5);
  buttons->addWidget(Button4);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(options);
  layout->addWidget(dest);
  layout->addStretch(1);
  layout->addLayout(buttons);

  pickFolder = [this] {
    return QFileDialog::getExistingDirectory(this, "Save new files to", QDir::homePath());
  };

  // activated comes only from a choice by the user, not from setCurrentIndex. LoadSettings
  // therefore does not fill the colour list; showEvent does that for the format it selected.
  connect(ConvertFormat1, &QComboBox::activated, this, [this] { ConvertFormat1Change(); });
  connect(Button1, &QPushButton::clicked, this, &TConvertForm::Button1Click);
  connect(Button3, &QPushButton::clicked, this, &TConvertForm::Button3Click);
  connect(Button5, &QPushButton::clicked, this, &TConvertForm::Button5Click);
  // Every change counts, typed or pasted or dropped: a key filter alone
  // lets a pasted name through.
  connect(Prefix1, &QLineEdit::textChanged, this, &TConvertForm::CheckPrefix);
  connect(Button4, &QPushButton::clicked, this, &TConvertForm::close);
  // The help window belongs to this window, so that it is not hidden
  // beneath it (this window stays on top of the others).
  connect(Button6, &QPushButton::clicked, this, [this] { ShowHelp(app_.helpFolder, "Convert_Dialog.htm", this); });

  // Last, because it sets controls that must all exist by now.
  LoadSettings();
}

void TConvertForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show event comes from the window system, for example when a minimised window
  // returns. Refilling the colour list then would throw away the colour mode the user had picked.
  if (!event->spontaneous()) ConvertFormat1Change();
}

// Replaces the whole list and selects the default mode of the new one, so a colour mode chosen for
// the previous format is not carried over.
void TConvertForm::FillColorList(TColorList list) {
  ConvertColor1->clear();
  for (TColorMode mode : ColorModesOf(list)) {
    std::string_view text = ColorModeText(mode);
    ConvertColor1->addItem(QString::fromUtf8(text.data(), text.size()));
  }
  std::string_view def = ColorModeText(DefaultColorModeOf(list));
  ConvertColor1->setCurrentText(QString::fromUtf8(def.data(), def.size()));
}

void TConvertForm::ConvertFormat1Change() {
  const int index = ConvertFormat1->currentIndex();
  // These are exactly the rows for which Button1Click has a dialog: 0 to 9, 12 and 14 to 21. Rows
  // 10, 11 and 13 and those above 21 leave the button disabled. Change both methods together.
  const bool hasOptions = (index >= 0 && index <= 9) || index == 12 || (index >= 14 && index <= 21);
  Button1->setEnabled(hasOptions);
  // The index is -1 while nothing is selected and must not reach the table.
  if (index >= 0 && index < kOutputFormatCount) FillColorList(kOutputFormats[index].colorList);
}

// Turns the row of the format into the dialog to open. Row 6, for example, lies within 4 to 8 and
// opens the JPEG 2000 dialog. Rows 20 and 21 share one function and are told apart by its last
// argument, 1 or 2; for a row without a dialog exportName stays null and nothing happens.
void TConvertForm::Button1Click() {
  const int index = ConvertFormat1->currentIndex();
  const char* exportName = nullptr;
  if (index == 0) exportName = "Invoke_GIFOptionsDialog";
  else if (index >= 1 && index <= 3) exportName = "Invoke_JPGOptionsDialog";
  else if (index >= 4 && index <= 8) exportName = "Invoke_JPG2000OptionsDialog";
  else if (index == 9) exportName = "Invoke_PCXOptionsDialog";
  else if (index == 12) exportName = "Invoke_PNGOptionsDialog";
  else if (index == 14) exportName = "Invoke_TiffOptionsDialog";
  else if (index >= 15 && index <= 19) exportName = "Invoke_TGAOptionsDialog";
  // The library's dialog belongs to this window: it stays on top of the
  // others, and only a dialog owned by it is stacked above it.
  const uintptr_t handle = static_cast<uintptr_t>(winId());
  // Qt does not support exceptions that leave a slot, so a failure has to end here, as a message.
  try {
    if (index == 20 || index == 21)
      ShowBmpOptionsLibraryDialog(app_.programFolder, handle, index == 21 ? 2 : 1);
    else if (exportName)
      ShowOptionsLibraryDialog(app_.programFolder, exportName, handle);
  } catch (const std::exception& e) {
    ShowError(this, QString::fromStdString(ForDisplay(e.what())));
  }
}

void TConvertForm::Button3Click() {
  const QString folder = pickFolder ? pickFolder() : QString();
  if (!folder.isEmpty()) AddHistoryFolder(QDir::toNativeSeparators(folder));
}

// A folder already in the list is only selected and keeps its place; a new one goes to the top and
// the oldest drop off the end. With ten entries, the new folder makes eleven and the one at index
// 10 is removed. The comparison is by exact text, which is why Button3Click converts the
// separators first.
void TConvertForm::AddHistoryFolder(const QString& folder) {
  if (OutPutFolder1->count() == 0) {
    OutPutFolder1->addItem(folder);
    OutPutFolder1->setCurrentIndex(0);
    return;
  }
  for (int i = OutPutFolder1->count() - 1; i >= 0; --i) {
    if (OutPutFolder1->itemText(i) == folder) {
      OutPutFolder1->setCurrentIndex(i);
      return;
    }
  }
  OutPutFolder1->insertItem(0, folder);
  while (OutPutFolder1->count() > kHistorySize) OutPutFolder1->removeItem(kHistorySize);
  OutPutFolder1->setCurrentIndex(0);
}

bool TConvertForm::eventFilter(QObject* watched, QEvent* event) {
  // Tells the user at the keystroke and swallows it, so a typed ":" never reaches the field. Keys
  // such as the arrows carry no text and pass through. Pasted or dropped text does not come this
  // way and is left to CheckPrefix.
  if (watched == Prefix1 && event->type() == QEvent::KeyPress) {
    const QString typed = static_cast<QKeyEvent*>(event)->text();
    if (typed.size() == 1 && QString(kForbiddenPrefixChars).contains(typed[0])) {
      ShowError(this, QString("A filename cannot contain any of the following characters\r") + kForbiddenPrefixChars);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

QString ForbiddenCharsIn(const QString& prefix) {
  QString found;
  // Goes through the forbidden characters, not through the prefix, so each one is reported once
  // however often it occurs: "b?a:?" gives ":?".
  for (QChar c : QString(kForbiddenPrefixChars))
    if (prefix.contains(c)) found += c;
  return found;
}

// Runs on each change of the prefix. For "a:b?" the label reads "Not allowed: : ?" and OK is
// disabled; once the last such character is gone, the label and its tooltip are emptied and OK
// works again.
void TConvertForm::CheckPrefix() {
  const QString found = ForbiddenCharsIn(Prefix1->text());
  QStringList shown;
  for (QChar c : found) shown << QString(c);
  PrefixProblem->setText(found.isEmpty() ? QString() : "Not allowed: " + shown.join(' '));
  PrefixProblem->setToolTip(found.isEmpty() ? QString()
                                            : QString("A filename cannot contain any of the following characters: ") +
                                                  kForbiddenPrefixChars);
  Button5->setEnabled(found.isEmpty());
}

void TConvertForm::LoadSettings() {
  IniFile ini(app_.settingsFile);
  OutPutFolder1->clear();
  // Numbers may be missing and folders may have been removed since, so the list can turn out
  // shorter than the stored one. Up to eleven entries can come in here, one more than
  // kHistorySize, which is why AddHistoryFolder trims in a loop.
  for (int k = 1; k <= 11; ++k) {
    const std::string key = "Folder" + std::to_string(k);
    if (!ini.ValueExists(kOutputSection, key)) continue;
    const QString folder = Str(ini.ReadString(kOutputSection, key, ""));
    if (IsFolder(folder)) OutPutFolder1->addItem(folder);
  }
  // The last used folder moves to the top and is selected; it is taken out first so that it does
  // not appear twice. If it no longer exists, nothing is selected and the field is empty, so OK
  // refuses until the user names a folder.
  if (ini.ValueExists(kOutputSection, "LastUsed")) {
    const QString last = Str(ini.ReadString(kOutputSection, "LastUsed", ""));
    if (IsFolder(last)) {
      const int at = OutPutFolder1->findText(last);
      if (at >= 0) {
        OutPutFolder1->removeItem(at);
        OutPutFolder1->insertItem(0, last);
        OutPutFolder1->setCurrentIndex(0);
      }
    } else {
      OutPutFolder1->setCurrentIndex(-1);
    }
  }
  const int format = ini.ReadInteger(kConvertSection, "Format", 0);
  // A stored number outside the table, perhaps from an edited file, falls back to the first
  // format. Button5Click uses the index on kOutputFormats without checking it again.
  ConvertFormat1->setCurrentIndex(format >= 0 && format < kOutputFormatCount ? format : 0);
  // Only the value 1 ticks a box. A missing key or another number leaves it clear, so overwriting
  // and deleting are off until the user has chosen them.
  CheckBox5->setChecked(ini.ValueExists(kConvertSection, "OverWrite") &&
                        ini.ReadInteger(kConvertSection, "OverWrite", 0) == 1);
  CheckBox6->setChecked(ini.ValueExists(kConvertSection, "DelFiles") &&
                        ini.ReadInteger(kConvertSection, "DelFiles", 0) == 1);
  CheckBox7->setChecked(ini.ValueExists(kConvertSection, "AutoOrient") &&
                        ini.ReadInteger(kConvertSection, "AutoOrient", 0) == 1);
}

void TConvertForm::SaveSettings() {
  IniFile ini(app_.settingsFile);
  ini.DeleteKey(kOutputSection, "LastUsed");
  // The keys count from 1 and the list from 0: the top entry is stored as Folder1.
  for (int i = 0; i < OutPutFolder1->count(); ++i)
    ini.WriteString(kOutputSection, "Folder" + std::to_string(i + 1), OutPutFolder1->itemText(i).toStdString());
  ini.WriteString(kOutputSection, "LastUsed", OutPutFolder1->currentText().toStdString());
  ini.WriteInteger(kConvertSection, "Format", ConvertFormat1->currentIndex());
  ini.WriteInteger(kConvertSection, "Color", ConvertColor1->currentIndex());
  ini.WriteInteger(kConvertSection, "OverWrite", CheckBox5->isChecked() ? 1 : 0);
  ini.WriteInteger(kConvertSection, "DelFiles", CheckBox6->isChecked() ? 1 : 0);
  ini.WriteInteger(kConvertSection, "AutoOrient", CheckBox7->isChecked() ? 1 : 0);
}

bool TConvertForm::Confirm(const QString& text) {
  return AskYesNo(this, text);
}

void TConvertForm::Button5Click() {
  if (!ForbiddenCharsIn(Prefix1->text()).isEmpty()) return;  // OK is disabled meanwhile
  const QString destination = OutPutFolder1->currentText().trimmed();
  if (!IsFolder(destination)) {
    ShowError(this,
              "The destination folder does not exist! Please select a valid folder to save the new files to.");
    return;
  }
  const int format = ConvertFormat1->currentIndex();
  const QString colour = ConvertColor1->currentText();
  IniFile ini(app_.settingsFile);
  // The stored compression value is used directly as the index of the question, hence the null in
  // place 0: with Compress = 2 the text about CCITT3 is asked. Any value outside 1 to 3 asks
  // nothing, and neither does the first entry of the colour list.
  if (format == 14 && ConvertColor1->currentIndex() != 0) {
    static const char* const kTiff[] = {
        nullptr,
        "You have selected TIFF saved with Huffman compression. All images will be converted to 2 colors (Black "
        "& white) as this is the max colors that can be used with Huffman compression, do you want to continue?",
        "You have selected TIFF saved as FAX - CCITT3. All images will be converted to 2 colors (Black & white) "
        "as this is the max colors that can be used with FAX - CCITT3 compression, do you want to continue?",
        "You have selected TIFF saved as FAX - CCITT4. All images will be converted to 2 colors (Black & white) "
        "as this is the max colors that can be used with FAX - CCITT4 compression, do you want to continue?"};
    const int compress = ini.ReadInteger("TIFF", "Compress", 0);
    if (compress >= 1 && compress <= 3 && !Confirm(kTiff[compress])) return;
  }
  const std::string_view c256 = ColorModeText(cmColors256);
  // Compared by text because the list is filled anew for each format, so an index alone does not
  // name a colour mode.
  const bool not256 = colour != QString::fromUtf8(c256.data(), c256.size());
  // Confirm stands last in the condition, so the question appears only when the format, the stored
  // encoding and the colour mode all call for it.
  if (format == 20 && ini.ReadInteger("BMP", "Encode", 0) == 1 && not256 &&
      !Confirm("You have selected BMP saved with RLE compression. All images will be converted to 256 colors as "
               "this is the max colors that can be used with RLE compression, do you want to continue?"))
    return;
  if (format == 21 && ini.ReadInteger("DIB", "Encode", 0) == 1 && not256 &&
      !Confirm("You have selected DIB saved with RLE compression. All images will be converted to 256 colors as "
               "this is the max colors that can be used with RLE compression, do you want to continue?"))
    return;

  // Up to here each return leaves the window open and neither the settings file nor the run state
  // changed. The choices must be written before the next step, which loads the run's settings from
  // that same file.
  SaveSettings();
  // The run's choices and the format options as they are now.
  app_.settings = LoadConversionSettings(IniFile(app_.settingsFile).Document());
  // A reference to the state shared by the program's windows, not a copy: the main window reads
  // DeleteOriginals from it when the run ends.
  BatchRunState& state = app_.state;
  state.NamePrefix = Prefix1->text().toStdString();
  state.OutputFormatIndex = static_cast<uint8_t>(format);
  state.ColorMode = ColorModeFromText(colour.toStdString()).value_or(DefaultColorModeOf(kOutputFormats[format].colorList));
  state.OverwriteExisting = CheckBox5->isChecked();
  state.DeleteOriginals = CheckBox6->isChecked();
  state.AutoOrient = CheckBox7->isChecked();
  state.DestinationFolder = std::filesystem::path(destination.toStdString());

  // The progress window tells the host of the run's end itself.
  TProgressForm progress(*app_.engine, state, app_.settings, host_, parentWidget());
  // This window stays on top and would cover the progress window. That one has this window's
  // parent as its own, so it is not hidden along with this one.
  hide();
  progress.exec();
  const RunReport report = progress.Report();
  TRunSummary::ShowFor(report, parentWidget());
  // Deletes the window once control is back in the event loop. The report was copied into a local
  // before, and no member may be used by code that runs later.
  close();
}
