#pragma once
// The shared dialog script; FTP tests add some steps after the window is up, so a dialog
// no step expects yet gets a few seconds first.
#include "testsupport/ModalScript.h"

class FtpModals : public biv::test::ModalScript {
public:
    FtpModals() { graceForUnexpected(3000); }
};
