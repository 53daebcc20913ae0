#pragma once

#include <QByteArray>
#include <QString>

// Writes _Data to a temporary file beside _FileName (readable and writable by its owner only:
// the files hold passwords and keys) and puts it in place of _FileName only when all of it
// was written and synced: a failure leaves an existing file untouched and no partial file
// behind. False with _Error otherwise.
bool SaveWhole(const QString &_FileName, const QByteArray &_Data, QString &_Error);
