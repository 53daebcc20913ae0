/*
 * Builds the NivoMon registry entry from the mode's generic descriptor, wrapping its config
 * builder so that the receiver's endpoint comes either from the options' fixed address or from a
 * server lookup keyed by the NIVOMON_SERVER setting.
 */
#include "NivoMonTransport.h"

#include "Common/LogType.h"
#include "NivoMon/NivoMonConnector.h"

TTransportDescriptor NivoMonTransport(TNivoMonTransportOptions _Options)
{
    TTransportDescriptor descriptor = TTransportDescriptor::ForMode(cmNivoMon);
    // With a fixed endpoint the NIVOMON_SERVER setting is taken out of the descriptor's list.
    if (!_Options.ServerAddress.isEmpty()) {
        descriptor.Settings.removeIf([](const TTransportSetting &_Setting) {
            return _Setting.Name == QLatin1String("NIVOMON_SERVER");
        });
    }
    // The generic builder is captured and run first, so its identifier fields are filled before
    // the endpoint is set.
    const auto identifiers = descriptor.BuildConfig;
    descriptor.BuildConfig
        = [_Options, identifiers](const TSettingLookup &_Setting, TConnectorConfig &_Config) {
              if (identifiers)
                  identifiers(_Setting, _Config);
              if (!_Options.ServerAddress.isEmpty()) {
                  _Config.ServerAddress = _Options.ServerAddress;
                  _Config.ServerPort = _Options.ServerPort;
                  return;
              }
              const QString uid = _Setting(QStringLiteral("NIVOMON_SERVER"));
              QString address;
              quint16 port = 0;
              if (_Options.ServerLookup && _Options.ServerLookup(uid, address, port)) {
                  _Config.ServerAddress = address;
                  _Config.ServerPort = port;
              } else {
                  // Without a lookup, or when it fails, this builder sets no endpoint; the failure
                  // is only logged.
                  Log(ltError, QStringLiteral("BuildConfig (NivoMon.Transport)"),
                      QStringLiteral("No receiver endpoint for the server ") + uid);
              }
          };
    const TNivoMonClientOptions client = _Options.Client;
    // The options are copied into the factory, so each connector it makes gets the same client
    // options.
    descriptor.CreateConnector = [client] { return std::make_shared<TNivoMonConnector>(client); };
    return descriptor;
}
