/*
 * Derives the cloud relay transport from the registry's cmDaveZav descriptor. Its BuildConfig is
 * wrapped: the mode's own settings are read first, then the SIM identifier is trimmed and the
 * endpoint is taken from the fixed options or from ServerLookup. Its CreateConnector is set to
 * make a TTCPConnector with the given client options.
 */
#include "DaveZavTransport.h"

#include "Common/LogType.h"
#include "DaveZav/DaveZavConnector.h"

TTransportDescriptor DaveZavTransport(TDaveZavTransportOptions _Options)
{
    TTransportDescriptor descriptor = TTransportDescriptor::ForMode(cmDaveZav);
    // A fixed endpoint makes the server setting pointless, so it is taken out of the settings the
    // descriptor asks for.
    if (!_Options.ServerAddress.isEmpty()) {
        descriptor.Settings.removeIf([](const TTransportSetting &_Setting) {
            return _Setting.Name == QLatin1String("DAVEZAV_SERVER");
        });
    }
    // A copy of the mode's own builder is captured so the wrapper calls it rather than itself.
    const auto modeConfig = descriptor.BuildConfig;
    descriptor.BuildConfig
        = [_Options, modeConfig](const TSettingLookup &_Setting, TConnectorConfig &_Config) {
              if (modeConfig)
                  modeConfig(_Setting, _Config);
              _Config.SimIdentifier = _Config.SimIdentifier.trimmed();
              if (!_Options.ServerAddress.isEmpty()) {
                  _Config.ServerAddress = _Options.ServerAddress;
                  _Config.ServerPort = _Options.ServerPort;
                  return;
              }
              const QString uid = _Setting(QStringLiteral("DAVEZAV_SERVER"));
              QString address;
              quint16 port = 0;
              if (_Options.ServerLookup && _Options.ServerLookup(uid, address, port)) {
                  _Config.ServerAddress = address;
                  _Config.ServerPort = port;
              } else {
                  Log(ltError, QStringLiteral("BuildConfig (DaveZav.Transport)"),
                      QStringLiteral("No cloud relay endpoint for the server ") + uid);
              }
          };
    const TTCPClientOptions client = _Options.Client;
    descriptor.CreateConnector = [client] { return std::make_shared<TTCPConnector>(client); };
    return descriptor;
}
