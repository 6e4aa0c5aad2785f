/*
 * Assembles the device backends, taking the folder backend's roots from the environment, and picks
 * the name a device goes by.
 */
#include "platform/DeviceBackend.h"

#include <QDir>

namespace platform {

QStringList folderDeviceRoots()
{
    QStringList roots;
    const QString value = qEnvironmentVariable(FolderDevicesVariable);
    // An empty part would otherwise stand for the current folder, against which relative parts are
    // resolved: in /home, "/a/::b" gives /a and /home/b.
    for (const QString& part : value.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        roots.append(QDir::cleanPath(QDir(part).absolutePath()));
    return roots;
}

std::vector<std::unique_ptr<DeviceBackend>> deviceBackends()
{
    std::vector<std::unique_ptr<DeviceBackend>> backends;
    backends.push_back(createFolderDeviceBackend(folderDeviceRoots()));
    backends.push_back(createMtpDeviceBackend());
    return backends;
}

QString deviceNameChain(const QString& friendlyName, const QString& model, const QString& vendor,
    const QString& product)
{
    if (!friendlyName.trimmed().isEmpty())
        return friendlyName.trimmed();
    if (!model.trimmed().isEmpty())
        return model.trimmed();
    // The outer trim drops the joining blank when vendor or product is missing.
    return (vendor.trimmed() + QLatin1Char(' ') + product.trimmed()).trimmed();
}

}  // namespace platform
