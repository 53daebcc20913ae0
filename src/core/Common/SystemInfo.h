#pragma once

#include <QByteArray>
#include <QString>

// What the program tells about the machine it runs on: operating system, languages and
// the network hardware address.
namespace SystemInfo {

// Name, version and build of the operating system.
QString OsVersion();
// Language name of the default locale; throws std::runtime_error when it cannot be named.
QString RegionName();
// Language name of the user-interface language; throws std::runtime_error when it cannot be named.
QString UiLanguageName();
// The hardware address of the first real network adapter (lowest interface index that is
// not loopback and has a non-zero address) as six two-digit lower-case hexadecimal numbers
// separated by colons; "00:00:00:00:00:00" when there is none. _SysClassNet lets tests
// present their own adapter list.
QByteArray MacAddress(const QString &_SysClassNet = QStringLiteral("/sys/class/net"));

} // namespace SystemInfo
