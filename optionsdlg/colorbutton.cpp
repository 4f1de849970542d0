/*
 * Keeps one current colour and shows it as the button's icon. The grid of common colours and the
 * colour dialog both end in SetColor, which alone changes the colour after construction, redraws
 * the icon and emits ColorChanged. The two conversion functions at file level use none of the
 * button's state.
 */
#include "optionsdlg/colorbutton.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QWidgetAction>

namespace {

QIcon Swatch(const QColor& color, QSize size) {
  QPixmap pixmap(size);
  pixmap.fill(color);
  QPainter painter(&pixmap);
  painter.setPen(Qt::darkGray);
  // A one-pixel outline covers one pixel more than the size given, so 39 by 13 frames a 40 by 14
  // swatch without losing its right and bottom edges.
  painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
  // The colour stays readable while the button is disabled.
  QIcon icon(pixmap);
  icon.addPixmap(pixmap, QIcon::Disabled);
  return icon;
}

// The sixteen colours of the classic desktop palette, with the names a
// screen reader says for them.
struct NamedColor {
  QColor color;
  const char* name;
};
const NamedColor kCommonColors[] = {
    {{0, 0, 0}, "Black"},         {{128, 0, 0}, "Maroon"},     {{0, 128, 0}, "Green"},    {{128, 128, 0}, "Olive"},
    {{0, 0, 128}, "Navy"},        {{128, 0, 128}, "Purple"},   {{0, 128, 128}, "Teal"},   {{128, 128, 128}, "Gray"},
    {{192, 192, 192}, "Silver"},  {{255, 0, 0}, "Red"},        {{0, 255, 0}, "Lime"},     {{255, 255, 0}, "Yellow"},
    {{0, 0, 255}, "Blue"},        {{255, 0, 255}, "Fuchsia"},  {{0, 255, 255}, "Aqua"},   {{255, 255, 255}, "White"},
};

}  // namespace

int32_t ColorToValue(const QColor& color) {
  // Orange (255, 128, 0) gives 255 + 128 * 256 = 33023. Alpha is dropped.
  return color.red() | (color.green() << 8) | (color.blue() << 16);
}

QColor ColorFromValue(int32_t value) {
  // The masks ignore bits 24-31, so a negative value still gives a valid colour: -1 becomes white.
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

ColorButton::ColorButton(QWidget* parent) : QToolButton(parent), color_(Qt::black) {
  setPopupMode(QToolButton::InstantPopup);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  setIconSize(QSize(40, 14));
  setIcon(Swatch(color_, iconSize()));

  auto* menu = new QMenu(this);
  auto* grid = new QWidget(menu);
  auto* layout = new QGridLayout(grid);
  layout->setSpacing(2);
  layout->setContentsMargins(4, 4, 4, 4);
  int index = 0;
  for (const auto& [color, name] : kCommonColors) {
    auto* pick = new QToolButton(grid);
    pick->setAccessibleName(tr(name));
    pick->setAutoRaise(true);
    pick->setIconSize(QSize(16, 16));
    pick->setIcon(Swatch(color, pick->iconSize()));
    pick->setToolTip(color.name());
    // A click on a widget inside a QWidgetAction doesn't close the menu, so the handler closes it
    // itself.
    connect(pick, &QToolButton::clicked, this, [this, menu, color] {
      menu->close();
      SetColor(color);
    });
    layout->addWidget(pick, index / 8, index % 8);
    ++index;
  }
  auto* gridAction = new QWidgetAction(menu);
  gridAction->setDefaultWidget(grid);
  menu->addAction(gridAction);
  menu->addSeparator();
  menu->addAction(tr("&Other..."), this, &ColorButton::ChooseOther);
  setMenu(menu);
}

void ColorButton::SetColor(const QColor& color) {
  // Setting the same colour again emits nothing, so listeners hear of real changes only.
  if (color == color_) return;
  color_ = color;
  setIcon(Swatch(color_, iconSize()));
  emit ColorChanged(color_);
}

void ColorButton::ChooseOther() {
  const QColor chosen = QColorDialog::getColor(color_, this);
  // A cancelled dialog returns an invalid colour, which must not replace the current one.
  if (chosen.isValid()) SetColor(chosen);
}
