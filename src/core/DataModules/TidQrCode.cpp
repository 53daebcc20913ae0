/*
 * Encodes the text's UTF-8 bytes as a QR symbol with libqrencode and copies its modules row by
 * row.
 */
#include "TidQrCode.h"

#include <qrencode.h>

TQrMatrix TidQrCode(const QString &_Text)
{
    TQrMatrix matrix;
    if (_Text.isEmpty())
        return matrix;
    const QByteArray bytes = _Text.toUtf8();
    QRcode *code = QRcode_encodeData(
        int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0, QR_ECLEVEL_M);
    if (code == nullptr)
        return matrix;
    matrix.Size = code->width;
    matrix.Dark.reserve(qsizetype(code->width) * code->width);
    // Bit 0 of each module byte is its dark flag; the other bits are dropped.
    for (int i = 0; i < code->width * code->width; ++i)
        matrix.Dark.append((code->data[i] & 1) != 0);
    QRcode_free(code);
    return matrix;
}
