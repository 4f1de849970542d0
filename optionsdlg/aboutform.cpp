/*
 * Builds the About dialog: a painted header band on top, then the maker, product and version
 * labels, a rule and an OK button. Widgets are mostly created without a parent and are adopted
 * once their layouts are installed in the dialog, which then owns and deletes them. The size is
 * set last, when the contents are complete.
 */
#include "optionsdlg/aboutform.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "optionsdlg/dialogbase.h"

// No QStringLiteral in this library: its text lives in the library's own
// memory, and a copy kept by anyone after the library is unloaded would
// point nowhere.

namespace {

// The band across the top: product and maker in white on a gradient.
class HeaderBand : public QWidget {
 public:
  explicit HeaderBand(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName("Header");
    auto* product = new QLabel(QString::fromLatin1("Pictomorph"), this);
    auto* maker = new QLabel(QString::fromLatin1("Tarnix Software"), this);
    product->setObjectName("HeaderProduct");
    maker->setObjectName("HeaderMaker");
    QFont big = product->font();
    big.setBold(true);
    // Scaled from the default font to follow the user's settings: a 10 point font gives 18 here
    // and 8.5 for the maker.
    big.setPointSizeF(big.pointSizeF() * 1.8);
    product->setFont(big);
    QFont small = maker->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    maker->setFont(small);
    // Starts from the band's own palette so that only the text colour differs.
    QPalette white = palette();
    white.setColor(QPalette::WindowText, Qt::white);
    product->setPalette(white);
    maker->setPalette(white);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(0);
    layout->addWidget(product);
    layout->addWidget(maker);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Built on each paint from the current width, so the blend reaches the right edge after a
    // resize.
    QLinearGradient gradient(0, 0, width(), 0);
    gradient.setColorAt(0, QColor(16, 48, 112));
    gradient.setColorAt(1, QColor(72, 136, 208));
    painter.fillRect(rect(), gradient);
  }
};

}  // namespace

// The version text comes from the PXM_VERSION macro, fixed when the library is built.
QString LibraryVersion() { return QString::fromLatin1(PXM_VERSION); }

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("About"));

  auto* maker = new QLabel(QString::fromLatin1("Tarnix Software"));
  auto* product = new QLabel(QString::fromLatin1("Pictomorph"));
  auto* version = new QLabel(tr("Version %1").arg(LibraryVersion()));
  maker->setObjectName("MakerLabel");
  product->setObjectName("ProductLabel");
  version->setObjectName("VersionLabel");
  QFont bold = product->font();
  bold.setBold(true);
  product->setFont(bold);
  auto* rule = new QFrame;
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  auto* ok = new QPushButton(tr("OK"));
  ok->setObjectName("OKButton");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(24, 16, 24, 16);
  // Maker, product, version, top to bottom.
  body->addWidget(maker);
  body->addSpacing(8);
  body->addWidget(product);
  body->addWidget(version);
  // Takes up the spare height, which keeps the rule and the button at the bottom.
  body->addStretch();
  body->addWidget(rule);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  body->addLayout(buttons);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Zero margins on the outer layout let the band touch the dialog's edges; the body brings its
  // own margins.
  layout->addWidget(new HeaderBand);
  // With stretch 1 the body, not the band, receives the surplus height.
  layout->addLayout(body, 1);
  ok->setDefault(true);  // now that it is inside the dialog
  FixDialogSize(this, QSize(412, 305));
}
