#pragma once

// The module's debug lines carry its modem dialogue: AT commands that hold the SIM's PIN
// ("AT+CPIN=") and the APN's user name and password ("AT+CGAUTH=", "AT+QICSGP="). Lines go to
// the module log file only with those arguments replaced by asterisks.
#include <QString>

QString MaskModuleLogLine(const QString &_Line);
