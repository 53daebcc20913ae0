#pragma once

#include <QString>

class TMemData;

// The text of the QR code a mobile device scans to join the module through the cloud relay:
// the module's identifier (DEV:UCFG.MAC), the relay's address and port (REM:IPR1.IP,
// REM:IPR1.PORT) and the device slot ("1" to "4"), separated by ",". Empty when the
// identifier, the address or the port is missing: such a code would lead nowhere.
QString AppidQrText(const TMemData &_Properties, int _Slot);

// The name a saved picture of the code proposes: the identifier with ":" as "_", "_", the
// slot's caption and ".bmp".
QString AppidQrFileName(const QString &_Identifier, const QString &_SlotCaption);
