// Must not compile with the core library's settings (see KonfexCoreGuard).
#include "Connection/Connector.h"

#include <QColor>
