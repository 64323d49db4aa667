// The four test buttons; their commands are filled in with the register transactions.

#include "serial.h"

void TSerialsetup::TestComClick() {}

void TSerialsetup::testCom2Click() {}

void TSerialsetup::testcom4Click() {}

void TSerialsetup::TestCom3Click() {}
