/*
 * Holds one transport descriptor per connection mode in a mutex-guarded map and builds connector
 * parameters and connectors from it. ForMode supplies each mode's required settings and parameter
 * filler, and a transport adds its creator before registering. CreateConnector and BuildConfig
 * first copy the descriptor out through Find, so the creator and the setting lookups run without
 * the registry lock held.
 */
#include "TransportRegistry.h"

namespace {

// Pairs a setting name with the text constant that is reported when that setting is empty.
TTransportSetting Required(const char *_Name, const char *_MissingText)
{
    return { QString::fromLatin1(_Name), QString::fromLatin1(_MissingText) };
}

} // namespace

TTransportDescriptor TTransportDescriptor::ForMode(TConnectionMode _Mode)
{
    TTransportDescriptor descriptor;
    descriptor.Mode = _Mode;
    // The remote modes find their server records in the module registry; the parameters carry
    // what identifies the module to the peer.
    switch (_Mode) {
    // This mode lists three required settings but has no BuildConfig, so its parameters stay
    // default-constructed.
    case cmZax:
        descriptor.Settings = { Required("ZAX_SERVER", "MissingServerAddress"),
            Required("ZAX_GROUP_IDENTIFIER", "MissingZaxGroupIdentifier"),
            Required("ZAX_IDENTIFIER", "MissingModuleIdentifier") };
        break;
    case cmNivoMon:
        descriptor.Settings = { Required("NIVOMON_SERVER", "MissingReceiverAddress"),
            Required("NIVOMON_IDENTIFIER", "MissingModuleIdentifier") };
        descriptor.BuildConfig = [](const TSettingLookup &_Setting, TConnectorConfig &_Config) {
            // The partner identifier is the fixed "0000"; the NIVOMON_IDENTIFIER setting goes into
            // the module MAC address field.
            _Config.PartnerIdentifier = QStringLiteral("0000");
            _Config.ModuleMacAddress = _Setting(QStringLiteral("NIVOMON_IDENTIFIER"));
        };
        break;
    case cmDaveZav:
        descriptor.Settings = { Required("DAVEZAV_SERVER", "MissingServerAddress"),
            Required("DAVEZAV_IDENTIFIER", "MissingModuleIdentifier") };
        descriptor.BuildConfig = [](const TSettingLookup &_Setting, TConnectorConfig &_Config) {
            _Config.SimIdentifier = _Setting(QStringLiteral("DAVEZAV_IDENTIFIER"));
        };
        break;
    case cmUDP:
        descriptor.Settings = { Required("UDP_SERVER", "MissingDirectIPNetwork"),
            Required("UDP_MODULE_IP", "MissingModuleIpAddress") };
        descriptor.BuildConfig = [](const TSettingLookup &_Setting, TConnectorConfig &_Config) {
            _Config.ModuleIpAddress = _Setting(QStringLiteral("UDP_MODULE_IP"));
        };
        break;
    // USB and cmNone need no settings, so a registered USB transport passes BuildConfig with
    // default parameters.
    case cmUSB:
    case cmNone:
        break;
    }
    return descriptor;
}

bool TTransportRegistry::Register(TTransportDescriptor _Descriptor)
{
    // Refused before locking, so a rejected descriptor leaves any existing entry for the mode
    // untouched.
    if (_Descriptor.Mode == cmNone || !_Descriptor.CreateConnector)
        return false;
    std::lock_guard lock(m_Lock);
    // The mode is read out before the descriptor is moved into the map.
    const TConnectionMode mode = _Descriptor.Mode;
    m_Descriptors.insert_or_assign(mode, std::move(_Descriptor));
    return true;
}

bool TTransportRegistry::Register(TConnectionMode _Mode, TConnectorCreator _Create)
{
    TTransportDescriptor descriptor = TTransportDescriptor::ForMode(_Mode);
    descriptor.CreateConnector = std::move(_Create);
    return Register(std::move(descriptor));
}

void TTransportRegistry::Unregister(TConnectionMode _Mode)
{
    std::lock_guard lock(m_Lock);
    m_Descriptors.erase(_Mode);
}

bool TTransportRegistry::Has(TConnectionMode _Mode) const
{
    std::lock_guard lock(m_Lock);
    return m_Descriptors.contains(_Mode);
}

std::optional<TTransportDescriptor> TTransportRegistry::Find(TConnectionMode _Mode) const
{
    std::lock_guard lock(m_Lock);
    const auto found = m_Descriptors.find(_Mode);
    if (found == m_Descriptors.end())
        return std::nullopt;
    // Returns a copy, so callers keep using it after the lock is released or the mode is
    // unregistered.
    return found->second;
}

QList<TConnectionMode> TTransportRegistry::Modes() const
{
    std::lock_guard lock(m_Lock);
    QList<TConnectionMode> modes;
    // std::map orders its keys by the enumeration's values, which gives Modes its order.
    for (const auto &[mode, descriptor] : m_Descriptors)
        modes.append(mode);
    return modes;
}

std::shared_ptr<TConnector> TTransportRegistry::CreateConnector(TConnectionMode _Mode) const
{
    // Made outside the lock: a connector may take its time to set up.
    const std::optional<TTransportDescriptor> descriptor = Find(_Mode);
    if (!descriptor)
        return nullptr;
    return descriptor->CreateConnector();
}

bool TTransportRegistry::BuildConfig(TConnectionMode _Mode, const TSettingLookup &_Setting,
    TConnectorConfig &_Config, QString &_MissingText) const
{
    _MissingText.clear();
    const std::optional<TTransportDescriptor> descriptor = Find(_Mode);
    if (!descriptor)
        return false;
    // Checks in descriptor order and stops at the first empty setting; for cmUDP with UDP_SERVER
    // and UDP_MODULE_IP both empty, the text is MissingDirectIPNetwork.
    for (const TTransportSetting &setting : descriptor->Settings) {
        if (_Setting(setting.Name).isEmpty()) {
            _MissingText = setting.MissingText;
            return false;
        }
    }
    // The parameters are reset only after every setting passed, so a failed call leaves _Config as
    // the caller had it.
    _Config = TConnectorConfig();
    if (descriptor->BuildConfig)
        descriptor->BuildConfig(_Setting, _Config);
    return true;
}
