#pragma once

// The transports the program can use, one descriptor per connection mode: the settings the
// mode's parameters come from, how its connector parameters are built from them, and how its
// connector is made. The connection manager asks the registry for the connector of the chosen
// mode and never knows a transport itself; the window and the command line ask it for the
// parameters. Each transport registers its own descriptor (USB from HID/, the demo module its
// simulated USB); a mode nobody registered has no connector and is refused.
//
// Threads: register on the main thread before the connection manager starts or while the mode
// is not in use; lookups from any thread (the manager thread makes the connectors).
#include "Connection/ConnectionContext.h"
#include "Connection/ConnectorConfig.h"

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class TConnector;

// Makes the connector of one connection mode.
using TConnectorCreator = std::function<std::shared_ptr<TConnector>()>;
// A setting's text by name (the configuration model's settings).
using TSettingLookup = std::function<QString(const QString &_Name)>;

// A setting a mode cannot do without, and the text constant that tells the user it is missing.
struct TTransportSetting
{
    QString Name;
    QString MissingText;
};

struct TTransportDescriptor
{
    TConnectionMode Mode = cmNone;
    // The settings the parameters are built from, in the order they are checked.
    QList<TTransportSetting> Settings;
    // Fills the connector parameters from the settings; null: the mode needs none.
    std::function<void(const TSettingLookup &_Setting, TConnectorConfig &_Config)> BuildConfig;
    TConnectorCreator CreateConnector;

    // The mode's settings and parameter rules, without a connector: a transport adds its own.
    static TTransportDescriptor ForMode(TConnectionMode _Mode);
};

class TTransportRegistry
{
public:
    // Replaces the descriptor of the same mode. False, with nothing changed, for cmNone or a
    // descriptor that makes no connector.
    bool Register(TTransportDescriptor _Descriptor);
    // The mode's own settings (ForMode) with this connector.
    bool Register(TConnectionMode _Mode, TConnectorCreator _Create);
    void Unregister(TConnectionMode _Mode);

    bool Has(TConnectionMode _Mode) const;
    std::optional<TTransportDescriptor> Find(TConnectionMode _Mode) const;
    // The registered modes, in the order of the enumeration.
    QList<TConnectionMode> Modes() const;

    // A new connector of the mode; null when the mode has none. What the creator throws reaches
    // the caller.
    std::shared_ptr<TConnector> CreateConnector(TConnectionMode _Mode) const;
    // The parameters of the mode from the settings. False when the mode has no transport
    // (_MissingText empty) or a setting it needs is empty (_MissingText names its text constant,
    // the first in the descriptor's order).
    bool BuildConfig(TConnectionMode _Mode, const TSettingLookup &_Setting, TConnectorConfig &_Config,
        QString &_MissingText) const;

private:
    mutable std::mutex m_Lock;
    std::map<TConnectionMode, TTransportDescriptor> m_Descriptors;
};
