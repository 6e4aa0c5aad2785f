#pragma once

// Stands in for the two registry hives the suite reads: a per-user file and a machine file.
// Their folders are $SORVANE_REGISTRY_USER (default $XDG_CONFIG_HOME/Sorvane6) and
// $SORVANE_REGISTRY_MACHINE (default /etc/Sorvane6); tests always move both. Each holds
// registry.ini, an INI-like text file whose layout is described in Registry.cpp.

#include <QString>

#include <optional>

namespace platform {

enum class RegistryHive { CurrentUser, LocalMachine };

// The folder that holds the hive's file.
QString registryFolder(RegistryHive hive);

// KeyPath is written as on Windows ("Software\\Sorvane6"); key and value names ignore case.
// Nothing when the file, the key or the value is missing.
std::optional<QString> readRegistryString(
    RegistryHive hive, const QString& keyPath, const QString& valueName);

// Used by the main program's installation and by tests; our programs only read. The file is
// replaced whole, so a failed write leaves the old one intact.
bool writeRegistryString(
    RegistryHive hive, const QString& keyPath, const QString& valueName, const QString& value);

}  // namespace platform
