#pragma once
// The about window.
#include "Widgets.h"

namespace fonaro {

class Sobre : public QDialog {
    Q_OBJECT
public:
    Sobre();
};

} // namespace fonaro
