#pragma once

// What the machine's power supply and network are doing, as the kernel shows them in sysfs.
// The folders can be named, so that tests read a tree of their own instead of the machine's.

#include <QString>

namespace platform {

enum class PowerSource { Unknown, Ac, Battery };

// From SysRoot (empty: /sys/class/power_supply): Ac when a mains or USB supply is online;
// Battery when a system battery is there and no such supply is online; Unknown when the
// machine shows neither (a desktop, a container), which callers take as AC power.
PowerSource currentPowerSource(const QString& sysRoot = QString());

// From SysRoot (empty: /sys/class/net): whether an interface other than the loopback is up
// (operstate "up", or "unknown" with a carrier, as tunnels report themselves).
bool isNetworkUp(const QString& sysRoot = QString());

}  // namespace platform
