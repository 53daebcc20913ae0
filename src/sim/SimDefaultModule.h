#pragma once

// The simulator's default module: a Kestrel4 RUVU communicator as an installer would find
// it on the bench — every configuration property with a plausible value of its type and
// size, two of its four IP channels and three SMS numbers in use, a push device and a
// camera, the protected properties encrypted, the administrator and super-administrator
// passwords set, the factory-configuration lock off, and its record tables filled
// (TSimDefaultTables), and its flash with the flash commands (TSimFlash).
//
// Default passwords for testers (the module keeps only their MD5 digests):
//   administrator        1234
//   super administrator  87654321
// Clear texts of the protected properties (kept encrypted with the display key):
//   GPRS:APN1.PIN 7391, APPID1:CFG.PW Pw4711, APPID2:CFG.PW Kapu2026.
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class TSimModule;
class TSimTables;

class TSimDefaultModule
{
public:
    enum class TKind { Integer, Text };

    // One configuration property: its type and size as the program holds it (a text's
    // maximum characters), the default value, and whether the module refuses writes.
    struct TPropertyDefault
    {
        QString Key;
        TKind Kind = TKind::Text;
        int Size = 0;
        QString Value;
        bool ReadOnly = false;
    };

    static constexpr const char *HardwareDescription = "Kestrel4_S_RUVU*#8";
    static constexpr const char *UID = "3A7F0C91B2";
    static constexpr const char *AdminPassword = "1234";
    static constexpr const char *SuperAdminPassword = "87654321";
    static constexpr const char *SimPin = "7391";
    static constexpr const char *PushPassword1 = "Pw4711";
    static constexpr const char *PushPassword2 = "Kapu2026";

    // Makes _Module the default module: identity, properties, passwords, the lock switched
    // off, the record tables with their default content, and a factory reset
    // ("REM:FRESET=1") that brings all of it back unless the module is locked.
    static std::shared_ptr<TSimTables> Install(TSimModule &_Module);
    // Properties, passwords and lock back to the defaults, tables refilled. The identity
    // (type and UID) and keys outside the configuration stay.
    static void Reset(TSimModule &_Module, TSimTables &_Tables);

    // The configuration properties in the module's group order, with their default values
    // (the protected ones already encrypted with the current display key).
    static QList<TPropertyDefault> PropertyDefaults();
    static QStringList ConfigurationKeys();

    static QString AdminDigest();
    static QString SuperAdminDigest();

    // Locked: "NIVO:FCFF" reads 1, "NIVO:FCFG" lists _Keys with their current values, the
    // module refuses writes to them and refuses a factory reset. Unlocked: "NIVO:FCFF=0".
    static void SetFactoryLocked(TSimModule &_Module, bool _Locked, const QStringList &_Keys = LockedKeys());
    // The keys an installer company typically fixes: its receiver on channel 1 and the APN.
    static QStringList LockedKeys();

private:
    static void InstallProperties(TSimModule &_Module);
};
