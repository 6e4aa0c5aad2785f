// Devices on USB through libmtp: not linked yet, so it finds none.

#include "platform/DeviceBackend.h"

#include <cerrno>

namespace platform {

namespace {

class MtpBackend : public DeviceBackend {
public:
    int enumerate(std::vector<DeviceEntry>& devices, QString&) override
    {
        devices.clear();
        return 0;
    }
    bool owns(const QString& deviceId) const override
    {
        return deviceId.startsWith(QStringLiteral("mtp:"));
    }
    int open(const QString&, std::unique_ptr<DeviceConnection>&, QString&) override
    {
        return ENODEV;
    }
};

}  // namespace

std::unique_ptr<DeviceBackend> createMtpDeviceBackend()
{
    return std::make_unique<MtpBackend>();
}

}  // namespace platform
