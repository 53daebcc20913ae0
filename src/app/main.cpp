// The program's main block: start-up and tear-down order.
#include <QCoreApplication>
#include <QTextStream>

#include "Version.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << "Konfex " << Konfex::Version::Full << '\n';
    return 0;
}
