#pragma once

class QWidget;

namespace blumo {

// Screen readers skip the widget: it is decoration (the creature), not content.
void hideFromScreenReaders(QWidget* widget);

} // namespace blumo
