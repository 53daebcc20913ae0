#include "SaveWhole.h"

#include <QSaveFile>

bool SaveWhole(const QString &_FileName, const QByteArray &_Data, QString &_Error)
{
    QSaveFile file(_FileName);
    // A short write (a full disk) is not always reported by the write itself: the size the
    // temporary file reached is checked before it takes the target's place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(_Data) != _Data.size() || file.error() != QFileDevice::NoError
        || file.size() != _Data.size()) {
        _Error = file.error() != QFileDevice::NoError ? file.errorString()
                                                      : QStringLiteral("the file could not be written whole");
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        _Error = file.errorString();
        return false;
    }
    return true;
}
