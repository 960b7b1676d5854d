#pragma once
// The shared dialog script; the checking window is modal itself and is the one under test.
#include "testsupport/ModalScript.h"

class ModalScript : public biv::test::ModalScript {
public:
    explicit ModalScript(QWidget* owner) : biv::test::ModalScript(owner) { skip(QStringLiteral("fCheckMail")); }
};
