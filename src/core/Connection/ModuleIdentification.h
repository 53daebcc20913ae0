#pragma once

#include <QtGlobal>

// How far the connected module's type and version suit the program: not known yet, yes, not
// at all (another device), or a module of the family whose major version differs (it may be
// connected, but only with the lowest rights and without reading its configuration).
enum TModuleIdentification : quint8 {
    miNone = 0,
    miYes = 1,
    miNo = 2,
    miMaybe = 3,
};
