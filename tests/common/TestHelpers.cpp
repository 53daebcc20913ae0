#include "TestHelpers.h"

#include <QFile>

namespace KonfexTest {

QString DataDir()
{
    return QStringLiteral(KONFEX_TEST_DATA_DIR);
}

QByteArray ReadFile(const QString &_Path)
{
    QFile file(_Path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace KonfexTest
