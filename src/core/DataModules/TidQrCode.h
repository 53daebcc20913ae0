#pragma once

// The identifier QR code of the status page as a matrix of dark and light modules, without a
// quiet zone: the window paints it (the core draws no images).
#include <QList>
#include <QString>

struct TQrMatrix
{
    int Size = 0; // modules per side; 0: no code
    QList<bool> Dark; // row by row

    bool At(int _X, int _Y) const { return Dark.at(_Y * Size + _X); }
};

// The QR code (ISO/IEC 18004, error correction level M, byte mode) of _Text; empty for an
// empty text or a text too long for a code.
TQrMatrix TidQrCode(const QString &_Text);
